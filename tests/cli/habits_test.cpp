// What a user of Info-ZIP unzip expects of the tool: hidden members written, passwords of any
// length, -o over read-only files, -t giving extraction's reasons, and the system's own error
// text where the archive or the destination cannot be what they must be. Archives are made at
// test time by Info-ZIP zip, Python's zipfile and the test support's builder; unzip is the
// oracle of what comes out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"

namespace {

using zipex_test::ArchiveBuilder;
using zipex_test::MemberSpec;
using zipex_test::bytesOf;

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        count++;
    }
    return count;
}

// The line of output that holds part, without its newline; empty when there is none.
std::string LineWith(const std::string& output, const std::string& part) {
    const size_t at = output.find(part);
    if (at == std::string::npos) return "";
    const size_t start = output.rfind('\n', at);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    const size_t end = output.find('\n', at);
    return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The reason at the end of a member's line: what its last parentheses hold; empty for none.
std::string ReasonOf(const std::string& line) {
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 1 != line.size()) return "";
    int depth = 0;
    for (size_t i = close + 1; i-- > 0;) {
        if (line[i] == ')') depth++;
        if (line[i] == '(' && --depth == 0) return line.substr(i + 1, close - i - 1);
    }
    return "";
}

class HabitsTest : public ::testing::Test {
protected:
    void SetUp() override { fs::permissions(temp_.path(), fs::perms(0755)); }

    std::string Dir(const std::string& name) const { return temp_.file(name); }

    ProcessResult Run(std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), ToolPath);
        return RunProcess(args, cwd);
    }

    std::string MakeWithPython(const std::string& name, const std::string& script) {
        if (!HaveProgram(PythonPath)) return "";
        const std::string archive = Dir(name);
        ProcessResult made = RunProcess({PythonPath, "-c", script, archive});
        EXPECT_EQ(made.status, 0) << made.err;
        return archive;
    }

    TempDir temp_;
};

// Hidden and system members (desktop.ini, Thumbs.db) come out as unzip writes them, in every
// mode; the library's own skip of them is tested with the engine.
TEST_F(HabitsTest, HiddenMembersAreWrittenAsUnzipWritesThem) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    const std::string archive = MakeWithPython(
        "hidden.zip",
        "import sys, zipfile\n"
        "def add(z, name, attr):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.external_attr = attr\n"
        "    info.create_system = 0\n"
        "    z.writestr(info, 'data of ' + name)\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    add(z, 'photos/desktop.ini', 0x02 | 0x04)\n"
        "    add(z, 'photos/Thumbs.db', 0x02)\n"
        "    add(z, 'photos/a.jpg', 0x20)\n");
    if (archive.empty()) GTEST_SKIP() << "python3 makes the archive";
    ProcessResult run = Run({"-d", Dir("out"), archive});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "extracted       photos/desktop.ini\n")) << run.out;
    ASSERT_TRUE(UnzipInto(archive, Dir("oracle"), ""));
    EXPECT_EQ(ReadTree(Dir("out")), ReadTree(Dir("oracle")));
    EXPECT_EQ(ReadFile(Dir("out/photos/Thumbs.db")), "data of photos/Thumbs.db");
}

// Every byte of a long password seeds the keys: archives of Info-ZIP zip -P with passwords
// past the library's 21 characters extract as unzip extracts them, given with -P.
TEST_F(HabitsTest, PasswordsOfAnyLengthWithP) {
    if (!HaveProgram(ZipPath) || !HaveProgram(UnzipPath)) GTEST_SKIP() << "zip and unzip";
    WriteFile(Dir("secret.txt"), "the secret words\n");
    for (const size_t length : {22u, 80u, 300u, 5000u}) {
        SCOPED_TRACE(length);
        std::string password;
        for (size_t i = 0; i < length; ++i) password += static_cast<char>('!' + (i * 7) % 90);
        const std::string name = "long" + std::to_string(length);
        const std::string archive = Dir(name + ".zip");
        ASSERT_EQ(RunProcess({ZipPath, "-q", "-P", password, archive, "secret.txt"}, Dir("")).status,
                  0);
        ProcessResult run = Run({"-P", password, "-d", Dir(name), archive});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_TRUE(UnzipInto(archive, Dir(name + "-oracle"), password));
        EXPECT_EQ(ReadTree(Dir(name)), ReadTree(Dir(name + "-oracle")));
        EXPECT_FALSE(Contains(run.out + run.err, password));
    }
}

