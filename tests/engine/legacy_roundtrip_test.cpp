// Round trips of the legacy methods through ZIP_Decompress: every sample content shrunk,
// reduced with each factor, and imploded in each of the four variants, by the test encoders
// (Info-ZIP unzip accepts the shrunk and imploded ones; no tool here reads reduced members),
// extracts byte for byte with its CRC-32 verified; a small member of each shows the host the
// exact callback sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "member_checks.h"
#include "legacy_methods.h"
#include "sample_contents.h"

using namespace zipex_test;

namespace {

class LegacyRoundTrip : public ::testing::TestWithParam<LegacyMethod> {};

TEST_P(LegacyRoundTrip, EveryContentExtracts) {
    const LegacyMethod& m = GetParam();
    Workspace ws;
    ArchiveBuilder builder;
    std::vector<std::string> names;
    for (const SampleContent& c : sampleContents()) {
        builder.add(Encoded(m, c.name, c.data));
        names.push_back(c.name);
    }
    ws.write(builder);
    ASSERT_EQ(ws.extract(0), ZR_OK);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listFiles(ws.out), names);
    for (const SampleContent& c : sampleContents()) {
        EXPECT_TRUE(readFile(joinPath(ws.out, c.name)) == c.data) << c.name;
    }
}

// A member smaller than one countdown: its final report and ZN_MEMBER_DONE, nothing else; a
// member of 100000 bytes: a progress report whenever 32767 bytes have been produced since the
// last one (so never more than that and one step apart), counting down.
TEST_P(LegacyRoundTrip, CallbackSequence) {
    const LegacyMethod& m = GetParam();
    const std::vector<uint8_t> small = sampleContent("text");
    const std::vector<uint8_t> large = sampleContent("run-100000");
    ASSERT_LT(small.size(), 32767u);
    Workspace ws;
    ArchiveBuilder builder;
    builder.add(Encoded(m, "small", small)).add(Encoded(m, "large", large));
    ws.write(builder);
    ASSERT_EQ(ws.extract(0), ZR_OK);
    const Reports& reports = ws.recorder.reports;
    const Reports smallDone = Done(static_cast<uint32_t>(small.size()));
    ASSERT_GT(reports.size(), smallDone.size() + 2);
    EXPECT_EQ(Reports(reports.begin(), reports.begin() + 2), smallDone);
    const int32_t largeSize = static_cast<int32_t>(large.size());
    int64_t previous = largeSize;
    for (size_t i = 2; i + 2 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].value2, largeSize);
        EXPECT_GT(reports[i].value1, 0);
        EXPECT_LT(reports[i].value1, previous);
        EXPECT_GE(previous - reports[i].value1, 32767);
        EXPECT_LT(previous - reports[i].value1, 32767 + m.longestStep);
        previous = reports[i].value1;
    }
    EXPECT_GE(reports.size(), 2 + 3 + 2u);  // 100000 bytes take at least three reports
    EXPECT_LT(previous, 32767 + m.longestStep);
    EXPECT_EQ(Reports(reports.end() - 2, reports.end()), Done(static_cast<uint32_t>(large.size())));
}

// Cut streams: a member whose data run out before its size is bad data and leaves no file,
// and the next member still extracts.
TEST_P(LegacyRoundTrip, CutDataIsBadData) {
    const LegacyMethod& m = GetParam();
    const std::vector<uint8_t> data = sampleContent("text");
    MemberSpec cut = Encoded(m, "cut", data);
    cut.rawCompressed->resize(cut.rawCompressed->size() / 2);
    Workspace ws;
    ExpectBadDataThenNext(ws, cut, static_cast<uint32_t>(data.size()),
                          DecoderFault::DataEndTooSoon);
}

INSTANTIATE_TEST_SUITE_P(Extract, LegacyRoundTrip, ::testing::ValuesIn(Methods()),
                         [](const ::testing::TestParamInfo<LegacyMethod>& info) {
                             return CaseName(info.param.title);
                         });

}  // namespace
