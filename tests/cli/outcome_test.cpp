// The tool on existing files (the question on a terminal, -o, -n, no terminal), the reason of
// every outcome with the system's own error texts, and the password asked again. Archives are
// made at test time by Info-ZIP zip and Python's zipfile; unzip says what a replaced file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bit_writer.h"

namespace {

constexpr const char* Password = "open-sesame";

class OutcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram(PythonPath)) GTEST_SKIP() << "python3 makes the archives";
        fs::permissions(temp_.path(), fs::perms(0755));
    }

    std::string Dir(const std::string& name) const { return temp_.file(name); }

    // Runs a Python script with the archive's path as its argument.
    std::string MakeWithPython(const std::string& name, const std::string& script) {
        std::string archive = Dir(name);
        ProcessResult made = RunProcess({PythonPath, "-c", script, archive});
        EXPECT_EQ(made.status, 0) << made.err;
        return archive;
    }

    // docs/a.txt and b.txt, by zipfile, with their contents "archive a" and "archive b".
    std::string TwoFiles() {
        return MakeWithPython("two.zip",
                              "import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    z.writestr('docs/a.txt', 'archive a\\n')\n"
                              "    z.writestr('b.txt', 'archive b\\n')\n");
    }

    // The user's own versions of both files in out.
    void UserFiles(const std::string& out) {
        fs::create_directories(out + "/docs");
        WriteFile(out + "/docs/a.txt", "mine a");
        WriteFile(out + "/b.txt", "mine b");
    }

    ProcessResult Run(std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), ToolPath);
        return RunProcess(args, cwd);
    }

    // Deflated members encrypted with Password, their text "secret of NAME\n". (zip -P
    // writes data descriptors, which the sequential scan does not read.)
    std::string Encrypted(const std::string& name, const std::vector<std::string>& members) {
        zipex_test::ArchiveBuilder builder;
        for (const std::string& member : members) {
            zipex_test::MemberSpec secret;
            secret.name = member;
            secret.data = zipex_test::bytesOf("secret of " + member + "\n");
            secret.method = 8;
            secret.password = Password;
            builder.add(secret);
        }
        const std::string archive = Dir(name);
        zipex_test::writeArchive(archive, builder.build());
        return archive;
    }

    TempDir temp_;
};

// Each answer to unzip's question, typed on a terminal: what each file holds afterwards, and
// how often the tool asked. A file kept by choice leaves the exit status 0.
TEST_F(OutcomeTest, QuestionAnsweredEachWayOnATerminal) {
    const std::string archive = TwoFiles();
    struct Case {
        const char* name;
        std::vector<TerminalStep> steps;
        std::string a, b, renamed;
        size_t questions;
    };
    const std::string ask = "[A]ll, [N]one, [r]ename: ";
    const Case cases[] = {
        {"yes then no", {{ask, "y\n"}, {ask, "n\n"}}, "archive a\n", "mine b", "", 2},
        {"no then yes", {{ask, "n\n"}, {ask, "y\n"}}, "mine a", "archive b\n", "", 2},
        {"all", {{ask, "A\n"}}, "archive a\n", "archive b\n", "", 1},
        {"none", {{ask, "N\n"}}, "mine a", "mine b", "", 1},
        {"rename", {{ask, "r\n"}, {"new name: ", "docs/c.txt\n"}, {ask, "n\n"}},
         "mine a", "mine b", "archive a\n", 2},
        {"unknown answer asks again", {{ask, "x\n"}, {ask, "y\n"}, {ask, "y\n"}},
         "archive a\n", "archive b\n", "", 3},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Dir("out" + std::to_string(index++));
        UserFiles(out);
        TerminalResult run = RunOnTerminal({ToolPath, "-d", out, archive}, "", c.steps);
        ASSERT_TRUE(run.stepsDone) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, "replace " + out + "/docs/a.txt? [y]es, [n]o, " + ask))
            << run.output;
        size_t questions = 0;
        for (size_t at = run.output.find(ask); at != std::string::npos;
             at = run.output.find(ask, at + 1)) {
            ++questions;
        }
        EXPECT_EQ(questions, c.questions) << run.output;
        EXPECT_EQ(ReadFile(out + "/docs/a.txt"), c.a);
        EXPECT_EQ(ReadFile(out + "/b.txt"), c.b);
        if (!c.renamed.empty()) {
            EXPECT_EQ(ReadFile(out + "/docs/c.txt"), c.renamed);
        }
    }
}