// The same typed at the question: a long wrong one, then the long right one, which serves the
// next member too.
TEST_F(HabitsTest, PasswordsOfAnyLengthTyped) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    const std::string password(300, 'p');
    ArchiveBuilder builder;
    for (const char* name : {"one.txt", "two.txt"}) {
        MemberSpec member;
        member.name = name;
        member.data = bytesOf(std::string("secret of ") + name + "\n");
        member.method = 8;
        member.password = password;
        builder.add(member);
    }
    const std::string archive = Dir("typed.zip");
    zipex_test::writeArchive(archive, builder.build());
    TerminalResult run = RunOnTerminal(
        {ToolPath, "-d", Dir("out"), archive}, "",
        {{"one.txt password: ", std::string(299, 'p') + "q\n"}, {"reenter: ", password + "\n"}});
    ASSERT_TRUE(run.stepsDone) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(Contains(run.output, "two.txt password")) << run.output;
    ASSERT_TRUE(UnzipInto(archive, Dir("oracle"), password));
    EXPECT_EQ(ReadTree(Dir("out")), ReadTree(Dir("oracle")));
}

// -o replaces a read-only file, as unzip -o does, but only with a member that turned out
// good: a bad one leaves the old file as it was, read-only still. Without -o (no terminal)
// and with -n both stay. On a terminal, yes replaces it, as with unzip, and no keeps it.
TEST_F(HabitsTest, OverwriteReplacesReadOnlyFilesWithGoodMembersOnly) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    const std::string archive = MakeWithPython(
        "ro.zip",
        "import sys, zipfile, struct\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('good.txt', 'archive good\\n')\n"
        "    z.writestr('bad.txt', 'archive bad\\n')\n"
        "data = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for sig, crc_at in ((b'PK\\x03\\x04', 14), (b'PK\\x01\\x02', 16)):\n"
        "    at = data.rfind(sig)\n"
        "    struct.pack_into('<I', data, at + crc_at, 0x12345678)\n"
        "open(sys.argv[1], 'wb').write(data)\n");
    if (archive.empty()) GTEST_SKIP() << "python3 makes the archive";
    struct Case {
        std::vector<std::string> options;
        int status;
        bool goodReplaced;
    };
    for (const Case& c : {Case{{}, 0, false}, Case{{"-n"}, 0, false}, Case{{"-o"}, 6, true}}) {
        const std::string out = Dir("out" + std::to_string(c.options.size()) +
                                    (c.options.empty() ? "" : c.options[0]));
        SCOPED_TRACE(out);
        fs::create_directories(out);
        for (const char* name : {"good.txt", "bad.txt"}) {
            WriteFile(out + "/" + name, "mine");
            fs::permissions(out + "/" + name, fs::perms(0444));
        }
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-d", out, archive});
        ProcessResult run = Run(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_EQ(ReadFile(out + "/good.txt"), c.goodReplaced ? "archive good\n" : "mine");
        EXPECT_EQ(ReadFile(out + "/bad.txt"), "mine");
        EXPECT_EQ(fs::status(out + "/bad.txt").permissions(), fs::perms(0444));
        // No new file is left beside the old ones.
        EXPECT_EQ(ReadTree(out).size(), 2u);
    }
    // What unzip -o makes of the good member over a read-only file.
    const std::string oracle = Dir("oracle");
    fs::create_directories(oracle);
    WriteFile(oracle + "/good.txt", "mine");
    fs::permissions(oracle + "/good.txt", fs::perms(0444));
    RunProcess({UnzipPath, "-qq", "-o", archive, "good.txt", "-d", oracle});
    EXPECT_EQ(ReadFile(oracle + "/good.txt"), ReadFile(Dir("out1-o") + "/good.txt"));

    for (const std::string answer : {"y", "n"}) {
        const std::string out = Dir("asked-" + answer);
        fs::create_directories(out);
        WriteFile(out + "/good.txt", "mine");
        fs::permissions(out + "/good.txt", fs::perms(0444));
        TerminalResult run = RunOnTerminal({ToolPath, "-d", out, archive, "good.txt"}, "",
                                           {{"[r]ename: ", answer + "\n"}});
        ASSERT_TRUE(run.stepsDone) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(ReadFile(out + "/good.txt"), answer == "y" ? ReadFile(oracle + "/good.txt")
                                                             : "mine");
    }
}

