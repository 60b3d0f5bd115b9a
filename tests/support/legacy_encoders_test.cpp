// Proves the shrink and implode encoders of the test support against Info-ZIP unzip: every
// content of a table is stored as one member of an archive, which unzip must test without
// complaint and give back byte for byte. The encoders' counters show that the streams use the
// features a decoder must handle (wider codes, partial clearing, codes defined by their own
// use, extended match lengths).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "implode_encoder.h"
#include "shrink_encoder.h"
#include "test_files.h"
#include "tools.h"

using namespace zipex_test;

namespace {

constexpr uint16_t kMethodShrink = 1;
constexpr uint16_t kMethodImplode = 6;

struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

std::vector<uint8_t> runOf(size_t size, uint8_t byte) { return std::vector<uint8_t>(size, byte); }

// Words of a small vocabulary in a pseudo-random order: long repeats at many distances.
std::vector<uint8_t> text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ",    "archive ", "member ",  "holds ",
                                         "a ",      "window ",  "of ",      "bytes, ",
                                         "and ",    "every ",   "code ",    "tree ",
                                         "length ", "reads ",   "back.\n", "distance "};
    Lcg lcg{seed};
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const std::string word = kWords[lcg.below(16)];
        out.insert(out.end(), word.begin(), word.end());
    }
    out.resize(size);
    return out;
}

// Little-endian records of a counter, a small field and padding, as in a binary file.
std::vector<uint8_t> binary(size_t size) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; out.size() < size; ++i) {
        putLE32(out, i * 37);
        putLE16(out, static_cast<uint16_t>(i % 300));
        out.insert(out.end(), {0, 0, 0xFF, static_cast<uint8_t>(i)});
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> pseudoRandom(size_t size, uint32_t seed) {
    Lcg lcg{seed};
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(lcg.next());
    return out;
}

// Bytes of a 200-symbol alphabet, the low ones more frequent: few long strings repeat, so an LZW
// dictionary fills quickly, over and over.
std::vector<uint8_t> largeAlphabetText(size_t size, uint32_t seed) {
    Lcg lcg{seed};
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) {
        const uint32_t r = lcg.below(200);
        b = static_cast<uint8_t>(32 + (r * r) / 200);
    }
    return out;
}

struct Content {
    std::string name;
    std::vector<uint8_t> data;
};

const std::vector<Content>& contents() {
    static const std::vector<Content> table = {
        {"empty", {}},
        {"one-byte", {0x5A}},
        {"run-100000", runOf(100000, 'a')},
        {"text", text(20000, 1)},
        {"binary", binary(30000)},
        {"pseudo-random", pseudoRandom(20000, 2)},
        {"over-64k", text(200000, 3)},
        {"large-alphabet-1m", largeAlphabetText(1 << 20, 4)},
    };
    return table;
}

using Encoder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;

// One archive of every content, encoded and marked with method and flags; unzip must test it
// cleanly and print every member as it was.
void expectUnzipRestores(uint16_t method, uint16_t flags, const Encoder& encode) {
    if (!toolsAvailable() || !haveTool("unzip")) GTEST_SKIP() << "unzip not installed";
    ArchiveBuilder builder;
    for (const Content& c : contents()) {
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
    for (const Content& c : contents()) {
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
    shrink(largeAlphabetText(1 << 20, 4), &stats);
    EXPECT_EQ(stats.widthIncreases, 4u);
    EXPECT_EQ(stats.maxWidth, 13u);
    EXPECT_GE(stats.partialClears, 5u);
}

TEST(ShrinkEncoder, RunsSendCodesBeforeTheDecoderDefinesThem) {
    ShrinkStats run;
    shrink(runOf(100000, 'a'), &run);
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
    implode(runOf(100000, 'a'), v.bigWindow, v.literalTree, &run);
    EXPECT_GT(run.extendedLengths, 0u);
    EXPECT_EQ(run.longestMatch, minLength + 63 + 255);

    ImplodeStats mixed;
    implode(text(200000, 3), v.bigWindow, v.literalTree, &mixed);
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