// A new name goes through the same checks as a stored one: one that leaves the destination
// is refused, and nothing is written outside.
TEST_F(OutcomeTest, RenameOutsideTheDestinationIsRefused) {
    const std::string archive = TwoFiles();
    const std::string out = Dir("out");
    UserFiles(out);
    const std::string ask = "[r]ename: ";
    TerminalResult run = RunOnTerminal(
        {ToolPath, "-d", out, archive}, "",
        {{ask, "r\n"}, {"new name: ", "../escaped.txt\n"}, {ask, "n\n"}});
    ASSERT_TRUE(run.stepsDone) << run.output;
    EXPECT_EQ(run.status, 19) << run.output;
    EXPECT_TRUE(Contains(run.output, "unsafe name")) << run.output;
    EXPECT_FALSE(fs::exists(Dir("escaped.txt")));
    EXPECT_EQ(ReadFile(out + "/docs/a.txt"), "mine a");
}

// Without a terminal: kept unless -o; -n keeps even on a terminal, without asking; -o writes
// what unzip writes.
TEST_F(OutcomeTest, ReplaceOptionsAndNoTerminal) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    const std::string archive = TwoFiles();
    const fs::path oracle = temp_.file("oracle");
    ASSERT_TRUE(UnzipInto(archive, oracle, ""));
    struct Case {
        std::vector<std::string> options;
        bool replaced;
    };
    const Case cases[] = {{{}, false}, {{"-n"}, false}, {{"-o"}, true}, {{"-n", "-o"}, true}};
    int index = 0;
    for (const Case& c : cases) {
        const std::string out = Dir("out" + std::to_string(index++));
        SCOPED_TRACE(out);
        UserFiles(out);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-d", out, archive});
        ProcessResult run = Run(args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        if (c.replaced) {
            EXPECT_EQ(ReadTree(out), ReadTree(oracle));
        } else {
            EXPECT_EQ(ReadFile(out + "/docs/a.txt"), "mine a");
            EXPECT_EQ(ReadFile(out + "/b.txt"), "mine b");
            EXPECT_TRUE(Contains(run.out, "kept            b.txt  (the existing file is kept)"))
                << run.out;
            EXPECT_TRUE(Contains(run.out, ", 2 kept")) << run.out;
        }
    }
    const std::string out = Dir("terminal");
    UserFiles(out);
    TerminalResult never = RunOnTerminal({ToolPath, "-n", "-d", out, archive}, "", {});
    ASSERT_TRUE(never.stepsDone) << never.output;
    EXPECT_EQ(never.status, 0);
    EXPECT_FALSE(Contains(never.output, "replace ")) << never.output;
    EXPECT_EQ(ReadFile(out + "/b.txt"), "mine b");
}

