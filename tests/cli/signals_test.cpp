// The tool stopped by a signal: Ctrl-C, Ctrl-\, kill and a closed terminal stop the run in
// the middle of a large member, or at a question, leaving neither a partial file nor a
// temporary one and an existing file as it was; a file-size limit is an ordinary failed write.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"

namespace {

constexpr int ZrWriteFailed = 13;
constexpr int ZrAborted = 17;

// The large member: a piece of text repeated. Written at the speed of the page cache it takes
// some tenths of a second, which leaves the test ample time to catch it in the middle.
constexpr size_t PieceSize = 1u << 20;
constexpr size_t Pieces = 512;
constexpr uintmax_t BigSize = uintmax_t{PieceSize} * Pieces;
constexpr const char* BigName = "big.bin";
constexpr const char* UserContent = "the user's own big.bin\n";

// Numbered lines, so that the member is no run of one byte.
std::vector<uint8_t> Piece() {
    std::string text;
    for (unsigned line = 0; text.size() < PieceSize; ++line) {
        text += "line " + std::to_string(line % 1000) + " of the large member\n";
    }
    text.resize(PieceSize);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Every regular file below dir and its size.
std::map<std::string, uintmax_t> Sizes(const fs::path& dir) {
    std::map<std::string, uintmax_t> sizes;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored)) continue;
        const uintmax_t size = it->file_size(ignored);
        if (!ignored) sizes[fs::relative(it->path(), dir).generic_string()] = size;
    }
    return sizes;
}

std::string Names(const std::map<std::string, uintmax_t>& sizes) {
    std::string names;
    for (const auto& entry : sizes) names += " " + entry.first;
    return names.empty() ? " (none)" : names;
}

uintmax_t TotalSize(const std::map<std::string, uintmax_t>& sizes) {
    uintmax_t total = 0;
    for (const auto& entry : sizes) total += entry.second;
    return total;
}

class SignalTest : public ::testing::Test {
protected:
    // One archive of one large deflated member for every case: about 4 MB on disk.
    static void SetUpTestSuite() {
        archiveDir_ = new TempDir();
        zipex_test::ArchiveBuilder builder;
        builder.add(zipex_test::repeatedMember(BigName, Piece(), Pieces));
        archive_ = archiveDir_->file("big.zip");
        zipex_test::writeArchive(archive_, builder.build());
    }

    static void TearDownTestSuite() {
        delete archiveDir_;
        archiveDir_ = nullptr;
    }

    std::string Dir(const std::string& name) const { return temp_.file(name); }

    static TempDir* archiveDir_;
    static std::string archive_;
    TempDir temp_;
};

TempDir* SignalTest::archiveDir_ = nullptr;
std::string SignalTest::archive_;

// How a case ends the run: a signal sent in the middle of the member, or a file-size limit.
struct StopCase {
    const char* label;
    int signal;           // sent once the member is being written; 0: none
    bool existing;        // a file of the member's name is there before
    bool ignoredAtStart;  // the tool starts with the signal ignored, as under nohup
    long fileSizeLimit;   // RLIMIT_FSIZE in bytes; 0: none
    int status;
};

constexpr long SizeLimit = 8L << 20;

const StopCase StopCases[] = {
    {"SIGINT", SIGINT, false, false, 0, ZrAborted},
    {"SIGINT over a file", SIGINT, true, false, 0, ZrAborted},
    {"SIGTERM", SIGTERM, false, false, 0, ZrAborted},
    {"SIGTERM over a file", SIGTERM, true, false, 0, ZrAborted},
    {"SIGHUP", SIGHUP, false, false, 0, ZrAborted},
    {"SIGHUP over a file", SIGHUP, true, false, 0, ZrAborted},
    {"SIGQUIT", SIGQUIT, false, false, 0, ZrAborted},
    {"SIGQUIT over a file", SIGQUIT, true, false, 0, ZrAborted},
    {"file-size limit", 0, false, false, SizeLimit, ZrWriteFailed},
    {"file-size limit over a file", 0, true, false, SizeLimit, ZrWriteFailed},
    // nohup's SIGHUP stays ignored: the run goes on to the end.
    {"SIGHUP under nohup", SIGHUP, false, true, 0, 0},
};

