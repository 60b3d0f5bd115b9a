// Round trips of the legacy methods through ZIP_Decompress: every sample content shrunk,
// reduced with each factor, and imploded in each of the four variants, by the test encoders
// (Info-ZIP unzip accepts the shrunk and imploded ones; no tool here reads reduced members),
// extracts byte for byte with its CRC-32 verified; a small member of each shows the host the
// exact callback sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "harness.h"
#include "member_checks.h"
#include "implode_encoder.h"
#include "reduce_encoder.h"
#include "sample_contents.h"
#include "shrink_encoder.h"

using namespace zipex_test;

namespace {

struct LegacyMethod {
    const char* title;
    uint16_t method;
    uint16_t flags;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> encode;
    int32_t longestStep;  // the most bytes one code or match produces
};

void PrintTo(const LegacyMethod& m, std::ostream* out) { *out << m.title; }

std::vector<LegacyMethod> Methods() {
    auto imploded = [](const char* title, bool bigWindow, bool literalTree) {
        return LegacyMethod{title, 6, implodeFlags(bigWindow, literalTree),
                            [=](const std::vector<uint8_t>& data) {
                                return implode(data, bigWindow, literalTree);
                            },
                            literalTree ? 321 : 320};
    };
    auto reduced = [](const char* title, unsigned factor) {
        return LegacyMethod{title, static_cast<uint16_t>(factor + 1), 0,
                            [=](const std::vector<uint8_t>& data) { return reduce(data, factor); },
                            static_cast<int32_t>((1u << (8 - factor)) - 1 + 255 + 3)};
    };
    return {
        {"shrunk", 1, 0, [](const std::vector<uint8_t>& data) { return shrink(data); }, 7936},
        reduced("reduced, factor 1", 1),
        reduced("reduced, factor 2", 2),
        reduced("reduced, factor 3", 3),
        reduced("reduced, factor 4", 4),
        imploded("imploded 4 KiB, two trees", false, false),
        imploded("imploded 8 KiB, two trees", true, false),
        imploded("imploded 4 KiB, literal tree", false, true),
        imploded("imploded 8 KiB, literal tree", true, true),
    };
}

MemberSpec Encoded(const LegacyMethod& m, const std::string& name,
                   const std::vector<uint8_t>& data) {
    MemberSpec member;
    member.name = name;
    member.data = data;
    member.method = m.method;
    member.flags = m.flags;
    member.rawCompressed = m.encode(data);
    return member;
}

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
    ExpectBadDataThenNext(ws, cut, static_cast<uint32_t>(data.size()));
}

INSTANTIATE_TEST_SUITE_P(Extract, LegacyRoundTrip, ::testing::ValuesIn(Methods()),
                         [](const ::testing::TestParamInfo<LegacyMethod>& info) {
                             return CaseName(info.param.title);
                         });

}  // namespace

namespace {

// An archive of every method, each allocation of the engine failed in turn: the run stops with
// ZR_NO_MEMORY, nothing stays allocated, the archive is free again, and every file left is a
// member that was done before the failure, whole.
TEST(LegacyOutOfMemory, AtEachAllocation) {
    const std::vector<uint8_t> data = sampleContent("text");
    std::vector<MemberSpec> members;
    MemberSpec deflated;
    deflated.name = "deflated";
    deflated.data = data;
    deflated.method = 8;
    members.push_back(deflated);
    for (const LegacyMethod& m : Methods()) members.push_back(Encoded(m, CaseName(m.title), data));
    ArchiveBuilder b;
    for (const MemberSpec& m : members) b.add(m);

    Workspace ws;
    ws.write(b);
    MemResetCounts();
    const long baseline = MemLiveBlocks();
    ASSERT_EQ(ws.extract(0), ZR_OK);
    const long allocations = MemAllocCount();
    ASSERT_GT(allocations, static_cast<long>(members.size()));

    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        Workspace attempt;
        attempt.write(b);
        MemFailAt(n);
        const uint16_t result = attempt.extract(0);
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

}  // namespace
