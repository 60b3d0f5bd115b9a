// End-to-end tests of the zipex command: the built tool runs on archives made at test time
// (scripts/make-samples.py, Info-ZIP zip), and Info-ZIP unzip says what it should extract.
// The demo archive holds a member of every method; unzip decodes all but the reduced one,
// whose known content comes from the same archive written with every member stored.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"

namespace {

constexpr int ExitUsage = 64;
constexpr const char* WrongPassword = "Sesame-4711";

std::string RegexEscape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// A member line: the outcome, then the name, alone on its line or followed by a reason in
// parentheses.
bool HasMemberLine(const std::string& output, const std::string& outcome,
                   const std::string& name) {
    // After the progress line a line begins behind the \r that cleared it.
    std::regex line("(^|[\r\n])  " + outcome + " +" + RegexEscape(name) +
                    "(  \\([^\r\n]*\\))?\r?\n");
    return std::regex_search(output, line);
}

// Member lines are the ones that begin with two spaces.
size_t MemberLineCount(const std::string& output) {
    std::regex line("(^|\n)  \\S");
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(output.begin(), output.end(), line),
                      std::sregex_iterator()));
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

unsigned ReadLE(const std::string& bytes, size_t at, size_t width) {
    unsigned value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Where a member's data lie in an archive, found by walking its local headers from the start.
struct LocalMember {
    size_t data = std::string::npos;
    size_t size = 0;
    unsigned method = 0;
    unsigned flags = 0;
};

LocalMember FindLocalMember(const std::string& bytes, const std::string& name) {
    constexpr size_t HeaderSize = 30;
    LocalMember found;
    size_t at = 0;
    while (at + HeaderSize <= bytes.size() && bytes.compare(at, 4, "PK\x03\x04") == 0) {
        const size_t nameLength = ReadLE(bytes, at + 26, 2);
        const size_t data = at + HeaderSize + nameLength + ReadLE(bytes, at + 28, 2);
        const size_t size = ReadLE(bytes, at + 18, 4);
        if (data + size > bytes.size()) break;
        if (bytes.compare(at + HeaderSize, nameLength, name) == 0 && nameLength == name.size()) {
            found.data = data;
            found.size = size;
            found.method = ReadLE(bytes, at + 8, 2);
            found.flags = ReadLE(bytes, at + 6, 2);
            break;
        }
        at = data + size;
    }
    return found;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram(PythonPath)) GTEST_SKIP() << "python3 is needed to make the archives";
        fs::create_directories(temp_.file("archives"));
        demo_ = MakeDemo(temp_.file("archives"));
        ASSERT_FALSE(demo_.empty()) << "scripts/make-samples.py failed";
    }

    ProcessResult Run(std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), ToolPath);
        return RunProcess(args, cwd);
    }

    TerminalResult RunTerminal(std::vector<std::string> args,
                               const std::vector<TerminalStep>& steps) {
        args.insert(args.begin(), ToolPath);
        return RunOnTerminal(args, "", steps);
    }

    std::string Dir(const std::string& name) const { return temp_.file(name); }

    // What unzip extracts from the demo archive with the right password. unzip cannot
    // unreduce: the reduced member, content and time, is what it extracts from the same archive
    // written with every member stored.
    Tree Expected() {
        fs::path oracle = temp_.file("oracle");
        if (!fs::exists(oracle)) {
            EXPECT_TRUE(UnzipInto(demo_, oracle, DemoPassword, {}, {ReducedMember}));
            const std::string stored = MakeDemo(temp_.file("stored-oracle"), {"--stored"});
            EXPECT_FALSE(stored.empty());
            EXPECT_TRUE(UnzipInto(stored, oracle, DemoPassword, {ReducedMember}));
        }
        return ReadTree(oracle);
    }

    TempDir temp_;
    std::string demo_;
};

