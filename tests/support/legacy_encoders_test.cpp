// Proves the shrink and implode encoders of the test support against Info-ZIP unzip: every
// content of a table is stored as one member of an archive, which unzip must test without
// complaint and give back byte for byte (no tool here reads the reduce encoder's members).
// The encoders' counters show that the streams use the features a decoder must handle (wider
// codes, partial clearing, codes defined by their own use, extended match lengths).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "implode_encoder.h"
#include "reduce_encoder.h"
#include "sample_contents.h"
#include "shrink_encoder.h"
#include "test_files.h"
#include "tools.h"

using namespace zipex_test;

namespace {

constexpr uint16_t kMethodShrink = 1;
constexpr uint16_t kMethodImplode = 6;

using Encoder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;

// One archive of every content, encoded and marked with method and flags; unzip must test it
// cleanly and print every member as it was.
void expectUnzipRestores(uint16_t method, uint16_t flags, const Encoder& encode) {
    if (!toolsAvailable() || !haveTool("unzip")) GTEST_SKIP() << "unzip not installed";
    ArchiveBuilder builder;
    for (const SampleContent& c : sampleContents()) {
        MemberSpec m;
        m.name = c.name;
        m.data = c.data;
        m.method = method;
        m.flags = flags;
        m.rawCompressed = encode(c.data);
        builder.add(m);
    }
    TempDir dir;
    const std::string archive = dir.file("legacy.zip");
    writeArchive(archive, builder.build());

    EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(archive) + " >/dev/null 2>&1"), 0);
    for (const SampleContent& c : sampleContents()) {
        const CommandOutput out =
            runCommandCapture("unzip -p " + shellQuote(archive) + " " + shellQuote(c.name));
        EXPECT_EQ(out.exitCode, 0) << c.name;
        EXPECT_TRUE(out.output == std::string(c.data.begin(), c.data.end()))
            << c.name << ": " << out.output.size() << " bytes for " << c.data.size();
    }
}

TEST(ShrinkEncoder, UnzipRestoresEveryContent) {
    expectUnzipRestores(kMethodShrink, 0, [](const std::vector<uint8_t>& d) { return shrink(d); });
}

TEST(ShrinkEncoder, LongInputWidensToThirteenBitsAndClearsPartlyOverAndOver) {
    ShrinkStats stats;
    shrink(sampleContent("large-alphabet-1m"), &stats);
    EXPECT_EQ(stats.widthIncreases, 4u);
    EXPECT_EQ(stats.maxWidth, 13u);
    EXPECT_GE(stats.partialClears, 5u);
}

TEST(ShrinkEncoder, RunsSendCodesBeforeTheDecoderDefinesThem) {
    ShrinkStats run;
    shrink(sampleContent("run-100000"), &run);
    // A run is sent as strings of 1, 2, 3 ... bytes, each but the first one the code the
    // decoder is about to define; the last one, cut short by the end, is already defined.
    EXPECT_GT(run.codesNotYetDefined, 400u);
    EXPECT_GE(run.codesNotYetDefined + 2, run.codes);

    ShrinkStats empty;
    EXPECT_TRUE(shrink({}, &empty).empty());
    EXPECT_EQ(empty.codes, 0u);
}

struct ImplodeVariant {
    bool bigWindow;
    bool literalTree;
};

std::string variantName(const testing::TestParamInfo<ImplodeVariant>& info) {
    return std::string(info.param.bigWindow ? "Window8k" : "Window4k") +
           (info.param.literalTree ? "LiteralTree" : "PlainLiterals");
}

class ImplodeEncoder : public testing::TestWithParam<ImplodeVariant> {};

TEST_P(ImplodeEncoder, UnzipRestoresEveryContent) {
    const ImplodeVariant v = GetParam();
    expectUnzipRestores(kMethodImplode, implodeFlags(v.bigWindow, v.literalTree),
                        [v](const std::vector<uint8_t>& d) {
                            return implode(d, v.bigWindow, v.literalTree);
                        });
}

TEST_P(ImplodeEncoder, MatchesSpanTheWholeRangeOfLengthsAndDistances) {
    const ImplodeVariant v = GetParam();
    const unsigned minLength = v.literalTree ? 3 : 2;
    const unsigned window = v.bigWindow ? 8192 : 4096;

    ImplodeStats run;
    implode(sampleContent("run-100000"), v.bigWindow, v.literalTree, &run);
    EXPECT_GT(run.extendedLengths, 0u);
    EXPECT_EQ(run.longestMatch, minLength + 63 + 255);

    ImplodeStats mixed;
    implode(sampleContent("over-64k"), v.bigWindow, v.literalTree, &mixed);
    EXPECT_GT(mixed.literals, 0u);
    EXPECT_GT(mixed.shortestMatches, 0u);
    EXPECT_LE(mixed.farthestDistance, window);
    EXPECT_GT(mixed.farthestDistance, window / 2);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ImplodeEncoder,
                         testing::Values(ImplodeVariant{false, false}, ImplodeVariant{true, false},
                                         ImplodeVariant{false, true}, ImplodeVariant{true, true}),
                         variantName);

}  // namespace

namespace {

// No tool here decodes reduced members, so the reduce encoder is proven by zipex's round trips
// and the legacy corpus; its counters show that every factor's streams use long lengths,
// distances far into the factor's reach, literal DLEs and follower-set indexes.
TEST(ReduceEncoder, StreamsUseEveryFeatureOfEachFactor) {
    for (unsigned factor = 1; factor <= 4; ++factor) {
        SCOPED_TRACE(factor);
        ReduceStats run;
        reduce(sampleContent("run-100000"), factor, &run);
        EXPECT_GT(run.longLengths, 0u);
        EXPECT_EQ(run.longestMatch, (1u << (8 - factor)) - 1 + 255 + 3);
        ReduceStats text;
        reduce(sampleContent("over-64k"), factor, &text);
        EXPECT_GT(text.matches, 1000u);
        EXPECT_GT(text.farthestDistance, ((0xFFu >> (8 - factor)) + 1) * 256 / 2);
        EXPECT_GT(text.indexedBytes, 0u);
        ReduceStats noise;
        reduce(sampleContent("pseudo-random"), factor, &noise);
        EXPECT_GT(noise.literalDles, 0u);
    }
}

}  // namespace
