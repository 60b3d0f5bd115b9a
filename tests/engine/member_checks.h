// Checks that the decoders' end-to-end tests share: a member followed by a plain member
// "after.txt", extracted flat, and what the host must see of it.
#ifndef ZIPEX_TESTS_ENGINE_MEMBER_CHECKS_H
#define ZIPEX_TESTS_ENGINE_MEMBER_CHECKS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/outcome.h"
#include "harness.h"

namespace zipex_test {

// Writes member and after.txt into ws's archive.
inline void WriteWithNext(Workspace& ws, const MemberSpec& member) {
    ArchiveBuilder builder;
    builder.add(member).add(Stored("after.txt", "after"));
    ws.write(builder);
}

// The member decodes to its content, and the next member extracts too.
inline void ExpectExtracted(Workspace& ws, const MemberSpec& member, uint32_t size) {
    WriteWithNext(ws, member);
    EXPECT_EQ(ws.extract(0), ZR_OK);
    EXPECT_EQ(ws.recorder.reports, Concat({Done(size), Done(5)}));
    EXPECT_EQ(readFile(joinPath(ws.out, member.name)), member.data);
}

// A bad member is reported, leaves no file, and the next member still extracts. At its
// ZN_BAD_DATA the engine holds the decoder's verdict: fault, the rule its data break.
inline void ExpectBadDataThenNext(Workspace& ws, const MemberSpec& member, uint32_t size,
                                  DecoderFault fault) {
    WriteWithNext(ws, member);
    std::vector<MemberOutcome> outcomes;
    ws.recorder.during = [&] {
        const Report& report = ws.recorder.reports.back();
        if (report.value1 == ZN_BAD_DATA && report.value2 == -1) {
            outcomes.push_back(EngineMemberOutcome());
        }
    };
    EXPECT_EQ(ws.extract(0), ZR_BAD_DATA);
    ws.recorder.during = nullptr;
    EXPECT_EQ(ws.recorder.reports, Concat({BadData(size), Done(5)}));
    EXPECT_EQ(listFiles(ws.out), std::vector<std::string>{"after.txt"});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].reason, MemberReason::DecoderFailed);
    EXPECT_EQ(outcomes[0].decoderFault, fault);
}

// The host stops at the member's first progress report: the end sequence still runs (the
// final report comes), then ZN_MEMBER_DONE; the run ends and no file stays.
inline void ExpectStopAtFirstReport(Workspace& ws, const MemberSpec& member) {
    WriteWithNext(ws, member);
    ws.recorder.stopAt = [](const Report&, size_t index) { return index == 0; };
    EXPECT_EQ(ws.extract(0), ZR_ABORTED);
    ASSERT_EQ(ws.recorder.reports.size(), 3u);
    EXPECT_GT(ws.recorder.reports[0].value1, 0);  // mid-member
    EXPECT_EQ(ws.recorder.reports[1], (Report{0, static_cast<int32_t>(member.data.size())}));
    EXPECT_EQ(ws.recorder.reports[2], (Report{ZN_MEMBER_DONE, -1}));
    EXPECT_TRUE(listFiles(ws.out).empty());
}

}  // namespace zipex_test

#endif