// The exit status is the library's result code, and a failure names it on standard error.
TEST_F(CliTest, ExitStatusIsTheResultCode) {
    std::string missing = Dir("archives/missing.zip");
    std::string notes = Dir("archives/notes.txt");
    WriteFile(notes, "just some text, not an archive\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"missing archive", {missing}, 7},
        {"not an archive", {notes}, 1},
        {"wrong password", {"-P", WrongPassword, demo_}, 18},
        {"right password", {"-P", DemoPassword, demo_}, 0},
        {"no password and no terminal to ask on", {demo_}, 18},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-d", Dir("out" + std::to_string(index++))};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult run = Run(args);
        EXPECT_EQ(run.status, c.status);
        if (c.status != 0) {
            EXPECT_NE(run.err.find("result " + std::to_string(c.status)), std::string::npos)
                << run.err;
        }
    }
}

// A command line the tool cannot use prints the usage and exits 64, a status no result uses,
// and extracts nothing.
TEST_F(CliTest, UsageErrorsExitWith64) {
    const std::vector<std::string> cases[] = {
        {},
        {"-x", demo_},
        {"--bogus", demo_},
        {"-P"},
        {"-d"},
        {"-d", "", demo_},
        {"-d", "out"},
        {"-l", "-x", demo_},
    };
    fs::create_directories(Dir("cwd"));
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        ProcessResult run = Run(args, Dir("cwd"));
        EXPECT_EQ(run.status, ExitUsage);
        EXPECT_NE(run.err.find("Usage: zipex"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_empty(Dir("cwd")));
    }
}

TEST_F(CliTest, HelpAndVersionExitZero) {
    ProcessResult help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: zipex [-l|-v|-t|-p] [-j] [-q] [-o|-n] [-P PASSWORD] "
                            "[-O CHARSET] [-d DIR]"),
              std::string::npos);
    EXPECT_NE(help.out.find("64  usage error"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    ProcessResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("zipex 1.0.0"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("4.16"), std::string::npos) << version.out;
}

// By default the members' folders are recreated, with the same files, contents and times
// as unzip gives.
TEST_F(CliTest, KeepsFoldersByDefault) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    ASSERT_EQ(Run({"-P", DemoPassword, "-d", Dir("out"), demo_}).status, 0);
    Tree expected = Expected();
    EXPECT_EQ(ReadTree(Dir("out")), expected);
    EXPECT_EQ(FileTimes(Dir("out")), FileTimes(Dir("oracle")));
    EXPECT_EQ(expected.count("docs/guide/getting-started.txt"), 1u);
}

// The demo holds a member of every method zipex decodes, and the tool extracts each as the
// oracle gives it.
TEST_F(CliTest, ExtractsAMemberOfEveryMethod) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    struct Case {
        const char* name;
        unsigned method;
        unsigned flags;  // implode: bit 1 the 8 KiB window, bit 2 the literal tree
    };
    const Case cases[] = {
        {"data/bytes.bin", 0, 0},
        {"legacy/shrunk.txt", 1, 0},
        {"legacy/reduced.txt", 5, 0},  // factor 4
        {"legacy/imploded.txt", 6, 0x6},
        {"README.txt", 8, 0},
        {"secret.txt", 8, 0x1},  // encrypted
    };
    ProcessResult run = Run({"-P", DemoPassword, "-d", Dir("out"), demo_});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string bytes = ReadFile(demo_);
    Tree expected = Expected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalMember member = FindLocalMember(bytes, c.name);
        ASSERT_NE(member.data, std::string::npos);
        EXPECT_EQ(member.method, c.method);
        EXPECT_EQ(member.flags, c.flags);
        EXPECT_TRUE(HasMemberLine(run.out, "extracted", c.name)) << run.out;
        ASSERT_EQ(expected.count(c.name), 1u);
        EXPECT_GT(expected[c.name].size(), 100u);
        EXPECT_TRUE(ReadFile(Dir("out") + "/" + c.name) == expected[c.name]);
    }
}

// -j writes every file directly into the destination and creates no folder.
TEST_F(CliTest, JunkFoldersWritesEveryFileFlat) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    ASSERT_EQ(Run({"-j", "-P", DemoPassword, "-d", Dir("out"), demo_}).status, 0);
    Tree flat;
    for (const auto& [name, content] : Expected()) {
        if (name.back() != '/') flat[fs::path(name).filename().string()] = content;
    }
    EXPECT_EQ(ReadTree(Dir("out")), flat);
}

