#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/alloc.h"
#include "base/context.h"
#include "base/progress.h"
#include "decoders/dispatch.h"
#include "decoders/fault.h"
#include "decoders/inflate.h"
#include "decoders/inflate_trees.h"
#include "stream/crypt.h"
#include "tests/decoders/decoder_fixture.h"
#include "tests/stream/context_files.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bit_writer.h"
#include "tests/support/test_files.h"
#include "tests/support/zlib_codec.h"

namespace {

using zipex_test::BitWriter;
using zipex_test::completeLengths;
using zipex_test::concat;
using zipex_test::crc32Of;
using zipex_test::DeflateStream;
using zipex_test::DynamicHeader;
using zipex_test::filledBytes;
using zipex_test::Member;
using zipex_test::Outcome;
using zipex_test::OutputFile;
using zipex_test::patternBytes;

using zipex_test::Call;
using zipex_test::kNextRecord;

std::vector<unsigned> allSymbols(unsigned count, unsigned first = 0) {
    std::vector<unsigned> symbols;
    for (unsigned s = first; s < count; ++s) symbols.push_back(s);
    return symbols;
}

// Complete codes over every literal/length symbol that has a meaning, and every distance.
std::vector<uint8_t> fullLiteralLengths() { return completeLengths(286, allSymbols(286)); }
std::vector<uint8_t> fullDistanceLengths() { return completeLengths(30, allSymbols(30)); }

size_t bytesForBits(size_t bits) { return (bits + 7) / 8; }

// The output of each step of the stream, for the countdown of the progress reports.
std::vector<uint32_t> stepOutputs(const DeflateStream& s) {
    std::vector<uint32_t> produced;
    for (const DeflateStream::Step& step : s.steps()) produced.push_back(step.produced);
    return produced;
}

std::vector<Call> callsFor(const DeflateStream& s, uint32_t uncompressed) {
    return zipex_test::countdownCalls(stepOutputs(s), uncompressed);
}

// zlib agrees on what the stream holds and where it ends: this proves the bit writer.
void expectZlibAgrees(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
    size_t consumed = 0;
    const auto inflated = zipex_test::inflateRaw(stream, &consumed);
    ASSERT_TRUE(inflated.has_value()) << "zlib refuses the hand-built stream";
    EXPECT_TRUE(*inflated == expected) << "zlib decodes the hand-built stream otherwise";
    EXPECT_EQ(consumed, stream.size());
}

class InflateTest : public zipex_test::DecoderTest {
protected:
    // Inflates a member whose bytes in the archive are member (the compressed data and what
    // follows them), compressed of them being its compressed size. Checks what must hold on
    // every way out.
    Outcome inflate(const std::vector<uint8_t>& member, uint32_t compressed,
                    uint32_t uncompressed) {
        return inflate(zipex_test::rawMember(member, compressed, uncompressed));
    }

    Outcome inflate(const Member& member) {
        const Outcome outcome = run(Inflate, member);
        expectCleanEnd(outcome, member.uncompressedSize);
        return outcome;
    }

    // The stream as a whole member, followed in the archive by the next record.
    Outcome inflate(const DeflateStream& s, uint32_t uncompressed) {
        return inflate(concat(s.stream(), kNextRecord), static_cast<uint32_t>(s.stream().size()),
                       uncompressed);
    }