// -t gives each member the reason extraction gives it, over the same archive and the same
// password (none, then a wrong one): a method without a decoder, PPMd, a decoder's rule, a
// password missing or not fitting. A volume label is skipped with its reason in both and is
// no problem of either; a CRC mismatch shows both values in both.
TEST_F(HabitsTest, TestGivesTheReasonsExtractionGives) {
    auto stored = [](const std::string& name, const std::string& text) {
        MemberSpec member;
        member.name = name;
        member.data = bytesOf(text);
        return member;
    };
    MemberSpec label = stored("VOLUME", "");
    label.externalAttributes = 0x08;
    MemberSpec ppmd = stored("ppmd.bin", "ppmd data");
    ppmd.method = 98;
    ppmd.rawCompressed = bytesOf("not really ppmd");
    MemberSpec unknown = stored("method77.bin", "some data");
    unknown.method = 77;
    unknown.rawCompressed = bytesOf("whatever");
    MemberSpec reserved = stored("reserved.txt", "xxxx");
    reserved.method = 8;
    reserved.rawCompressed = std::vector<uint8_t>{0x07, 0x00};
    MemberSpec crc = stored("crc.txt", "some text");
    crc.crc = 0x12345678;
    MemberSpec secret = stored("secret.txt", "secret text");
    secret.password = "right";
    ArchiveBuilder builder;
    builder.add(label).add(ppmd).add(unknown).add(reserved).add(crc).add(secret).add(
        stored("fine.txt", "fine"));
    const std::string archive = Dir("reasons.zip");
    zipex_test::writeArchive(archive, builder.build());

    // The reason words are extraction's; each is checked once so that both modes printing
    // nothing could not pass.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"VOLUME", "volume label"},
        {"ppmd.bin", "compression method PPMd is not supported"},
        {"method77.bin", ""},
        {"reserved.txt", "reserved block type"},
        {"crc.txt", "12345678"},
        {"secret.txt", "password"},
    };
    for (const std::vector<std::string>& password :
         {std::vector<std::string>{}, std::vector<std::string>{"-P", "wrong"}}) {
        std::vector<std::string> extractArgs = password;
        extractArgs.insert(extractArgs.end(), {"-d", Dir("out"), archive});
        std::vector<std::string> testArgs = password;
        testArgs.insert(testArgs.end(), {"-t", archive});
        ProcessResult extracted = Run(extractArgs);
        ProcessResult tested = Run(testArgs);
        SCOPED_TRACE(extracted.out + tested.out);
        EXPECT_EQ(tested.status, extracted.status);
        EXPECT_NE(tested.status, 0);
        for (const auto& [name, words] : expected) {
            SCOPED_TRACE(name);
            const std::string extractReason = ReasonOf(LineWith(extracted.out, "  " + name + "  "));
            const std::string testReason = ReasonOf(LineWith(tested.out, "testing: " + name + " "));
            ASSERT_FALSE(extractReason.empty());
            ASSERT_FALSE(testReason.empty());
            EXPECT_TRUE(Contains(extractReason, words)) << extractReason;
            EXPECT_TRUE(Contains(testReason, words)) << testReason;
            // unzip's form of a CRC mismatch in -t, with the same two values.
            if (name != "crc.txt") {
                EXPECT_EQ(testReason, extractReason);
            }
        }
        EXPECT_TRUE(Contains(LineWith(tested.out, "testing: fine.txt "), "OK"));
    }

    // A volume label alone is no problem: both modes end well.
    ArchiveBuilder labelled;
    labelled.add(label).add(stored("fine.txt", "fine"));
    const std::string labelArchive = Dir("label.zip");
    zipex_test::writeArchive(labelArchive, labelled.build());
    ProcessResult extracted = Run({"-d", Dir("labelled"), labelArchive});
    ProcessResult tested = Run({"-t", labelArchive});
    EXPECT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_TRUE(Contains(tested.out, "No errors detected")) << tested.out;
    EXPECT_EQ(ReasonOf(LineWith(tested.out, "testing: VOLUME ")),
              ReasonOf(LineWith(extracted.out, "  VOLUME  ")));
}

