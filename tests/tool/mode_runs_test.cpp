// The runs named for what the tool's user asks (tool/query.h): ToolExtract into files, with
// or without the members' folders, ToolTest into nothing, ToolPipe into the sink it is given;
// each leaves the session's own sink as it found it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tool/query.h"
#include "tool/session.h"
#include "tool_run.h"

namespace zipex_test {
namespace {

struct Told {
    std::vector<std::string> done;  // the names of ZN_MEMBER_DONE, in order
};

uint16_t Record(void* self, const ToolNotice& notice) {
    Told& told = *static_cast<Told*>(self);
    if (notice.event == ZN_MEMBER_DONE) told.done.push_back(notice.member.name);
    return 0;
}

// Pipe gets no self pointer, so its data gather here at file scope and outlive a run; a test
// clears this before its own.
std::string piped;

bool Pipe(const uint8_t* bytes, uint32_t count) {
    piped.append(reinterpret_cast<const char*>(bytes), count);
    return true;
}

// Takes and drops all data; the test needs only its address, to compare with the session's sink
// after the run.
bool SessionSink(const uint8_t*, uint32_t) { return true; }

ArchiveBuilder TwoMembers() {
    ArchiveBuilder builder;
    builder.add(Stored("a.txt", "first"));
    builder.add(Stored("docs/b.txt", "second"));
    return builder;
}

TEST(ModeRuns, ExtractKeepsTheFoldersOrLeavesThemOut) {
    for (const bool keepFolders : {true, false}) {
        SCOPED_TRACE(keepFolders ? "folders kept" : "folders left out");
        // A fresh workspace for each turn, so that docs/b.txt from the first cannot show up in the
        // second's listing.
        Workspace ws;
        ws.write(TwoMembers());
        Told told;
        EXPECT_EQ(ToolExtract(TestSession(), ws.archive.c_str(), ws.out.c_str(), nullptr,
                              keepFolders, Record, &told),
                  ZS_OK);
        const std::vector<std::string> files =
            keepFolders ? std::vector<std::string>{"a.txt", "docs/b.txt"}
                        : std::vector<std::string>{"a.txt", "b.txt"};
        EXPECT_EQ(listFiles(ws.out), files);
        EXPECT_EQ(told.done.size(), 2u);
    }
}

TEST(ModeRuns, TestMakesNothingAndKeepsTheSessionsSink) {
    Workspace ws;
    ws.write(TwoMembers());
    // Not null, so that a run which merely cleared the sink would fail the comparison below.
    ToolSetOutputSink(TestSession(), SessionSink);
    Told told;
    {
        // ToolTest is given no destination; with the output folder as the current one, a member
        // written under its relative name would be listed below.
        CurrentFolder in(ws.out);
        ASSERT_TRUE(in.entered());
        EXPECT_EQ(ToolTest(TestSession(), ws.archive.c_str(), nullptr, Record, &told), ZS_OK);
    }
    EXPECT_EQ(TestSession().output.sink, SessionSink);
    // The session is shared by the whole test program: a sink left here would break the null check
    // in the pipe test.
    ToolSetOutputSink(TestSession(), nullptr);
    EXPECT_TRUE(listEntries(ws.out).empty());
    // The notice names the member with a backslash, though the archive stores docs/b.txt.
    EXPECT_EQ(told.done, (std::vector<std::string>{"a.txt", "docs\\b.txt"}));
}

TEST(ModeRuns, PipeHandsTheDataToItsSink) {
    Workspace ws;
    ws.write(TwoMembers());
    piped.clear();
    Told told;
    {
        CurrentFolder in(ws.out);
        ASSERT_TRUE(in.entered());
        EXPECT_EQ(ToolPipe(TestSession(), ws.archive.c_str(), nullptr, Pipe, Record, &told), ZS_OK);
    }
    EXPECT_EQ(TestSession().output.sink, nullptr);
    // Joined in archive order with nothing between: 5 bytes, then 6.
    EXPECT_EQ(piped, "firstsecond");
    EXPECT_TRUE(listEntries(ws.out).empty());
    EXPECT_EQ(told.done.size(), 2u);
}

}  // namespace
}  // namespace zipex_test