    // A valid stream decodes to exactly its content, the input given back up to its last byte,
    // with the reports a correct decoder makes.
    void expectDecodes(const DeflateStream& s, bool zlibAccepts) {
        if (zlibAccepts) expectZlibAgrees(s.stream(), s.expected());
        const uint32_t size = static_cast<uint32_t>(s.expected().size());
        const Outcome o = inflate(s, size);
        EXPECT_EQ(o.status, ZS_OK);
        EXPECT_EQ(o.output.size(), s.expected().size());
        EXPECT_TRUE(o.output == s.expected()) << "the output differs from the content";
        EXPECT_EQ(~o.crc, crc32Of(s.expected()));
        EXPECT_EQ(o.position, static_cast<int64_t>(s.stream().size()));
        EXPECT_EQ(calls, callsFor(s, size));
    }
};

// ---------------------------------------------------------------------------------------------
// The bit writer itself, against RFC 1951.

TEST(BitWriter, CanonicalCodesOfTheRfcExample) {
    // RFC 1951 section 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) for A to H.
    const std::vector<uint16_t> codes = zipex_test::canonicalCodes({3, 3, 3, 3, 3, 2, 4, 4});
    EXPECT_EQ(codes, (std::vector<uint16_t>{2, 3, 4, 5, 6, 0, 14, 15}));
}

TEST(BitWriter, LengthAndDistanceSymbols) {
    struct Case {
        unsigned value;
        bool distance;
        uint16_t symbol;
        uint8_t extraBits;
        uint16_t extra;
    };
    const Case cases[] = {
        {3, false, 257, 0, 0},      {10, false, 264, 0, 0},  {11, false, 265, 1, 0},
        {12, false, 265, 1, 1},     {227, false, 284, 5, 0}, {257, false, 284, 5, 30},
        {258, false, 285, 0, 0},    {1, true, 0, 0, 0},      {4, true, 3, 0, 0},
        {5, true, 4, 1, 0},         {6, true, 4, 1, 1},      {24577, true, 29, 13, 0},
        {32768, true, 29, 13, 8191}};
    for (const Case& c : cases) {
        const zipex_test::SymbolAndExtra s =
            c.distance ? zipex_test::distanceSymbol(c.value) : zipex_test::lengthSymbol(c.value);
        EXPECT_EQ(s.symbol, c.symbol) << c.value;
        EXPECT_EQ(s.extraBits, c.extraBits) << c.value;
        EXPECT_EQ(s.extra, c.extra) << c.value;
    }
}

TEST(BitWriter, EmptyFixedBlockIsTwoBytes) {
    DeflateStream s;
    s.fixedBlock(true);
    s.endOfBlock();
    EXPECT_EQ(s.stream(), (std::vector<uint8_t>{0x03, 0x00}));
}

TEST(BitWriter, RunLengthSymbols) {
    std::vector<uint8_t> lengths = {5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0};
    lengths.insert(lengths.end(), 145, 0);
    lengths.insert(lengths.end(), {3, 3});
    const auto symbols = zipex_test::runLengthSymbols(lengths);
    const std::vector<std::pair<int, int>> expected = {{5, 0},  {16, 3}, {5, 0}, {18, 127},
                                                       {17, 7}, {3, 0},  {3, 0}};
    ASSERT_EQ(symbols.size(), expected.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(symbols[i].symbol, expected[i].first) << i;
        if (symbols[i].symbol >= 16) {
            EXPECT_EQ(symbols[i].repeat, expected[i].second) << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Valid streams: exact output, CRC, reports and the position after the call.

TEST_F(InflateTest, EmptyFixedBlockProducesNothing) {
    const std::vector<uint8_t> stream = {0x03, 0x00};
    expectZlibAgrees(stream, {});
    const Outcome o = inflate(concat(stream, kNextRecord), 2, 0);
    EXPECT_EQ(o.status, ZS_OK);
    EXPECT_TRUE(o.output.empty());
    EXPECT_EQ(o.crc, 0xFFFFFFFFu);
    EXPECT_EQ(o.position, 2);
    EXPECT_EQ(calls, std::vector<Call>{Call(0, 0)});
}

struct ValidCase {
    const char* name;
    std::function<void(DeflateStream&)> build;
    bool zlibAccepts;  // zlib refuses a few streams that this decoder accepts on purpose
};

// Test names in failure messages, rather than the bytes of the case.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

class ValidStream : public InflateTest, public ::testing::WithParamInterface<ValidCase> {};

TEST_P(ValidStream, DecodesExactly) {
    DeflateStream s;
    GetParam().build(s);
    expectDecodes(s, GetParam().zlibAccepts);
}

void literals(DeflateStream& s, const std::string& text) {
    for (char c : text) s.literal(static_cast<uint8_t>(c));
}

// Literals and matches using only literal bytes from 6 up and lengths 3 to 10.
void contentAbove5(DeflateStream& s, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        s.literal(static_cast<uint8_t>(6 + (i * 37) % 250));
        if (i % 5 == 4) s.match(3 + i % 8, 1 + (i * 13) % s.expected().size());
    }
}

// A dynamic block whose distance lengths end with a run of the code-length code: the run ends
// at the last length (or, with pastEnd, one entry after it). Literal/length symbols 0 to 257
// (length 3), so the block can hold matches at distances 1 to distanceCodes.
struct RunAtTheEnd {
    std::vector<uint8_t> distanceLengths;
    unsigned distanceCodes;
};

RunAtTheEnd runAtTheEnd(uint8_t runSymbol) {
    switch (runSymbol) {
        case 16: return {{2, 2, 2, 2}, 4};
        case 17: return {{1, 1, 0, 0, 0, 0, 0, 0}, 2};
        default: return {{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2};
    }
}

void blockWithRunAtTheEnd(DeflateStream& s, uint8_t runSymbol, bool pastEnd) {
    const std::vector<uint8_t> literal = completeLengths(258, allSymbols(258));
    const RunAtTheEnd run = runAtTheEnd(runSymbol);
    DynamicHeader header = zipex_test::dynamicHeaderFor(literal, run.distanceLengths);
    if (header.symbols.back().symbol != runSymbol) throw std::logic_error("no run at the end");
    if (pastEnd) ++header.symbols.back().repeat;
    s.dynamicBlock(true, header, literal, run.distanceLengths);
    if (pastEnd) return;  // the header is refused: nothing of the block comes out
    literals(s, "run");
    for (unsigned d = 1; d <= run.distanceCodes; ++d) s.match(3, d);
    s.literal('!');
    s.endOfBlock();
}

const ValidCase kValidCases[] = {
    {"StoredBlocksOfLengthZeroBetweenOthers",
     [](DeflateStream& s) {
         s.storedBlock(false, {});
         s.fixedBlock(false);
         literals(s, "abcabc");
         s.match(9, 3);
         s.endOfBlock();
         s.storedBlock(false, {});
         s.storedBlock(true, {'x', 'y', 'z'});
     },
     true},
    {"StoredBlockLandsAtWindowOffset30000",
     [](DeflateStream& s) {
         s.fixedBlock(false);
         s.mixedContent(30000, 1);
         s.endOfBlock();
         s.storedBlock(false, patternBytes(40000, 2));
         // Matches into the stored bytes, across the window's end, from the window's far side.
         s.fixedBlock(true);
         for (unsigned d : {32768u, 30001u, 2769u, 2768u, 2767u, 1u, 40000u - 32768u}) {
             s.match(258, d);
         }
         s.endOfBlock();
     },
     true},
    {"CountdownRunsOutExactly",
     [](DeflateStream& s) {
         // The stored block brings the first countdown to exactly 0: a report is due there.
         s.storedBlock(false, patternBytes(ProgressInterval, 8));
         s.fixedBlock(false);
         s.mixedContent(ProgressInterval, 9);
         s.endOfBlock();
         s.storedBlock(true, {});
     },
     true},
    {"Distance1Length258",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         s.literal('A');
         s.match(258, 1);
         s.literal('B');
         s.match(258, 2);
         s.endOfBlock();
     },
     true},
    {"Distance32768AfterAWindowFull",
     [](DeflateStream& s) {
         s.storedBlock(false, patternBytes(32768, 3));
         s.fixedBlock(true);
         s.match(258, 32768);
         s.literal('q');
         s.match(3, 32768);
         s.match(200, 32768);
         s.endOfBlock();
     },
     true},
    {"DistancesBeforeTheFirstByteReadZeros",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         s.match(5, 100);
         s.literal('x');
         s.match(10, 5);
         s.match(258, 32768);
         s.endOfBlock();
     },
     false},
    {"FixedBlockOfManyMatches",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         s.mixedContent(150000, 4);
         s.endOfBlock();
     },
     true},
    {"DynamicBlocksAndStoredBetween",
     [](DeflateStream& s) {
         s.dynamicBlock(false, fullLiteralLengths(), fullDistanceLengths());
         s.mixedContent(40000, 5);
         s.endOfBlock();
         s.storedBlock(false, patternBytes(5000, 6));
         // A second header with other codes: only some symbols.
         std::vector<unsigned> used = allSymbols(257, 40);
         for (unsigned sym : {257u, 260u, 270u, 285u}) used.push_back(sym);
         s.dynamicBlock(true, completeLengths(286, used), completeLengths(30, {0, 5, 12, 29}));
         literals(s, "second_block");
         s.match(258, 24577 + 100);
         s.match(3, 1);
         s.match(6, 7);
         s.match(23, 70);
         s.endOfBlock();
     },
     true},
    {"HlitAndHdistFields31",
     [](DeflateStream& s) {
         s.dynamicBlock(true, completeLengths(288, allSymbols(288)),
                        completeLengths(32, allSymbols(32)));
         s.mixedContent(20000, 7);
         s.endOfBlock();
     },
     false},
    {"FirstCodeLengthSymbolIs16",
     [](DeflateStream& s) {
         // Literals 0 to 5 have no code: the header opens with 16, six times length 0.
         const std::vector<uint8_t> literal = completeLengths(286, allSymbols(286, 6));
         const std::vector<uint8_t> distance = fullDistanceLengths();
         DynamicHeader header = zipex_test::dynamicHeaderFor(literal, distance);
         std::vector<uint8_t> rest(literal.begin() + 6, literal.end());
         rest.insert(rest.end(), distance.begin(), distance.end());
         header.symbols = zipex_test::runLengthSymbols(rest);
         header.symbols.insert(header.symbols.begin(), zipex_test::CodeLengthSymbol{16, 3});
         s.dynamicBlock(true, header, literal, distance);
         contentAbove5(s, 3000);
         s.endOfBlock();
     },
     false},
    {"CodeLengthRun16EndsAtTheLastLength",
     [](DeflateStream& s) { blockWithRunAtTheEnd(s, 16, false); }, true},
    {"CodeLengthRun17EndsAtTheLastLength",
     [](DeflateStream& s) { blockWithRunAtTheEnd(s, 17, false); }, true},
    {"CodeLengthRun18EndsAtTheLastLength",
     [](DeflateStream& s) { blockWithRunAtTheEnd(s, 18, false); }, true},
    {"CodeLengthRunCrossesIntoTheDistances",
     [](DeflateStream& s) {
         // Literal/length symbols 261 to 285 and distances 0 to 2 have no code: one run of 28.
         const std::vector<uint8_t> literal = [] {
             std::vector<uint8_t> l = completeLengths(261, allSymbols(261));
             l.resize(286, 0);
             return l;
         }();
         const std::vector<uint8_t> distance = completeLengths(30, allSymbols(30, 3));
         const DynamicHeader header = zipex_test::dynamicHeaderFor(literal, distance);
         bool crossing = false;
         size_t entry = 0;
         for (const auto& sym : header.symbols) {
             const size_t n = sym.symbol == 18   ? 11 + sym.repeat
                              : sym.symbol == 17 ? 3 + sym.repeat
                              : sym.symbol == 16 ? 3 + sym.repeat
                                                 : 1;
             if (entry < 286 && entry + n > 286) crossing = true;
             entry += n;
         }
         if (!crossing) throw std::logic_error("no run crosses into the distances");
         s.dynamicBlock(true, header, literal, distance);
         literals(s, "crossing");
         s.match(3, 4);
         s.match(6, 8);
         s.endOfBlock();
     },
     true},
    {"SingleDistanceCodeOfLengthOne",
     [](DeflateStream& s) {
         std::vector<unsigned> used = allSymbols(257);
         for (unsigned sym = 257; sym < 286; ++sym) used.push_back(sym);
         s.dynamicBlock(true, completeLengths(286, used), {0, 0, 0, 1});  // distance 4
         literals(s, "abcd");
         for (unsigned length : {3u, 4u, 10u, 258u, 5u}) s.match(length, 4);
         s.endOfBlock();
     },
     true},
    {"NoDistanceCodeInABlockOfLiterals",
     [](DeflateStream& s) {
         s.dynamicBlock(true, completeLengths(257, allSymbols(257)), {0});
         for (unsigned i = 0; i < 600; ++i) s.literal(static_cast<uint8_t>(i * 7));
         s.endOfBlock();
     },
     true},
    {"IncompleteDistanceCodeNeverUsed",
     [](DeflateStream& s) {
         s.dynamicBlock(true, completeLengths(257, allSymbols(257)), {2, 2});
         literals(s, "only literals here");
         s.endOfBlock();
     },
     false},
    {"OverSubscribedDistanceCodeNeverUsed",
     [](DeflateStream& s) {
         s.dynamicBlock(true, completeLengths(257, allSymbols(257)), {1, 1, 1});
         literals(s, "only literals here");
         s.endOfBlock();
     },
     false},
    {"FixedAndDynamicBlocksAlternate",
     [](DeflateStream& s) {
         for (int i = 0; i < 6; ++i) {
             if (i % 2 == 0) {
                 s.fixedBlock(false);
             } else {
                 s.dynamicBlock(false, fullLiteralLengths(), fullDistanceLengths());
             }
             s.mixedContent(3000 + 700 * i, 10 + i);
             s.endOfBlock();
         }
         s.fixedBlock(true);
         s.endOfBlock();
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Streams, ValidStream, ::testing::ValuesIn(kValidCases),
                         [](const ::testing::TestParamInfo<ValidCase>& info) {
                             return std::string(info.param.name);
                         });

// Streams that zlib itself writes, at several levels and strategies: realistic dynamic headers
// (HCLEN below 19, trimmed HLIT and HDIST), stored blocks and fixed blocks.
std::vector<uint8_t> textContent(size_t count) {
    static const char* words[] = {"zip ", "member ", "deflate ", "window ", "the ",      "tree ",
                                  "of ",  "block\n", "code ",    "length ", "distance, "};
    std::vector<uint8_t> text;
    uint32_t state = 12345;
    while (text.size() < count) {
        state = state * 1103515245u + 12345u;
        const char* w = words[(state >> 16) % 11];
        text.insert(text.end(), w, w + std::strlen(w));
    }
    text.resize(count);
    return text;
}

struct ZlibCase {
    int content;  // 0 text, 1 pattern bytes, 2 zeros
    int level;
    int strategy;
};

class ZlibStream : public InflateTest, public ::testing::WithParamInterface<ZlibCase> {};

TEST_P(ZlibStream, DecodesAsZlibWroteIt) {
    const ZlibCase& c = GetParam();
    const std::vector<uint8_t> data = c.content == 0   ? textContent(90000)
                                      : c.content == 1 ? patternBytes(30000, 9)
                                                       : filledBytes(70000, 0);
    const std::vector<uint8_t> stream = zipex_test::deflateRaw(data, c.level, c.strategy);
    const Outcome o = inflate(concat(stream, kNextRecord), static_cast<uint32_t>(stream.size()),
                              static_cast<uint32_t>(data.size()));
    EXPECT_EQ(o.status, ZS_OK);
    EXPECT_TRUE(o.output == data);
    EXPECT_EQ(~o.crc, crc32Of(data));
    EXPECT_EQ(o.position, static_cast<int64_t>(stream.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ZlibStream,
    ::testing::Values(ZlibCase{0, 0, Z_DEFAULT_STRATEGY}, ZlibCase{0, 1, Z_DEFAULT_STRATEGY},
                      ZlibCase{0, 6, Z_DEFAULT_STRATEGY}, ZlibCase{0, 9, Z_DEFAULT_STRATEGY},
                      ZlibCase{0, 6, Z_FILTERED}, ZlibCase{0, 6, Z_HUFFMAN_ONLY},
                      ZlibCase{0, 6, Z_RLE}, ZlibCase{0, 6, Z_FIXED},
                      ZlibCase{1, 0, Z_DEFAULT_STRATEGY}, ZlibCase{1, 9, Z_DEFAULT_STRATEGY},
                      ZlibCase{1, 6, Z_FIXED}, ZlibCase{2, 1, Z_DEFAULT_STRATEGY},
                      ZlibCase{2, 9, Z_DEFAULT_STRATEGY}, ZlibCase{2, 6, Z_RLE}));

// ---------------------------------------------------------------------------------------------
// Invalid streams: ZS_BAD_DATA, with everything decoded before the fault written out.

struct BadCase {
    const char* name;
    DecoderFault fault;  // the rule the stream breaks
    std::function<void(DeflateStream&)> build;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadStream : public InflateTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadStream, IsBadDataAfterTheBytesBeforeIt) {
    DeflateStream s;
    GetParam().build(s);
    // What follows the fault: an end-of-block code and a last empty fixed block, so that a
    // decoder that went on would still find a proper end.
    s.bits().putBits(0, 7);
    s.bits().putBits(0x3, 3);
    s.bits().putBits(0, 7);
    const uint32_t size = static_cast<uint32_t>(s.expected().size() + 1000);
    const Outcome o = inflate(s, size);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, GetParam().fault);
    EXPECT_TRUE(o.output == s.expected())
        << "wrote " << o.output.size() << " bytes, expected " << s.expected().size();
}

// Literals 0-255, end of block, length symbols and distances with codes, in a block whose
// header has HLIT and HDIST fields of 31, so that 286, 287, 30 and 31 have codes too.
void dynamicBlockWithAllSymbols(DeflateStream& s) {
    s.dynamicBlock(true, completeLengths(288, allSymbols(288)),
                   completeLengths(32, allSymbols(32)));
}

void headerWithChange(DeflateStream& s, const std::function<void(DynamicHeader&)>& change,
                      const std::vector<uint8_t>& literal, const std::vector<uint8_t>& distance) {
    DynamicHeader header = zipex_test::dynamicHeaderFor(literal, distance);
    change(header);
    s.dynamicBlock(true, header, literal, distance);
}

void lengthsWithChange(DeflateStream& s, std::vector<uint8_t> literal, size_t symbol,
                       uint8_t length) {
    literal[symbol] = length;
    s.dynamicBlock(true, literal, fullDistanceLengths());
}

const BadCase kBadCases[] = {
    {"BlockType3First", DecoderFault::ReservedBlockType,
     [](DeflateStream& s) { s.bits().blockHeader(true, 3); }},
    {"BlockType3NotLast", DecoderFault::ReservedBlockType,
     [](DeflateStream& s) { s.bits().blockHeader(false, 3); }},
    {"BlockType3AfterABlock", DecoderFault::ReservedBlockType,
     [](DeflateStream& s) {
         s.fixedBlock(false);
         literals(s, "before");
         s.endOfBlock();
         s.bits().blockHeader(true, 3);
     }},
    {"NlenEqualToLen", DecoderFault::StoredLengthCheck,
     [](DeflateStream& s) {
         s.fixedBlock(false);
         literals(s, "before");
         s.endOfBlock();
         s.bits().blockHeader(true, 0);
         s.bits().storedLengths(5, 5);
         s.bits().putBytes({1, 2, 3, 4, 5});
     }},
    {"NlenOneBitOff", DecoderFault::StoredLengthCheck,
     [](DeflateStream& s) {
         s.bits().blockHeader(true, 0);
         s.bits().storedLengths(5, static_cast<uint16_t>(~5u ^ 0x0100u));
         s.bits().putBytes({1, 2, 3, 4, 5});
     }},
    {"NlenZeroForLenZero", DecoderFault::StoredLengthCheck,
     [](DeflateStream& s) {
         s.bits().blockHeader(false, 0);
         s.bits().storedLengths(0, 0);
     }},
    {"FixedLiteralLength286", DecoderFault::LengthSymbol,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, "ab");
         s.rawLiteralSymbol(286);
     }},
    {"FixedLiteralLength287", DecoderFault::LengthSymbol,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, "ab");
         s.rawLiteralSymbol(287);
     }},
    {"FixedDistance30", DecoderFault::DistanceSymbol,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, "ab");
         s.rawLiteralSymbol(257);
         s.rawDistanceSymbol(30);
     }},
    {"FixedDistance31", DecoderFault::DistanceSymbol,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, "ab");
         s.rawLiteralSymbol(257);
         s.rawDistanceSymbol(31);
     }},
    {"DynamicLiteralLength286", DecoderFault::LengthSymbol,
     [](DeflateStream& s) {
         dynamicBlockWithAllSymbols(s);
         literals(s, "ab");
         s.match(4, 2);
         s.rawLiteralSymbol(286);
     }},
    {"DynamicLiteralLength287", DecoderFault::LengthSymbol,
     [](DeflateStream& s) {
         dynamicBlockWithAllSymbols(s);
         literals(s, "ab");
         s.rawLiteralSymbol(287);
     }},
    {"DynamicDistance30", DecoderFault::DistanceSymbol,
     [](DeflateStream& s) {
         dynamicBlockWithAllSymbols(s);
         literals(s, "ab");
         s.rawLiteralSymbol(258);
         s.rawDistanceSymbol(30);
     }},
    {"DynamicDistance31", DecoderFault::DistanceSymbol,
     [](DeflateStream& s) {
         dynamicBlockWithAllSymbols(s);
         literals(s, "ab");
         s.match(3, 1);
         s.rawLiteralSymbol(258);
         s.rawDistanceSymbol(31);
     }},
    {"CodeLengthRun16OnePastTheLastLength", DecoderFault::TooManyCodeLengths,
     [](DeflateStream& s) { blockWithRunAtTheEnd(s, 16, true); }},
    {"CodeLengthRun17OnePastTheLastLength", DecoderFault::TooManyCodeLengths,
     [](DeflateStream& s) { blockWithRunAtTheEnd(s, 17, true); }},
    {"CodeLengthRun18OnePastTheLastLength", DecoderFault::TooManyCodeLengths,
     [](DeflateStream& s) { blockWithRunAtTheEnd(s, 18, true); }},
    {"CodeLengthRunFarPastTheLastLength", DecoderFault::TooManyCodeLengths,
     [](DeflateStream& s) {
         // The distance lengths end in a run of 28 zeros; it becomes one of 138.
         std::vector<uint8_t> distance(30, 0);
         distance[0] = distance[1] = 1;
         headerWithChange(
             s,
             [](DynamicHeader& h) {
                 if (h.symbols.back().symbol != 18) throw std::logic_error("no run at the end");
                 h.symbols.back().repeat = 127;
             },
             fullLiteralLengths(), distance);
     }},
    {"LiteralLengthCodeIncomplete", DecoderFault::LiteralCodeLengths,
     [](DeflateStream& s) { lengthsWithChange(s, fullLiteralLengths(), 285, 0); }},
    {"LiteralLengthCodeOverSubscribed", DecoderFault::LiteralCodeLengths,
     [](DeflateStream& s) { lengthsWithChange(s, fullLiteralLengths(), 0, 7); }},
    {"LiteralLengthSingleCode", DecoderFault::LiteralCodeLengths,
     [](DeflateStream& s) {
         std::vector<uint8_t> literal(257, 0);
         literal[256] = 1;
         s.dynamicBlock(true, literal, fullDistanceLengths());
         s.endOfBlock();
     }},
    {"LiteralLengthCodeEmpty", DecoderFault::LiteralCodeLengths,
     [](DeflateStream& s) {
         s.dynamicBlock(true, std::vector<uint8_t>(257, 0), fullDistanceLengths());
     }},
    {"CodeLengthCodeIncomplete", DecoderFault::CodeLengthCodeLengths,
     [](DeflateStream& s) {
         headerWithChange(
             s, [](DynamicHeader& h) { h.codeLengthLengths[15] = 0; }, fullLiteralLengths(),
             fullDistanceLengths());
     }},
    {"CodeLengthCodeOverSubscribed", DecoderFault::CodeLengthCodeLengths,
     [](DeflateStream& s) {
         headerWithChange(
             s, [](DynamicHeader& h) { h.codeLengthLengths[15] = 4; }, fullLiteralLengths(),
             fullDistanceLengths());
     }},
    {"CodeLengthCodeEmpty", DecoderFault::CodeLengthCodeLengths,
     [](DeflateStream& s) {
         s.bits().blockHeader(true, 2);
         s.bits().putBits(0, 5);
         s.bits().putBits(0, 5);
         s.bits().putBits(15, 4);
         for (int i = 0; i < 19; ++i) s.bits().putBits(0, 3);
     }},
    {"MatchWithNoDistanceCode", DecoderFault::MissingCode,
     [](DeflateStream& s) {
         std::vector<unsigned> used = allSymbols(258);
         s.dynamicBlock(true, completeLengths(286, used), {0});
         literals(s, "abc");
         s.rawLiteralSymbol(257);
         s.bits().putBits(0x15, 5);  // whatever follows: there is no distance code to walk
     }},
    {"MatchWithIncompleteDistanceCode", DecoderFault::MissingCode,
     [](DeflateStream& s) {
         s.dynamicBlock(true, completeLengths(286, allSymbols(258)), {2, 2});
         literals(s, "abc");
         s.rawLiteralSymbol(257);
         s.rawDistanceSymbol(0);
     }},
    {"MatchWithOverSubscribedDistanceCode", DecoderFault::MissingCode,
     [](DeflateStream& s) {
         s.dynamicBlock(true, completeLengths(286, allSymbols(258)), {1, 1, 1});
         literals(s, "abc");
         s.rawLiteralSymbol(257);
         s.bits().putBits(0, 2);
     }},
    {"SingleDistanceCodeOtherHalf", DecoderFault::MissingCode,
     [](DeflateStream& s) {
         s.dynamicBlock(true, completeLengths(286, allSymbols(258)), {1});
         literals(s, "abc");
         s.match(3, 1);
         s.rawLiteralSymbol(257);
         s.bits().putBits(1, 1);  // the code of length 1 is 0: a 1 bit leads nowhere
     }},
};