// Waits until the member's bytes (in its own file or a temporary one) have reached a MiB, then
// stops the tool with SIGSTOP, so that the signal is known to arrive in the middle of the
// member; false when the tool ended or wrote the whole member first.
bool StopInTheMiddle(RunningProcess* tool, const fs::path& out, uintmax_t before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tool->Running() && std::chrono::steady_clock::now() < deadline) {
        if (TotalSize(Sizes(out)) >= before + PieceSize) {
            tool->Signal(SIGSTOP);
            return TotalSize(Sizes(out)) < before + BigSize && tool->Running();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

TEST_F(SignalTest, StopsInTheMiddleOfAMemberLeavingNothingBehind) {
    int index = 0;
    for (const StopCase& c : StopCases) {
        SCOPED_TRACE(c.label);
        const fs::path out = Dir("out" + std::to_string(index++));
        fs::create_directories(out);
        if (c.existing) WriteFile(out / BigName, UserContent);
        const uintmax_t before = TotalSize(Sizes(out));

        ChildSetup setup;
        setup.fileSizeLimit = c.fileSizeLimit;
        setup.ignoredSignal = c.ignoredAtStart ? c.signal : 0;
        RunningProcess tool({ToolPath, "-o", "-d", out.string(), archive_}, setup);
        ASSERT_TRUE(tool.Started());
        if (c.signal != 0) {
            ASSERT_TRUE(StopInTheMiddle(&tool, out, before))
                << "the member was not caught in the middle:" << Names(Sizes(out));
            tool.Signal(c.signal);
            tool.Signal(SIGCONT);
        }
        const ProcessResult run = tool.Finish();
        EXPECT_EQ(run.status, c.status) << run.out << run.err;

        const std::map<std::string, uintmax_t> left = Sizes(out);
        if (c.status == 0) {
            EXPECT_EQ(left, (std::map<std::string, uintmax_t>{{BigName, BigSize}}))
                << Names(left);
            continue;
        }
        if (c.existing) {
            EXPECT_EQ(left.size(), 1u) << "left:" << Names(left);
            EXPECT_EQ(ReadFile(out / BigName), UserContent);
        } else {
            EXPECT_TRUE(left.empty()) << "left:" << Names(left);
        }
        if (c.fileSizeLimit > 0) {
            EXPECT_NE(run.out.find("(cannot write: File too large)"), std::string::npos)
                << run.out;
        }
    }
}

// The same signals while the tool waits at a question on the terminal: the password prompt
// (echo off) and the question about an existing file. The question returns, the terminal
// echoes again, result 17, and nothing is written.
TEST_F(SignalTest, StopsAtAQuestion) {
    zipex_test::MemberSpec secret;
    secret.name = "secret.txt";
    secret.data = zipex_test::bytesOf("secret\n");
    secret.method = 8;
    secret.password = "open-sesame";
    zipex_test::ArchiveBuilder encrypted;
    encrypted.add(secret);
    const std::string secretArchive = Dir("secret.zip");
    zipex_test::writeArchive(secretArchive, encrypted.build());

    zipex_test::MemberSpec plain;
    plain.name = "a.txt";
    plain.data = zipex_test::bytesOf("archive a\n");
    zipex_test::ArchiveBuilder plainBuilder;
    plainBuilder.add(plain);
    const std::string plainArchive = Dir("plain.zip");
    zipex_test::writeArchive(plainArchive, plainBuilder.build());

    struct Question {
        const char* label;
        std::string archive;
        const char* prompt;
        const char* existing;  // the file the question is about; null: none
    };
    const Question questions[] = {
        {"password", secretArchive, "secret.txt password: ", nullptr},
        {"replace", plainArchive, "[r]ename: ", "a.txt"},
    };
    int index = 0;
    for (const Question& question : questions) {
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(question.label) + " " + strsignal(number));
            const fs::path out = Dir("q" + std::to_string(index++));
            fs::create_directories(out);
            if (question.existing != nullptr) WriteFile(out / question.existing, UserContent);
            TerminalResult run = RunOnTerminal({ToolPath, "-d", out.string(), question.archive},
                                               "", {{question.prompt, "", number}});
            ASSERT_TRUE(run.stepsDone) << run.output;
            EXPECT_EQ(run.status, ZrAborted) << run.output;
            EXPECT_TRUE(run.echoAtEnd);
            const std::map<std::string, uintmax_t> left = Sizes(out);
            if (question.existing != nullptr) {
                EXPECT_EQ(left.size(), 1u) << "left:" << Names(left);
                EXPECT_EQ(ReadFile(out / question.existing), UserContent);
            } else {
                EXPECT_TRUE(left.empty()) << "left:" << Names(left);
            }
        }
    }
}

}  // namespace
