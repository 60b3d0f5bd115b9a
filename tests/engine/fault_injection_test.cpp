// Faults injected into runs over an archive of every method and an encrypted member: each
// allocation of the engine failed in turn, a write that fails at chosen points of each
// decoder's output (as a full disk would), and an archive that shrinks between the directory
// scan and the members' data. Whatever fails, the run ends with its status, nothing stays
// allocated or open, and no file of a failed member is left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "harness.h"
#include "lcg.h"
#include "legacy_methods.h"
#include "sample_contents.h"
#include "size_limit.h"

using namespace zipex_test;

namespace {

const char kPassword[] = "fault";

// A member of data for each method and variant, and the same data deflated and encrypted.
std::vector<MemberSpec> EveryMethod(const std::vector<uint8_t>& data) {
    std::vector<MemberSpec> members;
    MemberSpec stored;
    stored.name = "stored";
    stored.data = data;
    members.push_back(stored);
    MemberSpec deflated = stored;
    deflated.name = "deflated";
    deflated.method = 8;
    members.push_back(deflated);
    for (const LegacyMethod& m : Methods()) members.push_back(Encoded(m, CaseName(m.title), data));
    MemberSpec encrypted = Encrypted(deflated, kPassword);
    encrypted.name = "encrypted";
    members.push_back(encrypted);
    return members;
}

// Each allocation failed in turn: the run stops with ZR_NO_MEMORY, nothing stays allocated, the
// archive is free again, and every file left is a member that was done before the failure,
// whole.
TEST(FaultInjection, EachAllocationFailedInTurn) {
    const std::vector<uint8_t> data = sampleContent("text");
    const std::vector<MemberSpec> members = EveryMethod(data);
    ArchiveBuilder b;
    for (const MemberSpec& m : members) b.add(m);

    Workspace ws;
    ws.write(b);
    MemResetCounts();
    const long baseline = MemLiveBlocks();
    ASSERT_EQ(ws.extract(0, kPassword), ZR_OK);
    ASSERT_EQ(listFiles(ws.out).size(), members.size());
    const long allocations = MemAllocCount();
    ASSERT_GT(allocations, static_cast<long>(members.size()));

    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        Workspace attempt;
        attempt.write(b);
        MemFailAt(n);
        const uint16_t result = attempt.extract(0, kPassword);
        MemResetCounts();
        EXPECT_EQ(result, ZR_NO_MEMORY);
        EXPECT_EQ(MemLiveBlocks(), baseline);
        EXPECT_TRUE(WritableNow(attempt.archive));
        for (const std::string& name : listFiles(attempt.out)) {
            EXPECT_TRUE(readFile(joinPath(attempt.out, name)) == data) << name;
        }
        if (!attempt.recorder.reports.empty()) {
            EXPECT_EQ(attempt.recorder.reports.back(), (Report{ZN_MEMBER_DONE, -1}));
            // Two reports per member done, and the failed member's final report and its own.
            EXPECT_EQ(listFiles(attempt.out).size() * 2 + 2, attempt.recorder.reports.size());
        }
    }
}

#ifndef _WIN32
// ---------------------------------------------------------------------------------------------
// A write that fails: the process's file size limit stops the member's output at a chosen byte.
// The member is the first of its archive, a small one follows it.

struct WritePoint {
    const char* title;
    uint64_t limit;  // bytes any file may hold
};

// The member has 200000 bytes: full windows gather and are written at the progress reports,
// every 32767 bytes, and the rest at the final flush.
const WritePoint kWritePoints[] = {
    {"inside the first window", 1000},
    {"at a window boundary", 4096},
    {"inside the member, after writes that succeeded", 100000},
    {"at the last flush", 199999},
};

struct WriteRun {
    uint16_t result;
    size_t reports;
    Report last;
    size_t files;
    long liveBlocks;
};

WriteRun Decode(const std::vector<int64_t>& numbers) {
    if (numbers.size() != 6) return WriteRun{0xFFFF, 0, {0, 0}, 0, -1};
    return WriteRun{static_cast<uint16_t>(numbers[0]), static_cast<size_t>(numbers[1]),
                    Report{static_cast<int32_t>(numbers[2]), static_cast<int32_t>(numbers[3])},
                    static_cast<size_t>(numbers[4]), static_cast<long>(numbers[5])};
}