INSTANTIATE_TEST_SUITE_P(Streams, BadStream, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The uncompressed size is what the stream must give: one byte more is bad data, whatever step
// brings it, and so is a stream whose last block ends before it.

struct SizeCase {
    const char* name;
    int lastStep;        // 0 literal, 1 match, 2 stored block
    int64_t sizeOffset;  // uncompressedSize = content size + offset
    ZipStatus status;
    DecoderFault fault;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeLimit : public InflateTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeLimit, BoundsTheOutput) {
    const SizeCase& c = GetParam();
    DeflateStream s;
    s.fixedBlock(c.lastStep == 2 ? false : true);
    s.mixedContent(5000, 21);
    size_t before = s.expected().size();
    if (c.lastStep == 0) s.literal('L');
    if (c.lastStep == 1) s.match(100, 77);
    if (c.lastStep == 2) {
        s.endOfBlock();
        before = s.expected().size();
        s.storedBlock(true, patternBytes(300, 22));
    } else {
        s.endOfBlock();
    }
    const uint32_t size = static_cast<uint32_t>(s.expected().size() + c.sizeOffset);
    const Outcome o = inflate(s, size);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.fault, c.fault);
    if (c.status == ZS_OK) {
        EXPECT_TRUE(o.output == s.expected());
        return;
    }
    // A stream that ends short of the size has put all of its bytes out before its end shows
    // that they are too few.
    if (c.sizeOffset > 0) {
        EXPECT_TRUE(o.output == s.expected());
        return;
    }
    // The step that goes too far may have reached the output; nothing after it does, and a
    // stored block is refused before any of its bytes.
    ASSERT_GE(o.output.size(), before);
    ASSERT_LE(o.output.size(), s.expected().size());
    EXPECT_TRUE(std::equal(o.output.begin(), o.output.end(), s.expected().begin()));
    if (c.lastStep == 2) {
        EXPECT_EQ(o.output.size(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SizeLimit,
    ::testing::Values(
        SizeCase{"LiteralOneTooMany", 0, -1, ZS_BAD_DATA, DecoderFault::PastSize},
        SizeCase{"LiteralExact", 0, 0, ZS_OK, DecoderFault::None},
        SizeCase{"LiteralFewer", 0, 1, ZS_BAD_DATA, DecoderFault::EndsShortOfSize},
        SizeCase{"MatchOneTooMany", 1, -1, ZS_BAD_DATA, DecoderFault::PastSize},
        SizeCase{"MatchExact", 1, 0, ZS_OK, DecoderFault::None},
        SizeCase{"MatchFewer", 1, 1, ZS_BAD_DATA, DecoderFault::EndsShortOfSize},
        SizeCase{"StoredOneTooMany", 2, -1, ZS_BAD_DATA, DecoderFault::PastSize},
        SizeCase{"StoredExact", 2, 0, ZS_OK, DecoderFault::None},
        SizeCase{"StoredFewer", 2, 1000, ZS_BAD_DATA, DecoderFault::EndsShortOfSize}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST_F(InflateTest, SizesOfTwoGigabytesAndMoreAreNotNegative) {
    DeflateStream s;
    s.fixedBlock(true);
    s.mixedContent(3000, 23);
    s.endOfBlock();
    // Taken as negative, the size would refuse the first byte. Taken as it is, every byte of
    // the stream comes out, and only its end shows them short of the size.
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        calls.clear();
        const Outcome o = inflate(s, size);
        EXPECT_EQ(o.status, ZS_BAD_DATA) << size;
        EXPECT_EQ(o.fault, DecoderFault::EndsShortOfSize) << size;
        EXPECT_TRUE(o.output == s.expected()) << size;
    }
}

// ---------------------------------------------------------------------------------------------
// Where the data end: the compressed size cuts the stream, or the stream never ends.

// A stream of several blocks of each kind, whose last end-of-block code lies in its last
// byte.
DeflateStream severalBlocks() {
    DeflateStream s;
    s.fixedBlock(false);
    s.mixedContent(6000, 31);
    s.endOfBlock();
    s.storedBlock(false, patternBytes(3000, 32));
    s.dynamicBlock(true, fullLiteralLengths(), fullDistanceLengths());
    s.mixedContent(6000, 33);
    s.endOfBlock();
    return s;
}

class CutStream : public InflateTest, public ::testing::WithParamInterface<double> {};

TEST_P(CutStream, IsBadDataAndKeepsWhatCameBefore) {
    const DeflateStream s = severalBlocks();
    const size_t cut = static_cast<size_t>(GetParam() * static_cast<double>(s.stream().size()));
    ASSERT_LT(cut, s.stream().size());
    // The archive still holds the whole stream: the reader must stop at the compressed size.
    const Outcome o = inflate(concat(s.stream(), kNextRecord), static_cast<uint32_t>(cut),
                              static_cast<uint32_t>(s.expected().size()));
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::DataEndTooSoon);
    EXPECT_LE(o.position, static_cast<int64_t>(cut));
    // Every step whose bits all lie before the cut came out as it should.
    size_t complete = 0;
    for (const auto& step : s.steps()) {
        if (step.bitsAfter <= 8 * cut) complete = step.written;
    }
    ASSERT_GE(o.output.size(), complete);
    EXPECT_TRUE(
        std::equal(s.expected().begin(), s.expected().begin() + complete, o.output.begin()));
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutStream,
                         ::testing::Values(0.0, 0.001, 0.25, 0.5, 0.6, 0.75, 0.9, 0.999));

TEST_F(InflateTest, StreamCutByOneByteIsBadData) {
    const DeflateStream s = severalBlocks();
    const uint32_t cut = static_cast<uint32_t>(s.stream().size() - 1);
    const Outcome o =
        inflate(concat(s.stream(), kNextRecord), cut, static_cast<uint32_t>(s.expected().size()));
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::DataEndTooSoon);
}

TEST_F(InflateTest, EndOfBlockCodeBeyondTheDataIsBadData) {
    // A last fixed block whose data end before its end-of-block code: the zero bits that
    // follow the data would spell it, but they are not the member's.
    DeflateStream s;
    s.fixedBlock(true);
    literals(s, "abcd");
    const size_t bitsBeforeEnd = s.bits().bitCount();
    ASSERT_LT((8 - bitsBeforeEnd % 8) % 8, 7u) << "the code must not fit in the last byte";
    s.endOfBlock();
    const uint32_t cut = static_cast<uint32_t>(bytesForBits(bitsBeforeEnd));
    ASSERT_LT(cut, s.stream().size());
    const Outcome o = inflate(concat(s.stream(), kNextRecord), cut, 4);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::DataEndTooSoon);
    EXPECT_EQ(o.output, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

TEST_F(InflateTest, NoDataAtAllIsBadData) {
    const Outcome o = inflate(filledBytes(100, 0), 0, 1000);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::DataEndTooSoon);
    EXPECT_TRUE(o.output.empty());
    EXPECT_EQ(o.position, 0);
}

// A stored block whose LEN and NLEN lie past the data: their zero bytes would pass for an empty
// block of the wrong complement.
TEST_F(InflateTest, StoredLengthsBeyondTheDataAreBadData) {
    DeflateStream s;
    s.bits().blockHeader(true, 0);
    const Outcome o = inflate(concat(s.stream(), filledBytes(20, 0)), 1, 100);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::DataEndTooSoon);
    EXPECT_TRUE(o.output.empty());
}

// A dynamic header whose code lengths run past the data: the zero bits spell lengths of 0 (the
// code-length code's all-zero code is length 0) up to the last one, and only then does the
// header show that its lengths were not the member's.
TEST_F(InflateTest, CodeLengthsBeyondTheDataAreBadData) {
    DeflateStream s;
    s.dynamicBlock(true, fullLiteralLengths(), fullDistanceLengths());
    literals(s, "abc");
    s.endOfBlock();
    const uint32_t cut = 20;  // 3 + 14 + 19 * 3 header bits, then some of the lengths
    ASSERT_LT(cut, s.stream().size());
    const Outcome o = inflate(concat(s.stream(), kNextRecord), cut, 3);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::DataEndTooSoon);
    EXPECT_TRUE(o.output.empty());
}