// Every reason a member is skipped, each shown after the member's name. (Hidden members and
// read-only files under -o are written, as unzip writes them: habits_test.cpp.)
TEST_F(OutcomeTest, EverySkipHasItsReason) {
    const std::string archive = MakeWithPython(
        "skips.zip",
        "import sys, zipfile\n"
        "def add(z, name, attr=0):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.external_attr = attr\n"
        "    z.writestr(info, 'data of ' + name[:20])\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    add(z, '../unsafe.txt')\n"
        "    add(z, 'd/' * 150 + 'long.txt')\n"
        "    add(z, 'link.txt')\n"
        "    add(z, 'via/link.txt')\n"
        "    add(z, 'fifo')\n"
        "    add(z, 'folder')\n");
    const std::string out = Dir("out");
    fs::create_directories(out + "/folder");
    WriteFile(Dir("target.txt"), "outside");
    fs::create_symlink(Dir("target.txt"), out + "/link.txt");
    fs::create_directories(Dir("elsewhere"));
    fs::create_symlink(Dir("elsewhere"), out + "/via");
    ASSERT_EQ(mkfifo((out + "/fifo").c_str(), 0644), 0);
    ProcessResult run = Run({"-o", "-d", out, archive});
    EXPECT_EQ(run.status, 19);
    const std::pair<std::string, std::string> expected[] = {
        {"../unsafe.txt", "unsafe name, it would leave the destination"},
        {"d/d/d/", "path over 280 bytes"},
        {"via/link.txt", "a symbolic link is in the way"},
        {"fifo", "a device of that name is in the way"},
        {"folder", "a folder of that name is in the way"},
    };
    for (const auto& [name, reason] : expected) {
        EXPECT_TRUE(Contains(run.out, name)) << name;
        const size_t line = run.out.find("skipped         " + name);
        ASSERT_NE(line, std::string::npos) << name << "\n" << run.out;
        const std::string rest = run.out.substr(line, run.out.find('\n', line) - line);
        EXPECT_TRUE(Contains(rest, "  (" + reason + ")")) << rest;
    }
    EXPECT_EQ(ReadFile(Dir("target.txt")), "outside");
    EXPECT_TRUE(fs::is_empty(Dir("elsewhere")));
    // With -o a link of the member's own name is replaced, as unzip -o does: the link goes, what
    // it led to stays.
    EXPECT_FALSE(fs::is_symlink(out + "/link.txt"));
    EXPECT_EQ(ReadFile(out + "/link.txt"), "data of link.txt");
}

// A file member whose name is empty, of 0 bytes or before its NUL, has its own reason, in
// either scan: its output path would be the destination folder itself.
TEST_F(OutcomeTest, EmptyNamesAreSkippedAsEmpty) {
    zipex_test::ArchiveBuilder builder;
    for (const std::string& name : {std::string(), std::string("\0abc", 4)}) {
        zipex_test::MemberSpec member;
        member.name = name;
        member.data = zipex_test::bytesOf("empty-named data");
        builder.add(member);
    }
    zipex_test::MemberSpec good;
    good.name = "good.txt";
    good.data = zipex_test::bytesOf("good");
    builder.add(good);
    const std::string archive = Dir("empty-names.zip");
    zipex_test::writeArchive(archive, builder.build());
    int index = 0;
    for (const std::vector<std::string>& scan : {std::vector<std::string>{},
                                                 std::vector<std::string>{"--sequential"}}) {
        const std::string out = Dir("empty-out" + std::to_string(index++));
        std::vector<std::string> args = scan;
        args.insert(args.end(), {"-d", out, archive});
        ProcessResult run = Run(args);
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.status, 19) << run.err;
        EXPECT_TRUE(Contains(run.out, "  skipped           (empty name)\n"
                                      "  skipped           (empty name)\n"
                                      "  extracted       good.txt\n"));
        EXPECT_FALSE(Contains(run.out, "in the way"));
        EXPECT_EQ(ReadFile(out + "/good.txt"), "good");
    }
}

// Without a terminal and without -P the member has "no password given"; a wrong one does not
// fit. (Passwords of any length: habits_test.cpp.)
TEST_F(OutcomeTest, PasswordReasons) {
    const std::string archive = Encrypted("secret.zip", {"secret.txt"});
    ProcessResult none = Run({"-d", Dir("b"), archive});
    EXPECT_EQ(none.status, 18);
    EXPECT_TRUE(Contains(none.out, "wrong password  secret.txt  (no password given)"))
        << none.out;
    ProcessResult wrong = Run({"-P", "nope", "-d", Dir("c"), archive});
    EXPECT_EQ(wrong.status, 18);
    EXPECT_TRUE(Contains(wrong.out, "secret.txt  (the password does not fit)")) << wrong.out;
}