TEST_F(CliTest, CreatesMissingDestinationWithParents) {
    std::string out = Dir("a/b/c");
    ASSERT_FALSE(fs::exists(Dir("a")));
    EXPECT_EQ(Run({"-P", DemoPassword, "-d", out, demo_}).status, 0);
    EXPECT_TRUE(fs::is_regular_file(out + "/README.txt"));
    EXPECT_TRUE(fs::is_regular_file(out + "/docs/guide/getting-started.txt"));
}

TEST_F(CliTest, DefaultDestinationIsTheCurrentFolder) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    fs::create_directories(Dir("here"));
    EXPECT_EQ(Run({"-P", DemoPassword, demo_}, Dir("here")).status, 0);
    EXPECT_EQ(ReadTree(Dir("here")), Expected());
}

// A destination that exists as a file cannot be made a folder: result 11, nothing extracted.
TEST_F(CliTest, DestinationThatIsAFileIsRefused) {
    WriteFile(Dir("plain"), "a file, not a folder");
    ProcessResult run = Run({"-P", DemoPassword, "-d", Dir("plain"), demo_});
    EXPECT_EQ(run.status, 11);
    EXPECT_NE(run.err.find(Dir("plain")), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(Dir("plain")), "a file, not a folder");
}

TEST_F(CliTest, QuietPrintsNothingOnSuccess) {
    ProcessResult run = Run({"-q", "-P", DemoPassword, "-d", Dir("out"), demo_});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::is_regular_file(Dir("out/secret.txt")));
}

TEST_F(CliTest, QuietPrintsOnlyProblemsOnStandardError) {
    ProcessResult run = Run({"-q", "-P", WrongPassword, "-d", Dir("out"), demo_});
    EXPECT_EQ(run.status, 18);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(HasMemberLine(run.err, "wrong password", "secret.txt")) << run.err;
    EXPECT_EQ(run.err.find("extracted"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("result 18"), std::string::npos) << run.err;
}

// One line per member with its name ('/' as separator) and outcome, then the counts and the
// result.
TEST_F(CliTest, OneLinePerMemberNamesEveryMember) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip lists the members";
    ProcessResult run = Run({"-P", DemoPassword, "-d", Dir("out"), demo_});
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> names = ArchiveNames(demo_);
    ASSERT_EQ(names.size(), 10u);
    unsigned folders = 0;
    for (const std::string& name : names) {
        bool folder = name.back() == '/';
        folders += folder ? 1 : 0;
        EXPECT_TRUE(HasMemberLine(run.out, folder ? "folder" : "extracted", name))
            << name << " in\n" << run.out;
    }
    EXPECT_EQ(MemberLineCount(run.out), names.size());
    std::string summary = "summary: " + std::to_string(names.size() - folders) +
                          " extracted, " + std::to_string(folders) +
                          " folders, 0 skipped, 0 bad data, 0 wrong password\n";
    EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("result 0"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

// The password given with -P appears in no output, right or wrong; a wrong one leaves the
// encrypted member unwritten and the others extracted.
TEST_F(CliTest, PasswordIsNeverPrinted) {
    struct Case {
        std::string password;
        int status;
    };
    const Case cases[] = {{WrongPassword, 18}, {DemoPassword, 0}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        std::string out = Dir("out" + std::to_string(index++));
        ProcessResult run = Run({"-P", c.password, "-d", out, demo_});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.find(c.password), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(c.password), std::string::npos) << run.err;
        EXPECT_EQ(HasMemberLine(run.out, "wrong password", "secret.txt"), c.status == 18);
        EXPECT_EQ(fs::exists(out + "/secret.txt"), c.status == 0);
        EXPECT_TRUE(fs::is_regular_file(out + "/data/bytes.bin"));
    }
}

// A member whose deflated data are damaged is reported, its output removed, and the rest
// extracted: result 6.
TEST_F(CliTest, BadDataMemberIsReportedAndRemoved) {
    std::string bytes = ReadFile(demo_);
    const LocalMember member = FindLocalMember(bytes, "docs/guide/getting-started.txt");
    ASSERT_NE(member.data, std::string::npos);
    ASSERT_EQ(member.method, 8u);
    ASSERT_GT(member.size, 2u);
    bytes[member.data + member.size / 2] ^= 0x20;
    std::string bad = Dir("archives/bad.zip");
    WriteFile(bad, bytes);
    ProcessResult run = Run({"-P", DemoPassword, "-d", Dir("out"), bad});
    EXPECT_EQ(run.status, 6);
    EXPECT_TRUE(HasMemberLine(run.out, "bad data", "docs/guide/getting-started.txt"))
        << run.out;
    EXPECT_FALSE(fs::exists(Dir("out/docs/guide/getting-started.txt")));
    EXPECT_TRUE(fs::is_regular_file(Dir("out/README.txt")));
    EXPECT_NE(run.out.find(", 1 bad data,"), std::string::npos) << run.out;
}

// A write failure ends the run after the member that met it; the library sends that member
// the same "done" event as an extracted one, but its file is gone and the tool says so.
TEST_F(CliTest, MemberThatStopsTheRunIsReportedFailed) {
    constexpr long SizeLimit = 600;  // README.txt, the first member, is larger
    ProcessResult run = RunProcess({ToolPath, "-P", DemoPassword, "-d", Dir("out"), demo_}, "",
                                   SizeLimit);
    EXPECT_EQ(run.status, 13);
    EXPECT_TRUE(HasMemberLine(run.out, "failed", "README.txt")) << run.out;
    EXPECT_FALSE(HasMemberLine(run.out, "extracted", "README.txt")) << run.out;
    EXPECT_NE(run.out.find("summary: 0 extracted"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", 1 failed"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(Dir("out/README.txt")));
    EXPECT_FALSE(fs::exists(Dir("out/docs")));
    EXPECT_NE(run.err.find("result 13"), std::string::npos) << run.err;
}

// The same over an existing file of the member's name, replacing allowed: the file is kept as
// it was, and the member is still reported as failed.
TEST_F(CliTest, MemberThatStopsTheRunOverAnExistingFileIsReportedFailed) {
    constexpr long SizeLimit = 600;
    fs::create_directories(Dir("out"));
    WriteFile(Dir("out/README.txt"), "the user's own notes");
    ProcessResult run = RunProcess(
        {ToolPath, "-o", "-P", DemoPassword, "-d", Dir("out"), demo_}, "", SizeLimit);
    EXPECT_EQ(run.status, 13);
    EXPECT_TRUE(HasMemberLine(run.out, "failed", "README.txt")) << run.out;
    EXPECT_NE(run.out.find(", 1 failed"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(Dir("out/README.txt")), "the user's own notes");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir("out"))) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"README.txt"});
}