TEST_F(InflateTest, ChainOfEmptyStoredBlocksRunningIntoZerosEnds) {
    // Thousands of empty blocks, none of them the last, then the end of the data: the blocks
    // continue in zero bits past the end, and the decoder must notice and stop.
    DeflateStream s;
    for (int i = 0; i < 3000; ++i) s.storedBlock(false, {});
    const Outcome o = inflate(concat(s.stream(), filledBytes(20000, 0)),
                              static_cast<uint32_t>(s.stream().size()), 0xFFFFFFFFu);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::DataEndTooSoon);
    EXPECT_TRUE(o.output.empty());
}

TEST_F(InflateTest, ChainOfEmptyFixedBlocksRunningIntoZerosEnds) {
    DeflateStream s;
    for (int i = 0; i < 3000; ++i) {
        s.fixedBlock(false);
        s.endOfBlock();
    }
    const Outcome o = inflate(concat(s.stream(), filledBytes(20000, 0)),
                              static_cast<uint32_t>(s.stream().size()), 0xFFFFFFFFu);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::DataEndTooSoon);
    EXPECT_TRUE(o.output.empty());
}

TEST_F(InflateTest, ArchiveShorterThanTheCompressedSizeIsAReadFailure) {
    const DeflateStream s = severalBlocks();
    const Outcome o = inflate(s.stream(), static_cast<uint32_t>(s.stream().size() + 5000),
                              static_cast<uint32_t>(s.expected().size()));
    EXPECT_EQ(o.status, ZS_READ_FAILED);
}