// An archive that is a folder, a FIFO or a device is refused in every mode with the system's
// word for what reading it as an archive meets, never a text left over from an earlier call.
TEST_F(HabitsTest, ArchiveThatIsNoFileShowsTheSystemsText) {
    fs::create_directories(Dir("folder.zip"));
    ASSERT_EQ(mkfifo(Dir("fifo.zip").c_str(), 0644), 0);
    const std::pair<std::string, std::string> archives[] = {
        {Dir("folder.zip"), strerror(EISDIR)},
        {Dir("fifo.zip"), strerror(ESPIPE)},
        {"/dev/null", strerror(ENODEV)},
    };
    for (const auto& [archive, text] : archives) {
        for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
                 {"-l"}, {"-t"}, {"-p"}, {"-d", Dir("out")}}) {
            SCOPED_TRACE(archive + " " + mode[0]);
            std::vector<std::string> args = mode;
            args.push_back(archive);
            ProcessResult run = Run(args);
            EXPECT_EQ(run.status, 7);
            EXPECT_TRUE(Contains(run.err, "the archive could not be opened: " + text + "\n"))
                << run.err;
        }
    }
}

// -d onto a file, or below one, says what mkdir says (unzip: "File exists"), on both lines.
TEST_F(HabitsTest, DestinationOntoAFileShowsTheSystemsText) {
    const std::string archive = MakeWithPython(
        "one.zip",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('a.txt', 'a')\n");
    if (archive.empty()) GTEST_SKIP() << "python3 makes the archive";
    WriteFile(Dir("file"), "a file");
    const std::pair<std::string, std::string> cases[] = {
        {Dir("file"), strerror(EEXIST)},
        {Dir("file/sub"), strerror(ENOTDIR)},
    };
    for (const auto& [destination, text] : cases) {
        SCOPED_TRACE(destination);
        ProcessResult run = Run({"-d", destination, archive});
        EXPECT_EQ(run.status, 11);
        EXPECT_TRUE(Contains(run.err, "cannot create folder " + destination + ": " + text + "\n"))
            << run.err;
        EXPECT_TRUE(Contains(run.err, "(cannot create a folder: " + text + ")\n")) << run.err;
    }
    if (HaveProgram(UnzipPath)) {
        ProcessResult unzip = RunProcess({UnzipPath, "-d", Dir("file"), archive});
        EXPECT_TRUE(Contains(unzip.err + unzip.out, strerror(EEXIST))) << unzip.err;
    }
}

// A read-only file system (a tmpfs mounted read-only in a mount namespace of its own, as
// root): the destination below it, a file member and a folder member (which ends the run) each
// say so.
TEST_F(HabitsTest, ReadOnlyFileSystemShowsTheSystemsText) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting the read-only tmpfs needs root";
    if (!HaveProgram("/usr/bin/unshare")) GTEST_SKIP() << "unshare makes the mount namespace";
    const std::string archive = MakeWithPython(
        "tree.zip",
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('a.txt', 'a')\n"
        "    z.writestr('docs/', '')\n");
    if (archive.empty()) GTEST_SKIP() << "python3 makes the archive";
    fs::create_directories(Dir("ro"));
    const std::string script =
        "mount -t tmpfs -o ro none \"$1\" || exit 99; "
        "\"$2\" -d \"$1/sub\" \"$3\"; echo \"status $?\"; "
        "\"$2\" -d \"$1\" \"$3\"; echo \"status $?\"";
    ProcessResult run = RunProcess(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh", Dir("ro"), ToolPath, archive});
    if (run.status == 99) GTEST_SKIP() << "no read-only tmpfs here: " << run.err;
    const std::string text = strerror(EROFS);
    EXPECT_EQ(Occurrences(run.out, "status 11\n"), 2u) << run.out;
    EXPECT_EQ(Occurrences(run.err, "(cannot create a folder: " + text + ")\n"), 2u) << run.err;
    EXPECT_TRUE(Contains(run.out, "a.txt  (cannot create: " + text + ")\n")) << run.out;
    EXPECT_FALSE(Contains(run.out + run.err, "unknown error")) << run.out << run.err;
}

}  // namespace