// Without -P, on a terminal, the tool asks naming the member, reads without echo, and leaves
// echo on; a wrong password is asked for again, three tries in all.
TEST_F(CliTest, AsksForThePasswordWithoutEchoOnATerminal) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is the oracle";
    struct Case {
        std::string typed;
        int status;
        size_t prompts;
    };
    const Case cases[] = {{DemoPassword, 0, 1}, {WrongPassword, 18, 3}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string out = Dir("out" + std::to_string(index++));
        std::vector<TerminalStep> steps = {{"secret.txt password: ", c.typed + "\n"}};
        for (size_t i = 1; i < c.prompts; ++i) steps.push_back({"reenter: ", c.typed + "\n"});
        TerminalResult run = RunTerminal({"-d", out, demo_}, steps);
        ASSERT_TRUE(run.stepsDone) << run.output;
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(CountOf(run.output, "password: ") + CountOf(run.output, "reenter: "),
                  c.prompts);
        EXPECT_EQ(run.output.find(c.typed), std::string::npos) << run.output;
        EXPECT_TRUE(run.echoAtEnd);
        if (c.status == 0) {
            EXPECT_EQ(ReadFile(out + "/secret.txt"), Expected()["secret.txt"]);
        } else {
            EXPECT_FALSE(fs::exists(out + "/secret.txt"));
        }
    }
}

TEST_F(CliTest, DoesNotAskWhenThePasswordIsGiven) {
    TerminalResult run = RunTerminal({"-P", DemoPassword, "-d", Dir("out"), demo_}, {});
    ASSERT_TRUE(run.stepsDone) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Password"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(DemoPassword), std::string::npos) << run.output;
}