// ---------------------------------------------------------------------------------------------
// The give-back: after the last block the archive stands just past the last byte the stream
// used, however much more the compressed size let the reader buffer.

struct EndCase {
    const char* name;
    std::function<void(DeflateStream&)> build;
    bool endsMidByte;
    int parity;  // the stream's length modulo 2
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class GiveBack : public InflateTest,
                 public ::testing::WithParamInterface<std::pair<EndCase, uint32_t>> {};

TEST_P(GiveBack, LeavesTheArchiveJustPastTheStream) {
    const EndCase& c = GetParam().first;
    const uint32_t extra = GetParam().second;
    DeflateStream s;
    c.build(s);
    ASSERT_EQ(s.bits().bitCount() % 8 != 0, c.endsMidByte);
    ASSERT_EQ(static_cast<int>(s.stream().size() % 2), c.parity);
    expectZlibAgrees(s.stream(), s.expected());
    const std::vector<uint8_t> marker = patternBytes(extra + 16, 41);
    const Outcome o =
        inflate(concat(s.stream(), marker), static_cast<uint32_t>(s.stream().size() + extra),
                static_cast<uint32_t>(s.expected().size()));
    EXPECT_EQ(o.status, ZS_OK);
    EXPECT_TRUE(o.output == s.expected());
    EXPECT_EQ(o.position, static_cast<int64_t>(s.stream().size()));
}

void fixedLiterals(DeflateStream& s, unsigned count, uint8_t first) {
    s.fixedBlock(true);
    for (unsigned i = 0; i < count; ++i) s.literal(static_cast<uint8_t>(first + i));
    s.endOfBlock();
}

const EndCase kEndCases[] = {
    // 3 header bits, n literals of 8 bits, 7 end bits: 2 bits into the last byte.
    {"MidByteOddLength", [](DeflateStream& s) { fixedLiterals(s, 3, 'a'); }, true, 1},
    {"MidByteEvenLength", [](DeflateStream& s) { fixedLiterals(s, 4, 'a'); }, true, 0},
    // Literals of 9 bits: 3 + 6 * 9 + 7 = 64 bits, four whole words.
    {"OnAWordBoundary", [](DeflateStream& s) { fixedLiterals(s, 6, 200); }, false, 0},
    // 3 + 9 * 9 + 7 = 91: 11.4 bytes.
    {"MidByteAfterNineBitLiterals", [](DeflateStream& s) { fixedLiterals(s, 9, 200); }, true, 0},
    {"StoredLastBlockOddLength",
     [](DeflateStream& s) {
         s.fixedBlock(false);
         literals(s, "head");
         s.endOfBlock();
         s.storedBlock(true, patternBytes(101, 42));
     },
     false, 1},
    {"StoredLastBlockEvenLength",
     [](DeflateStream& s) {
         s.storedBlock(false, patternBytes(5000, 43));
         s.storedBlock(true, patternBytes(100, 44));
     },
     false, 0},
    {"LongStreamMidByte",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         s.mixedContent(30000, 45);
         // Literals of 9 bits move the end until it lies inside a byte of an odd count.
         auto endBits = [&s] { return s.bits().bitCount() + 7; };
         while (endBits() % 8 == 0 || bytesForBits(endBits()) % 2 == 0) s.literal(200);
         s.endOfBlock();
     },
     true, 1},
};

