// The memory the workers' dictionaries take: one budget for the run, not one per worker. xz
// members whose dictionaries take most of the budget are decoded one after another whatever
// the number of workers, every member comes out, and a member asking for more than the whole
// budget is refused as one process refuses it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.h"
#include "fixtures.h"
#include "library_codecs.h"
#include "process.h"

using namespace zipex_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif

constexpr uint16_t MethodXz = 95;
constexpr uint32_t MiB = 1u << 20;
// Each member's dictionary takes three quarters of the budget (256 MiB): two never fit at once.
constexpr uint32_t Dictionary = 192 * MiB;
constexpr uint32_t MemberSize = 64 * MiB;
constexpr int Members = 8;
constexpr int Workers = 6;

// A process's proportional share of the memory it has resident, in bytes: pages it shares with
// its parent (all it inherits by the fork) count once over the processes, not once in each.
uint64_t ProportionalSet(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; rollup >> key;) {
        uint64_t kib = 0;
        if (key == "Pss:" && rollup >> kib) return kib * 1024;
        rollup.ignore(1 << 10, '\n');
    }
    return 0;  // ended meanwhile
}

std::vector<pid_t> Children(pid_t parent) {
    std::istringstream list(ReadFile("/proc/" + std::to_string(parent) + "/task/" +
                                     std::to_string(parent) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) children.push_back(child);
    return children;
}

struct MeasuredRun {
    ProcessResult run;
    uint64_t peak = 0;  // the most the tool and its workers had resident together, as sampled
};

// Samples the tool's memory and its workers' until it ends. A sample can miss a peak, never
// make one up: the bound the test checks can only hold more easily than the truth.
MeasuredRun RunMeasured(const std::vector<std::string>& args) {
    MeasuredRun measured;
    RunningProcess tool(args, {});
    EXPECT_TRUE(tool.Started());
    while (tool.Started() && tool.Running()) {
        uint64_t sum = ProportionalSet(tool.Pid());
        for (const pid_t worker : Children(tool.Pid())) sum += ProportionalSet(worker);
        measured.peak = std::max(measured.peak, sum);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    measured.run = tool.Finish();
    return measured;
}

class MemoryBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/proc/self/smaps_rollup", R_OK) != 0) GTEST_SKIP() << "no smaps_rollup";
        // Zeros, so that each member's data are a few KB however large its dictionary.
        const std::vector<uint8_t> content(MemberSize, 0);
        const std::vector<uint8_t> xz = XzCompressAskingFor(content, Dictionary);
        ArchiveBuilder builder;
        for (int i = 0; i < Members; ++i) {
            MemberSpec member;
            member.name = "large" + std::to_string(i) + ".bin";
            member.method = MethodXz;
            member.rawCompressed = xz;
            member.crc = crc32OfZeros(MemberSize);
            member.uncompressedSize = MemberSize;
            builder.add(member);
        }
        // More than the whole budget: refused, by one process as by several.
        MemberSpec tooLarge;
        tooLarge.name = "toolarge.bin";
        tooLarge.method = MethodXz;
        tooLarge.data = std::vector<uint8_t>(1000, 0);
        tooLarge.rawCompressed = XzCompressAskingFor(tooLarge.data, 512 * MiB);
        builder.add(tooLarge);
        archive_ = temp_.file("dictionaries.zip");
        writeArchive(archive_, builder.build());
    }

    MeasuredRun Extract(int workers) {
        const std::string out = temp_.file("out" + std::to_string(workers));
        return RunMeasured({ToolPath, "--threads", std::to_string(workers), "-d", out, archive_});
    }

    TempDir temp_;
    std::string archive_;
};

TEST_F(MemoryBudgetTest, WorkersTogetherTakeOneProcesssDictionaryMemory) {
    const MeasuredRun one = Extract(1);
    const MeasuredRun several = Extract(Workers);
    EXPECT_EQ(several.run.status, one.run.status);
    EXPECT_EQ(several.run.out, one.run.out);
    EXPECT_EQ(several.run.err, one.run.err);
    for (int i = 0; i < Members; ++i) {
        const std::string name = "large" + std::to_string(i) + ".bin";
        SCOPED_TRACE(name);
        EXPECT_TRUE(Contains(several.run.out, "extracted       " + name + "\n")) << several.run.out;
        EXPECT_EQ(fs::file_size(temp_.file("out" + std::to_string(Workers) + "/" + name)),
                  MemberSize);
    }
    EXPECT_TRUE(Contains(several.run.out, "bad data        toolarge.bin  (the data need more "
                                          "memory than zipex allows)\n"))
        << several.run.out;
    EXPECT_FALSE(fs::exists(temp_.file("out" + std::to_string(Workers) + "/toolarge.bin")));
    // A sanitizer keeps freed memory resident for a while: its figures are not the tool's.
    if (SanitizedBuild) return;
    // Each dictionary holds as much as its member's data (the rest of it is never touched), so
    // that workers decoding at once would have Workers times that resident. With one budget
    // they hold about what one process holds, and a few MiB each of their own.
    EXPECT_LT(several.peak, one.peak + Workers * 8 * uint64_t{MiB})
        << "one worker " << one.peak / MiB << " MiB";
    EXPECT_LT(several.peak, uint64_t{Workers} * MemberSize / 2);
}

}  // namespace