// Wrong, then right, on a terminal: the member is extracted, and the password that worked is
// used for the next member without asking.
TEST_F(OutcomeTest, WrongPasswordIsAskedAgainAndTheRightOneKept) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    const std::string archive = Encrypted("s.zip", {"one.txt", "two.txt"});
    TerminalResult run = RunOnTerminal(
        {ToolPath, "-d", Dir("out"), archive}, "",
        {{"one.txt password: ", "wrong-one\n"}, {"reenter: ", std::string(Password) + "\n"}});
    ASSERT_TRUE(run.stepsDone) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "[" + archive + "] one.txt password: ")) << run.output;
    EXPECT_FALSE(Contains(run.output, "two.txt password")) << run.output;
    EXPECT_FALSE(Contains(run.output, Password));
    ASSERT_TRUE(UnzipInto(archive, Dir("oracle"), Password));
    EXPECT_EQ(ReadTree(Dir("out")), ReadTree(Dir("oracle")));
}

// Ctrl-C at the question about an existing file stops the run with result 17.
TEST_F(OutcomeTest, InterruptAtTheQuestionStops) {
    const std::string archive = TwoFiles();
    const std::string out = Dir("out");
    UserFiles(out);
    TerminalResult run =
        RunOnTerminal({ToolPath, "-d", out, archive}, "", {{"[r]ename: ", "\x03"}});
    ASSERT_TRUE(run.stepsDone) << run.output;
    EXPECT_EQ(run.status, 17) << run.output;
    EXPECT_EQ(ReadFile(out + "/docs/a.txt"), "mine a");
    EXPECT_EQ(ReadFile(out + "/b.txt"), "mine b");
}

// A stored member whose CRC-32 was changed shows both values; a deflated member whose first
// block has the reserved type shows the decoder's verdict.
TEST_F(OutcomeTest, BadDataShowsItsReason) {
    const std::string archive = MakeWithPython(
        "bad.zip",
        "import sys, zipfile, struct\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('crc.txt', 'some stored text\\n')\n"
        "    z.writestr('inflate.txt', 'x' * 100, compress_type=zipfile.ZIP_DEFLATED)\n"
        "data = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for sig, crc_at, name_at in ((b'PK\\x03\\x04', 14, 30), (b'PK\\x01\\x02', 16, 46)):\n"
        "    at = data.find(sig)\n"
        "    struct.pack_into('<I', data, at + crc_at, 0x12345678)\n"
        "lh = data.find(b'PK\\x03\\x04', 4)\n"
        "n, e = struct.unpack_from('<HH', data, lh + 26)\n"
        "data[lh + 30 + n + e] = 0x07\n"
        "open(sys.argv[1], 'wb').write(data)\n");
    ProcessResult run = Run({"-d", Dir("out"), archive});
    EXPECT_EQ(run.status, 6) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "bad data        crc.txt  (CRC-32 of the data is "))
        << run.out;
    EXPECT_TRUE(Contains(run.out, ", the archive says 12345678)")) << run.out;
    EXPECT_TRUE(Contains(run.out, "inflate.txt  (reserved block type)")) << run.out;
}