std::vector<std::pair<EndCase, uint32_t>> giveBackCases() {
    std::vector<std::pair<EndCase, uint32_t>> cases;
    for (const EndCase& c : kEndCases) {
        for (uint32_t extra : {0u, 1u, 2u, 3u, 5000u}) cases.emplace_back(c, extra);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Ends, GiveBack, ::testing::ValuesIn(giveBackCases()),
                         [](const ::testing::TestParamInfo<std::pair<EndCase, uint32_t>>& info) {
                             return std::string(info.param.first.name) + "_Extra" +
                                    std::to_string(info.param.second);
                         });

TEST_F(InflateTest, BlockType3IsRefusedWithoutReadingFurther) {
    DeflateStream s;
    s.bits().blockHeader(true, 3);
    s.bits().putBytes(patternBytes(50, 46));
    const Outcome o = inflate(s.stream(), static_cast<uint32_t>(s.stream().size()), 100);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::ReservedBlockType);
    EXPECT_EQ(o.position, 1);
}

// ---------------------------------------------------------------------------------------------
// A stop asked for at a progress report.

struct StopCase {
    const char* name;
    std::function<void(DeflateStream&)> build;
    int stopAt;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopRequest : public InflateTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopRequest, EndsWithTheFlushTheGiveBackAndTheFinalReport) {
    const StopCase& c = GetParam();
    DeflateStream s;
    c.build(s);
    const uint32_t size = static_cast<uint32_t>(s.expected().size());
    const std::vector<zipex_test::CountdownReport> reports =
        zipex_test::countdownReports(stepOutputs(s), size);
    ASSERT_GT(reports.size(), static_cast<size_t>(c.stopAt));
    const zipex_test::CountdownReport& stop = reports[static_cast<size_t>(c.stopAt)];
    const DeflateStream::Step& step = s.steps()[stop.step];
    stopAt = c.stopAt;

    const Outcome o = inflate(s, size);
    EXPECT_EQ(o.status, ZS_ABORTED);
    std::vector<Call> expected = callsFor(s, size);
    expected.resize(static_cast<size_t>(c.stopAt) + 1);
    expected.emplace_back(0, static_cast<int32_t>(size));
    EXPECT_EQ(calls, expected);
    // What was decoded before the stop reached the file, and the input was given back up to
    // the last byte that was read from.
    EXPECT_EQ(o.output.size(), step.written);
    EXPECT_TRUE(std::equal(o.output.begin(), o.output.end(), s.expected().begin()));
    EXPECT_EQ(o.position, static_cast<int64_t>(bytesForBits(step.bitsAfter)));
}