// Ctrl-C at the prompt restores echo and stops the extraction (result 17); the members before
// the encrypted one stay, none after it is written.
TEST_F(CliTest, InterruptAtThePromptStopsAndRestoresEcho) {
    TerminalResult run = RunTerminal({"-d", Dir("out"), demo_}, {{"password: ", "\x03"}});
    ASSERT_TRUE(run.stepsDone) << run.output;
    EXPECT_EQ(run.status, 17) << run.output;
    EXPECT_TRUE(run.echoAtEnd);
    EXPECT_TRUE(fs::is_regular_file(Dir("out/README.txt")));
    EXPECT_FALSE(fs::exists(Dir("out/secret.txt")));
    EXPECT_FALSE(fs::exists(Dir("out/data/bytes.bin")));
}

// Without the legacy encoder the script cannot write the demo, and says how to build it.
TEST_F(CliTest, ScriptNamesTheMissingLegacyEncoder) {
    ProcessResult run = RunProcess({PythonPath, SourceDir + "/scripts/make-samples.py",
                                    "--out-dir", Dir("no-demo"), "--encoder", Dir("missing")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(Dir("missing")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--target zipex_legacy_encode"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Dir("no-demo/demo.zip")));
}

// samples/demo.zip is exactly what the script writes, so it can be remade at any time.
TEST_F(CliTest, DemoInTheTreeIsWhatTheScriptWrites) {
    std::string sample = SourceDir + "/samples/demo.zip";
    ASSERT_TRUE(fs::is_regular_file(sample));
    EXPECT_TRUE(ReadFile(sample) == ReadFile(demo_)) << "run scripts/make-samples.py";
}

// --deflate writes every text member with method 8, the legacy ones too; unzip accepts the
// whole result, password and all. Like --stored it needs no legacy encoder, which the demo
// itself does.
TEST_F(CliTest, ScriptDeflatesTextMembersOnRequest) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip checks the archive";
    fs::path dir = temp_.file("deflated");
    std::string deflated = MakeDemo(dir, {"--deflate", "--encoder", Dir("no-encoder")});
    ASSERT_FALSE(deflated.empty());
    EXPECT_EQ(RunProcess({UnzipPath, "-tqq", "-P", DemoPassword, deflated}).status, 0);
    std::string bytes = ReadFile(deflated);
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 8u);  // README.txt: deflated
    EXPECT_EQ(FindLocalMember(bytes, ReducedMember).method, 8u);
    EXPECT_EQ(FindLocalMember(bytes, "legacy/imploded.txt").flags, 0u);
    EXPECT_EQ(ArchiveNames(deflated), ArchiveNames(demo_));
    EXPECT_TRUE(UnzipInto(deflated, dir / "out", DemoPassword));
    EXPECT_EQ(ReadTree(dir / "out"), Expected());
}

// The demo deflates its texts by default; --stored writes every member with method 0, and the
// tool extracts that archive just as unzip extracts the default one.
TEST_F(CliTest, ScriptStoresEveryMemberOnRequest) {
    if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip says what the archive holds";
    fs::path dir = temp_.file("stored");
    ASSERT_EQ(RunProcess({PythonPath, SourceDir + "/scripts/make-samples.py", "--out-dir",
                          dir.string(), "--stored"})
                  .status,
              0);
    const std::string stored = (dir / "demo.zip").string();
    EXPECT_EQ(FindLocalMember(ReadFile(demo_), "README.txt").method, 8u);
    EXPECT_EQ(FindLocalMember(ReadFile(stored), "README.txt").method, 0u);
    EXPECT_EQ(FindLocalMember(ReadFile(stored), "secret.txt").method, 0u);
    EXPECT_EQ(FindLocalMember(ReadFile(stored), "legacy/shrunk.txt").method, 0u);
    EXPECT_EQ(ArchiveNames(stored), ArchiveNames(demo_));
    ASSERT_EQ(Run({"-P", DemoPassword, "-d", (dir / "out").string(), stored}).status, 0);
    EXPECT_EQ(ReadTree(dir / "out"), Expected());
}

}  // namespace