// A member whose data break a rule of their format: the line names the rule, in extract mode
// and in the test mode, and no file of it is left. A fixed block whose match has distance
// symbol 30, which deflate leaves without a meaning, and a reduced member whose first follower
// set has 33 bytes.
TEST_F(OutcomeTest, BadDataNamesTheRuleItBroke) {
    zipex_test::DeflateStream far;
    far.fixedBlock(true);
    far.literal('a');
    far.rawLiteralSymbol(257);
    far.rawDistanceSymbol(30);
    zipex_test::MemberSpec deflated;
    deflated.name = "far.txt";
    deflated.data = zipex_test::bytesOf("aaaa");
    deflated.method = 8;
    deflated.rawCompressed = far.stream();
    zipex_test::BitWriter followers;
    followers.putBits(33, 6);
    for (int i = 0; i < 33; ++i) followers.putBits('a', 8);
    zipex_test::MemberSpec reduced;
    reduced.name = "reduced.txt";
    reduced.data = zipex_test::bytesOf("a");
    reduced.method = 5;
    reduced.rawCompressed = followers.bytes();
    zipex_test::ArchiveBuilder builder;
    builder.add(deflated).add(reduced);
    const std::string archive = Dir("rules.zip");
    zipex_test::writeArchive(archive, builder.build());

    ProcessResult extracted = Run({"-d", Dir("out"), archive});
    EXPECT_EQ(extracted.status, 6) << extracted.out << extracted.err;
    EXPECT_TRUE(Contains(extracted.out, "bad data        far.txt  (distance symbol 30 or 31)\n"))
        << extracted.out;
    EXPECT_TRUE(Contains(extracted.out, "bad data        reduced.txt  (follower count above 32)\n"))
        << extracted.out;
    EXPECT_FALSE(fs::exists(Dir("out/far.txt")));
    EXPECT_FALSE(fs::exists(Dir("out/reduced.txt")));

    ProcessResult tested = Run({"-t", archive});
    EXPECT_EQ(tested.status, 6) << tested.out << tested.err;
    // unzip's verdict column: the name padded to 22 characters, then three spaces.
    EXPECT_TRUE(Contains(tested.out, "testing: far.txt" + std::string(15, ' ') +
                                         "   bad data (distance symbol 30 or 31)\n"))
        << tested.out;
    EXPECT_TRUE(Contains(tested.out, "testing: reduced.txt" + std::string(11, ' ') +
                                         "   bad data (follower count above 32)\n"))
        << tested.out;
}

// The system's own texts: a folder that may not be written (as an unprivileged user when the
// tests run as root), a full file system (a small tmpfs in a user namespace), a file size limit,
// and an archive that cannot be opened.
TEST_F(OutcomeTest, SystemFailuresShowTheSystemsText) {
    const std::string archive = TwoFiles();
    fs::permissions(archive, fs::perms(0644));
    fs::create_directories(Dir("locked"));
    fs::permissions(Dir("locked"), fs::perms(0555));
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        if (!HaveProgram("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv drops root";
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {ToolPath, "-j", "-d", Dir("locked"), archive});
    ProcessResult denied = RunProcess(args);
    EXPECT_EQ(denied.status, 19) << denied.out << denied.err;
    EXPECT_TRUE(Contains(denied.out, "b.txt  (cannot create: Permission denied)")) << denied.out;

    args = prefix;
    args.insert(args.end(), {ToolPath, "-d", Dir("locked/sub"), archive});
    ProcessResult folder = RunProcess(args);
    EXPECT_TRUE(Contains(folder.err, "Permission denied")) << folder.out << folder.err;

    ProcessResult limited = RunProcess({ToolPath, "-d", Dir("limited"), archive}, "", 4);
    EXPECT_EQ(limited.status, 13);
    EXPECT_TRUE(Contains(limited.out, "(cannot write: File too large)")) << limited.out;

    ProcessResult missing = Run({Dir("missing.zip")});
    EXPECT_EQ(missing.status, 7);
    EXPECT_TRUE(Contains(missing.err, "could not be opened: No such file or directory"))
        << missing.err;
}

TEST_F(OutcomeTest, FullDiskShowsNoSpaceLeft) {
    if (!HaveProgram("/usr/bin/unshare")) GTEST_SKIP() << "unshare mounts the small tmpfs";
    const std::string archive = MakeWithPython(
        "big.zip",
        "import sys, zipfile, os\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('big.bin', os.urandom(256 * 1024))\n");
    fs::create_directories(Dir("small"));
    const std::string script = "mount -t tmpfs -o size=64k none \"$1\" || exit 99; "
                               "exec \"$2\" -d \"$1\" \"$3\"";
    ProcessResult run = RunProcess({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh",
                                    Dir("small"), ToolPath, archive});
    if (run.status == 99) GTEST_SKIP() << "no tmpfs in a user namespace here: " << run.err;
    EXPECT_EQ(run.status, 13) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "big.bin  (cannot write: No space left on device)")) << run.out;
}

}  // namespace