const StopCase kStopCases[] = {
    {"AtTheFirstReport",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         s.mixedContent(100000, 51);
         s.endOfBlock();
     },
     0},
    {"AtTheSecondReport",
     [](DeflateStream& s) {
         s.dynamicBlock(true, fullLiteralLengths(), fullDistanceLengths());
         s.mixedContent(100000, 52);
         s.endOfBlock();
     },
     1},
    {"AtAStoredBlockBeforeItsBytes",
     [](DeflateStream& s) {
         s.fixedBlock(false);
         literals(s, "stored next");
         s.endOfBlock();
         s.storedBlock(false, patternBytes(40000, 53));
         s.fixedBlock(true);
         s.endOfBlock();
     },
     0},
};

INSTANTIATE_TEST_SUITE_P(Stops, StopRequest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(InflateTest, StopAtTheFinalReportOfAGoodMember) {
    DeflateStream s;
    s.fixedBlock(true);
    s.mixedContent(5000, 54);
    s.endOfBlock();
    stopFinal = true;
    const Outcome o = inflate(s, static_cast<uint32_t>(s.expected().size()));
    EXPECT_EQ(o.status, ZS_ABORTED);
    EXPECT_TRUE(o.output == s.expected());
    EXPECT_EQ(o.position, static_cast<int64_t>(s.stream().size()));
}

TEST_F(InflateTest, StopAtTheFinalReportOverridesBadData) {
    DeflateStream s;
    s.bits().blockHeader(true, 3);
    stopFinal = true;
    const Outcome o = inflate(s, 10);
    EXPECT_EQ(o.status, ZS_ABORTED);
}

// ---------------------------------------------------------------------------------------------
// Failures of the environment.

TEST_F(InflateTest, EveryAllocationFailingInTurnIsNoMemory) {
    DeflateStream s;
    s.dynamicBlock(false, fullLiteralLengths(), fullDistanceLengths());
    s.mixedContent(3000, 61);
    s.endOfBlock();
    s.storedBlock(false, patternBytes(100, 62));
    s.fixedBlock(false);
    s.mixedContent(1000, 63);
    s.endOfBlock();
    s.dynamicBlock(true, completeLengths(286, allSymbols(286, 20)), fullDistanceLengths());
    literals(s, "last");
    s.endOfBlock();
    const uint32_t size = static_cast<uint32_t>(s.expected().size());

    const Outcome good = inflate(s, size);
    ASSERT_EQ(good.status, ZS_OK);
    ASSERT_TRUE(good.output == s.expected());
    const long allocations = good.allocations;
    // At least the two fixed trees, the window and the two trees of each dynamic header.
    EXPECT_GE(allocations, 7);
    for (long n = 1; n <= allocations; ++n) {
        calls.clear();
        failAt_ = n;
        const Outcome o = inflate(s, size);
        EXPECT_EQ(o.status, ZS_NO_MEMORY) << "allocation " << n;
        EXPECT_EQ(MemLiveBlocks(), liveAtStart_) << "allocation " << n;
    }
    failAt_ = 0;
}

// The fixed trees are built at the first fixed block of a call and serve every member after
// it; a member without fixed blocks builds none, and the call's end releases them.
TEST_F(InflateTest, FixedTreesAreBuiltOncePerCall) {
    DeflateStream fixed;
    fixed.fixedBlock(true);
    literals(fixed, "fixed codes");
    fixed.endOfBlock();
    DeflateStream stored;
    stored.storedBlock(true, patternBytes(50, 7));
    const auto member = [](const DeflateStream& s) {
        return zipex_test::rawMember(concat(s.stream(), kNextRecord),
                                     static_cast<uint32_t>(s.stream().size()),
                                     static_cast<uint32_t>(s.expected().size()));
    };
    endsCall_ = false;
    const Outcome storedOnly = run(Inflate, member(stored));
    const Outcome first = run(Inflate, member(fixed));
    const Outcome second = run(Inflate, member(fixed));
    ASSERT_EQ(storedOnly.status, ZS_OK);
    ASSERT_EQ(first.status, ZS_OK);
    ASSERT_EQ(second.status, ZS_OK);
    EXPECT_TRUE(second.output == fixed.expected());
    EXPECT_EQ(storedOnly.allocations, 1) << "the window only";
    EXPECT_EQ(first.allocations, storedOnly.allocations + 3) << "two trees, one working array";
    EXPECT_EQ(second.allocations, storedOnly.allocations);
    EXPECT_EQ(MemLiveBlocks(), liveAtStart_ + 2);
    DecodersEndCall();
    EXPECT_EQ(MemLiveBlocks(), liveAtStart_);
    EXPECT_EQ(FixedTreeOf(FixedTree::Literals), nullptr);
}

// An output that refuses every write: the failure is passed on, and the host hears nothing
// but the final report, since the windows made before a progress report are written before
// the host is called. 10000 bytes fail at the end, 100000 before their first progress report.
class InflateWriteFailure : public InflateTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(InflateWriteFailure, IsPassedOnBeforeAnyProgressReport) {
    DeflateStream s;
    s.fixedBlock(true);
    s.mixedContent(GetParam(), 64);
    s.endOfBlock();
    const uint32_t size = static_cast<uint32_t>(s.expected().size());
    outputFile_ = OutputFile::RefusesWrites;
    const Outcome o =
        inflate(concat(s.stream(), kNextRecord), static_cast<uint32_t>(s.stream().size()), size);
    EXPECT_EQ(o.status, ZS_WRITE_FAILED);
    EXPECT_EQ(calls, std::vector<Call>{Call(0, static_cast<int32_t>(size))});
    EXPECT_EQ(std::string(o.output.begin(), o.output.end()), "present");
}

INSTANTIATE_TEST_SUITE_P(Sizes, InflateWriteFailure, ::testing::Values(10000u, 100000u));

// ---------------------------------------------------------------------------------------------
// An encrypted member: the password check has read the 12-byte header and left the keys ready;
// the compressed size counts the header.

TEST_F(InflateTest, EncryptedMemberInflates) {
    DeflateStream s;
    s.fixedBlock(false);
    s.mixedContent(8000, 71);
    s.endOfBlock();
    s.storedBlock(false, patternBytes(6000, 72));
    s.dynamicBlock(true, fullLiteralLengths(), fullDistanceLengths());
    s.mixedContent(8000, 73);
    s.endOfBlock();
    const uint32_t storedCrc = crc32Of(s.expected());
    const uint32_t size = static_cast<uint32_t>(s.expected().size());
    const Member encrypted =
        zipex_test::encryptedMemberOf(s.stream(), size, "inflate pw", storedCrc);

    const Outcome o = inflate(encrypted);
    EXPECT_EQ(encrypted.compressedSize, s.stream().size() + CryptHeaderSize);
    EXPECT_EQ(o.status, ZS_OK);
    EXPECT_TRUE(o.output == s.expected());
    EXPECT_EQ(~o.crc, storedCrc);
    EXPECT_EQ(o.position, static_cast<int64_t>(encrypted.compressedSize));
    EXPECT_EQ(calls, callsFor(s, size));
}

// A compressed size below the header that the password check has read leaves no room for a
// stream: bad data, with nothing read or written.
TEST_F(InflateTest, EncryptedMemberSmallerThanItsHeaderIsBadData) {
    DeflateStream s;
    s.fixedBlock(true);
    literals(s, "abc");
    s.endOfBlock();
    Member encrypted =
        zipex_test::encryptedMemberOf(s.stream(), 3, "inflate pw", crc32Of(s.expected()));
    encrypted.compressedSize = CryptHeaderSize - 1;
    const Outcome o = inflate(encrypted);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::SizeUnderHeader);
    EXPECT_TRUE(o.output.empty());
    EXPECT_EQ(o.position, static_cast<int64_t>(CryptHeaderSize));
}

}  // namespace
