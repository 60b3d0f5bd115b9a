// The host stopping the run at each kind of report, failures that stop the run (a write that
// fails, memory that runs out), and what stays on disk and in memory afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "base/alloc.h"
#include "base/context.h"
#include "harness.h"

using namespace zipex_test;

namespace {

MemberSpec Hidden(const std::string& name) {
    MemberSpec m = Stored(name, "hidden");
    m.externalAttributes = kDosHidden;
    return m;
}

struct StopCase {
    const char* title;
    std::vector<MemberSpec> members;
    Report stopAt;        // the report the host answers with 0xFFFF (its first occurrence)
    Reports expected;     // every report of the call
    std::vector<std::string> files;
};

std::string Content(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

std::vector<StopCase> StopCases() {
    MemberSpec bad = Stored("bad.txt", "bad");
    bad.crc = 1;
    MemberSpec locked = Stored("locked.txt", "locked");
    locked.password = "pw";
    const std::string big = Content(100000);
    return {
        {"final progress report", {Stored("a.txt", "aaaa"), Stored("b.txt", "b")}, {0, 4},
         Concat({Done(4)}), {}},
        {"member done", {Stored("a.txt", "aaaa"), Stored("b.txt", "b")}, {ZN_MEMBER_DONE, -1},
         Done(4), {"a.txt"}},
        {"first progress report of a large member",
         {Stored("big.bin", big), Stored("b.txt", "b")}, {100000 - 32768, 100000},
         {{100000 - 32768, 100000}, {0, 100000}, {ZN_MEMBER_DONE, -1}}, {}},
        {"skipped", {Hidden("h.txt"), Stored("b.txt", "b")}, {ZN_SKIPPED, -1}, Event(ZN_SKIPPED),
         {}},
        {"bad data", {bad, Stored("b.txt", "b")}, {ZN_BAD_DATA, -1}, BadData(3), {}},
        {"bad password", {locked, Stored("b.txt", "b")}, {ZN_BAD_PASSWORD, -1},
         Event(ZN_BAD_PASSWORD), {}},
        {"folder's report", {Folder("f/"), Stored("b.txt", "b")}, {0, 0}, {{0, 0}}, {"f/"}},
        {"folder done", {Folder("f/"), Stored("b.txt", "b")}, {ZN_MEMBER_DONE, -1},
         FolderDone(0), {"f/"}},
    };
}

class HostStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(HostStops, AtEachKindOfReport) {
    const StopCase& c = GetParam();
    Workspace ws;
    ArchiveBuilder b;
    for (const MemberSpec& m : c.members) b.add(m);
    ws.write(b);
    bool stopped = false;
    ws.recorder.stopAt = [&](const Report& r, size_t) {
        if (stopped || !(r == c.stopAt)) return false;
        stopped = true;
        return true;
    };
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, "wrong"), ZR_ABORTED);
    EXPECT_EQ(ws.recorder.reports, c.expected);
    EXPECT_EQ(listEntries(ws.out), c.files);
    EXPECT_TRUE(WritableNow(ws.archive));
}

INSTANTIATE_TEST_SUITE_P(Stop, HostStops, ::testing::ValuesIn(StopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return CaseName(info.param.title); });

#ifndef _WIN32
// A member whose output cannot be written: the process's file size limit lets the first block
// of 4096 bytes through and cuts the second short, as a full disk would.
class WriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
        ArchiveBuilder b;
        b.add(Stored("full.bin", Content(10000))).add(Stored("after.txt", "after"));
        ws.write(b);
    }

    uint16_t ExtractWithFileSizeLimit() {
        struct rlimit previous;
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        struct rlimit limited = previous;
        limited.rlim_cur = 5000;
        void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        uint16_t result = ws.extract();
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
        signal(SIGXFSZ, previousHandler);
        return result;
    }

    Workspace ws;
};

TEST_F(WriteFailure, DeletesTheOutputAndStopsTheRun) {
    EXPECT_EQ(ExtractWithFileSizeLimit(), ZR_WRITE_FAILED);
    EXPECT_EQ(ws.recorder.reports, Done(10000));
    EXPECT_TRUE(listEntries(ws.out).empty());
}

TEST_F(WriteFailure, StopAtItsMemberDoneReportGivesAborted) {
    ws.recorder.stopAt = [](const Report& r, size_t) { return r.value1 == ZN_MEMBER_DONE; };
    EXPECT_EQ(ExtractWithFileSizeLimit(), ZR_ABORTED);
    EXPECT_EQ(ws.recorder.reports, Done(10000));
    EXPECT_TRUE(listEntries(ws.out).empty());
}
#endif

// Every allocation of a call made to fail in turn: the call reports ZR_NO_MEMORY, nothing stays
// allocated or open, and the next allocation count lets the call through.
TEST(OutOfMemory, AtEachAllocation) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Folder("docs/")).add(Stored("docs/a.txt", "a")).add(Stored("b.txt", "bb"));
    ws.write(b);

    MemResetCounts();
    long baseline = MemLiveBlocks();
    ASSERT_EQ(ws.extract(), ZR_OK);
    long allocations = MemAllocCount();
    ASSERT_GT(allocations, 3);  // the scan record, one entry per member, the loop's buffers
    EXPECT_EQ(MemLiveBlocks(), baseline);

    for (long n = 1; n <= allocations; ++n) {
        Workspace attempt;
        attempt.write(b);
        MemFailAt(n);
        uint16_t result = attempt.extract(ZIPEX_KEEP_FOLDERS, "secret password");
        MemResetCounts();
        // The password does not stay behind in the library, whichever allocation failed.
        EXPECT_EQ(std::string(zipContext.password), "") << "allocation " << n;
        EXPECT_EQ(result, ZR_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(MemLiveBlocks(), baseline) << "allocation " << n;
        EXPECT_TRUE(WritableNow(attempt.archive)) << "allocation " << n;
        // The scan and the loop's buffers come before any member: nothing is written.
        EXPECT_TRUE(listEntries(attempt.out).empty()) << "allocation " << n;
        EXPECT_TRUE(attempt.recorder.reports.empty()) << "allocation " << n;
    }
}

}  // namespace