// Runs the extraction in a child under the limit and hands back what the host saw.
WriteRun ExtractUnderLimit(Workspace& ws, uint64_t limit) {
    const auto numbers = RunWithFileSizeLimit(limit, [&] {
        MemResetCounts();
        const long baseline = MemLiveBlocks();
        const uint16_t result = ws.extract(0, kPassword);
        const Report last = ws.recorder.reports.empty() ? Report{0, 0}
                                                        : ws.recorder.reports.back();
        return std::vector<int64_t>{result, static_cast<int64_t>(ws.recorder.reports.size()),
                                    last.value1, last.value2,
                                    static_cast<int64_t>(listEntries(ws.out).size()),
                                    MemLiveBlocks() - baseline};
    });
    return numbers ? Decode(*numbers) : WriteRun{0xFFFF, 0, {0, 0}, 0, -1};
}

TEST(FaultInjection, WriteFailureAtChosenPointsOfEveryDecoder) {
    const std::vector<uint8_t> data = sampleContent("over-64k");
    ASSERT_EQ(data.size(), 200000u);
    for (const MemberSpec& member : EveryMethod(data)) {
        ArchiveBuilder b;
        b.add(member).add(Stored("later.txt", "later"));
        for (const WritePoint& point : kWritePoints) {
            SCOPED_TRACE(member.name + ", " + point.title);
            Workspace ws;
            ws.write(b);
            const WriteRun run = ExtractUnderLimit(ws, point.limit);
            EXPECT_EQ(run.result, ZR_WRITE_FAILED);
            EXPECT_GE(run.reports, 2u);
            EXPECT_EQ(run.last, (Report{ZN_MEMBER_DONE, -1}));
            EXPECT_EQ(run.files, 0u) << "the failed member's file stays, or the run went on";
            EXPECT_EQ(run.liveBlocks, 0);
        }
        // The limit itself is no fault: one that holds the member lets the run through.
        Workspace ws;
        ws.write(b);
        const WriteRun whole = ExtractUnderLimit(ws, data.size());
        EXPECT_EQ(whole.result, ZR_OK) << member.name;
        EXPECT_EQ(whole.files, 2u) << member.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The archive shrinks under the reader. The first member is large and stored, so that the file
// layer's read-ahead has moved past the second member's records when the host cuts the archive,
// at its first progress report, at a point of the second member.

std::vector<uint8_t> Noise(size_t size) {
    std::vector<uint8_t> bytes(size);
    Lcg lcg{7};
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(lcg.next());
    return bytes;
}

struct CutPoint {
    const char* title;
    size_t (*at)(const MemberLayout& second);
};

const CutPoint kCutPoints[] = {
    {"before the second member's local header",
     [](const MemberLayout& m) { return m.localHeader; }},
    {"inside its local header", [](const MemberLayout& m) { return m.localHeader + 10; }},
    {"inside its data", [](const MemberLayout& m) { return m.data + m.dataSize / 2; }},
    {"before its last byte", [](const MemberLayout& m) { return m.data + m.dataSize - 1; }},
};

TEST(FaultInjection, ArchiveThatShrinksBetweenTheScanAndTheData) {
    MemberSpec first;
    first.name = "first.bin";
    first.data = Noise(300000);
    for (const MemberSpec& member : EveryMethod(sampleContent("text"))) {
        ArchiveBuilder b;
        b.add(first).add(member);
        ArchiveLayout layout;
        const std::vector<uint8_t> bytes = b.build(&layout);
        for (const CutPoint& cut : kCutPoints) {
            SCOPED_TRACE(member.name + ", " + cut.title);
            Workspace ws;
            ws.write(bytes);
            const off_t size = static_cast<off_t>(cut.at(layout.members[1]));
            bool cutDone = false;
            ws.recorder.stopAt = [&](const Report&, size_t) {
                if (!cutDone) cutDone = truncate(ws.archive.c_str(), size) == 0;
                return false;
            };
            MemResetCounts();
            const long baseline = MemLiveBlocks();
            EXPECT_EQ(ws.extract(0, kPassword), ZR_READ_FAILED);
            EXPECT_TRUE(cutDone);
            EXPECT_EQ(MemLiveBlocks(), baseline);
            EXPECT_TRUE(WritableNow(ws.archive));
            EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"first.bin"});
            EXPECT_EQ(ws.recorder.reports.back(), (Report{ZN_MEMBER_DONE, -1}));
        }
    }
}
#endif

}  // namespace
