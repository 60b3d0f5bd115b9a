// A folder of the destination swapped for a link while the tool runs: the members after the
// swap are skipped with their reason, however long ago their folder was checked, and nothing
// is written through the link, with one worker and with four.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"

namespace {

// The large members, zeros: long enough to be caught in the middle, small in the archive. Two
// for each of four workers, which take the large members first, so that the members after
// them wait for the swap.
constexpr size_t PieceSize = 1u << 20;
constexpr size_t Pieces = 32;
constexpr int LargeMembers = 8;
constexpr int LaterMembers = 300;
constexpr const char* LinkReason = "  (a symbolic link is in the way)";

std::string LaterName(int index) {
    char name[16];
    snprintf(name, sizeof name, "d/m%03d.txt", index);
    return name;
}

std::string LargeName(int index) { return "big" + std::to_string(index) + ".bin"; }

std::string ContentOf(const std::string& name) { return "content of " + name + "\n"; }

zipex_test::MemberSpec Small(const std::string& name) {
    zipex_test::MemberSpec member;
    member.name = name;
    const std::string content = ContentOf(name);
    member.data = std::vector<uint8_t>(content.begin(), content.end());
    return member;
}

// The tool's process and its workers.
std::vector<pid_t> ProcessesOf(pid_t parent) {
    std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                       "/children");
    std::vector<pid_t> processes = {parent};
    for (pid_t child = 0; list >> child;) processes.push_back(child);
    return processes;
}

void SignalAll(const std::vector<pid_t>& processes, int number) {
    for (pid_t pid : processes) kill(pid, number);
}

std::string LineOf(const std::string& out, const std::string& name) {
    for (const char* verb : {"extracted       ", "skipped         "}) {
        const size_t at = out.find(verb + name);
        if (at != std::string::npos) return out.substr(at, out.find('\n', at) - at);
    }
    return "";
}

class LinkSwapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        archiveDir_ = new TempDir();
        zipex_test::ArchiveBuilder builder;
        builder.add(Small("d/a.txt"));
        zipex_test::MemberSpec big =
            zipex_test::repeatedMember("", std::vector<uint8_t>(PieceSize, 0), Pieces);
        for (int i = 0; i < LargeMembers; ++i) {
            big.name = LargeName(i);
            builder.add(big);
        }
        for (int i = 0; i < LaterMembers; ++i) builder.add(Small(LaterName(i)));
        archive_ = archiveDir_->file("swap.zip");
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

TempDir* LinkSwapTest::archiveDir_ = nullptr;
std::string LinkSwapTest::archive_;

// Waits until each worker has a large member in hand and, with one worker, d/a.txt is in
// place, so that d was made and checked (workers take the largest members first, d/a.txt
// last); false when the tool ended first.
bool WaitForTheLargeMembers(RunningProcess* tool, const fs::path& dest, int workers) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tool->Running() && std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const bool first = workers > 1 ||
                           fs::file_size(dest / "d" / "a.txt", error) == ContentOf("d/a.txt").size();
        int large = 0;
        for (int i = 0; first && i < LargeMembers; ++i) {
            large += fs::file_size(dest / LargeName(i), error) >= PieceSize && !error;
        }
        if (first && large >= workers) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

TEST_F(LinkSwapTest, MembersAfterTheSwapAreSkippedAndNothingIsWrittenOutside) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        const fs::path root = Dir(std::string("run") + threads);
        const fs::path dest = root / "dest";
        const fs::path outside = root / "outside";
        fs::create_directories(outside);
        // Workers may come to d only after the swap: it is there before, as a folder of the
        // user's that the run checks like one it made.
        const bool workers = std::string(threads) != "1";
        if (workers) fs::create_directories(dest / "d");
        RunningProcess tool({ToolPath, "--threads", threads, "-d", dest.string(), archive_}, {});
        ASSERT_TRUE(tool.Started());
        ASSERT_TRUE(WaitForTheLargeMembers(&tool, dest, std::stoi(threads)))
            << "the large members were not caught";
        // Stopped while the folder is swapped, so that no member falls between the two steps.
        const std::vector<pid_t> processes = ProcessesOf(tool.Pid());
        SignalAll(processes, SIGSTOP);
        fs::rename(dest / "d", dest / "d.real");
        fs::create_directory_symlink(outside, dest / "d");
        SignalAll(processes, SIGCONT);
        const ProcessResult run = tool.Finish();

        EXPECT_TRUE(fs::is_empty(outside)) << run.out;
        // The result of a run with skipped members, as for a link that was there before.
        EXPECT_EQ(run.status, 19) << run.out << run.err;
        if (!workers) {
            EXPECT_EQ(LineOf(run.out, "d/a.txt"), "extracted       d/a.txt") << run.out;
            EXPECT_EQ(ReadFile(dest / "d.real" / "a.txt"), ContentOf("d/a.txt"));
        }
        std::vector<std::string> names = {"d/a.txt"};
        for (int i = 0; i < LaterMembers; ++i) names.push_back(LaterName(i));
        int skipped = 0;
        for (const std::string& name : names) {
            const std::string line = LineOf(run.out, name);
            if (line == "skipped         " + name + LinkReason) {
                ++skipped;
                EXPECT_FALSE(fs::exists(dest / "d.real" / name.substr(2))) << name;
                continue;
            }
            // Extracted before the swap, into the folder that was real then.
            ASSERT_EQ(line, "extracted       " + name) << run.out;
            EXPECT_EQ(ReadFile(dest / "d.real" / name.substr(2)), ContentOf(name));
        }
        if (!workers) {
            EXPECT_EQ(skipped, LaterMembers);
        }
        EXPECT_GT(skipped, 0);
    }
}

}  // namespace
