// The member-order query (tool/query.h, ToolSetMemberOrder): the loop extracts the members the
// query names, in the order it names them, and tells it each one's share of the call's result.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "harness.h"
#include "tool/query.h"
#include "tool_run.h"

using namespace zipex_test;

namespace {

std::vector<uint32_t> handOut;  // the members to name, in order
std::vector<std::pair<int64_t, ZipStatus>> asked;

bool NextFromList(void* /*self*/, int64_t previous, ZipStatus previousOutcome, uint32_t* next) {
    asked.emplace_back(previous, previousOutcome);
    const size_t step = asked.size() - 1;
    if (step >= handOut.size()) return false;
    *next = handOut[step];
    return true;
}

class MemberOrder : public ::testing::Test {
protected:
    void SetUp() override {
        asked.clear();
        ToolSetMemberOrder(TestSession(), NextFromList, nullptr);
    }
    void TearDown() override { ToolSetMemberOrder(TestSession(), nullptr, nullptr); }
};

// a.txt, bad.txt (a CRC-32 that does not match), c.txt, d.txt.
void WriteFour(const Workspace& ws) {
    MemberSpec bad = Stored("bad.txt", "bad");
    bad.crc = 0x12345678;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "aa")).add(bad).add(Stored("c.txt", "ccc")).add(Stored("d.txt", "dddd"));
    ws.write(b);
}

TEST_F(MemberOrder, TheQuerysMembersInItsOrderWithEachOnesOutcome) {
    Workspace ws;
    WriteFour(ws);
    handOut = {3, 1, 0};
    // The bad member is not the last one extracted, but the latest with a problem.
    EXPECT_EQ(ws.extract(), ZR_BAD_DATA);
    EXPECT_EQ(ws.recorder.reports, Concat({Done(4), BadData(3), Done(2)}));
    const std::vector<std::pair<int64_t, ZipStatus>> expected = {
        {-1, ZS_OK}, {3, ZS_OK}, {1, ZS_BAD_DATA}, {0, ZS_OK}};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "d.txt")), "dddd");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "a.txt")), "aa");
    EXPECT_FALSE(fileExists(joinPath(ws.out, "c.txt")));
    EXPECT_FALSE(fileExists(joinPath(ws.out, "bad.txt")));
}

TEST_F(MemberOrder, NothingNamedNothingExtracted) {
    Workspace ws;
    WriteFour(ws);
    handOut = {};
    EXPECT_EQ(ws.extract(), ZR_OK);
    EXPECT_TRUE(ws.recorder.reports.empty());
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(fileExists(joinPath(ws.out, "a.txt")));
}

// Indices count the selected members only, as a listing hands them over.
TEST_F(MemberOrder, IndicesCountTheSelectedMembers) {
    Workspace ws;
    WriteFour(ws);
    ToolSetMemberFilter(
        TestSession(), [](void*, const char* name) { return name[0] != 'a'; }, nullptr);
    handOut = {2, 0};
    EXPECT_EQ(ws.extract(), ZR_BAD_DATA);
    ToolSetMemberFilter(TestSession(), nullptr, nullptr);
    EXPECT_EQ(ws.recorder.reports, Concat({Done(4), BadData(3)}));
    EXPECT_EQ(readTextFile(joinPath(ws.out, "d.txt")), "dddd");
    EXPECT_FALSE(fileExists(joinPath(ws.out, "a.txt")));
}

}  // namespace
