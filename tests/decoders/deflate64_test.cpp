// Deflate64 (method 9), inflate's variant, on hand-built streams: length symbol 285 as a base
// of 3 with 16 extra bits, distance symbols 30 and 31, matches longer than the window and
// reaching back its whole 64 KiB; and the rules it shares with deflate, which still make bad
// data. The same streams through plain inflate show where the two differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "decoders/fault.h"
#include "decoders/inflate.h"
#include "tests/decoders/decoder_fixture.h"
#include "tests/support/bit_writer.h"
#include "tests/support/lcg.h"
#include "tests/support/test_files.h"
#include "tests/support/zlib_codec.h"

namespace {

using zipex_test::Call;
using zipex_test::completeLengths;
using zipex_test::crc32Of;
using zipex_test::DeflateStream;
using zipex_test::Outcome;

// The pieces in which the decoder counts a match: deflate's longest match at a time.
constexpr uint32_t kMatchPiece = 258;

// The countdown of the progress reports, with every match longer than a piece counted in
// pieces. A stored block, counted whole, is the step whose bytes had not been written when it
// was counted.
std::vector<Call> callsFor(const DeflateStream& s, uint32_t uncompressed) {
    std::vector<uint32_t> produced;
    size_t total = 0;
    for (const DeflateStream::Step& step : s.steps()) {
        const bool stored = step.written == total;
        total += step.produced;
        uint32_t left = step.produced;
        while (!stored && left > kMatchPiece) {
            produced.push_back(kMatchPiece);
            left -= kMatchPiece;
        }
        produced.push_back(left);
    }
    return zipex_test::countdownCalls(produced, uncompressed);
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    zipex_test::Lcg random{seed};
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.next());
    return bytes;
}

void literals(DeflateStream& s, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) s.literal(b);
}

// A dynamic block in which every literal/length symbol and every distance symbol has a code.
void dynamicBlockWithAllSymbols(DeflateStream& s, bool last) {
    std::vector<unsigned> literal(288), distance(32);
    for (unsigned i = 0; i < 288; ++i) literal[i] = i;
    for (unsigned i = 0; i < 32; ++i) distance[i] = i;
    s.dynamicBlock(last, completeLengths(288, literal), completeLengths(32, distance));
}

class Deflate64Test : public zipex_test::DecoderTest {
protected:
    Outcome decode(const zipex_test::Decoder& decoder, const DeflateStream& s,
                   uint32_t uncompressed) {
        const Outcome outcome =
            run(decoder, zipex_test::memberOf(s.stream(), uncompressed));
        expectCleanEnd(outcome, uncompressed);
        return outcome;
    }
};

// ---------------------------------------------------------------------------------------------
// Valid streams: exactly their content, its CRC, the input taken up to the stream's last byte,
// and the progress reports of the countdown.

struct ValidCase {
    const char* name;
    std::function<void(DeflateStream&)> build;
};

void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

const ValidCase kValidCases[] = {
    // A run of the longest length, 3 + 65535, longer than the whole window.
    {"LongestMatchIsARun",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         s.literal('a');
         s.matchVia285(65538, 1);
         s.literal('b');
         s.endOfBlock();
     }},
    // Symbol 285 with short lengths: 3 (no extra bits set) and 258, which deflate writes as
    // 285 without extra bits.
    {"Symbol285WithShortLengths",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, {'x', 'y', 'z', 'w'});
         s.matchVia285(3, 4);
         s.matchVia285(258, 2);
         s.match(258, 3);  // 284 with all five extra bits set
         s.endOfBlock();
     }},
    // Random bytes filling the window, then matches at each end of distance symbols 30 and 31,
    // the farthest of them the whole window back, in a fixed and in a dynamic block.
    {"DistanceSymbols30And31",
     [](DeflateStream& s) {
         s.fixedBlock(false);
         literals(s, randomBytes(66000, 3));
         for (unsigned distance : {32769u, 49152u, 49153u, 65535u, 65536u}) {
             s.match(40, distance);
         }
         s.endOfBlock();
         dynamicBlockWithAllSymbols(s, true);
         for (unsigned distance : {65536u, 50000u, 32769u}) s.match(1000, distance);
         s.endOfBlock();
     }},
    // Long matches far back, their sources and destinations crossing the window's end.
    {"LongMatchesFarBack",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, randomBytes(60000, 5));
         s.match(65538, 40000);
         s.match(30000, 65536);
         s.match(65538, 65536);
         s.endOfBlock();
     }},
    // A stored block of random bytes past 32 KiB, reached back into from a later block.
    {"StoredBlockThenFarMatches",
     [](DeflateStream& s) {
         s.storedBlock(false, randomBytes(50000, 7));
         s.storedBlock(false, randomBytes(20000, 8));
         s.fixedBlock(true);
         s.match(5000, 65000);
         s.match(70000 - 5000, 50000);
         s.endOfBlock();
     }},
    // Blocks of 49 bits, so that the symbols of the eight blocks start at each bit of a byte,
    // a byte boundary among them.
    {"BlocksStartingAtEveryBit",
     [](DeflateStream& s) {
         for (int block = 0; block < 16; ++block) {
             s.fixedBlock(block == 15);
             s.literal(static_cast<uint8_t>(144 + 7 * block));  // 9 bits
             s.matchVia285(300 + 97 * block, 5 + block % 2);      // 8 + 16, then 5 + 1
             s.endOfBlock();                  // 7 bits
         }
     }},
    // Before any output the window holds zeros, a whole window back too.
    {"FarMatchBeforeTheFirstByte",
     [](DeflateStream& s) {
         s.fixedBlock(true);
         s.literal('q');
         s.match(300, 65536);
         s.endOfBlock();
     }},
};

class ValidDeflate64 : public Deflate64Test, public ::testing::WithParamInterface<ValidCase> {};

TEST_P(ValidDeflate64, DecodesExactly) {
    DeflateStream s;
    s.useDeflate64();
    GetParam().build(s);
    const uint32_t size = static_cast<uint32_t>(s.expected().size());
    const Outcome o = decode(InflateDeflate64, s, size);
    EXPECT_EQ(o.status, ZS_OK);
    EXPECT_EQ(o.output.size(), s.expected().size());
    EXPECT_TRUE(o.output == s.expected()) << "the output differs from the content";
    EXPECT_EQ(~o.crc, crc32Of(s.expected()));
    EXPECT_EQ(o.position, static_cast<int64_t>(s.stream().size()));
    EXPECT_EQ(calls, callsFor(s, size));
}

INSTANTIATE_TEST_SUITE_P(Streams, ValidDeflate64, ::testing::ValuesIn(kValidCases),
                         [](const auto& info) { return info.param.name; });

// Where deflate and Deflate64 read the same bits differently: plain inflate refuses distance
// symbols 30 and 31, and takes symbol 285 as the length 258 with no extra bits.
TEST_F(Deflate64Test, PlainInflateReadsTheSameStreamsAsDeflate) {
    DeflateStream distant;
    distant.useDeflate64();
    distant.fixedBlock(true);
    literals(distant, randomBytes(40000, 9));
    distant.match(10, 35000);
    distant.endOfBlock();
    const uint32_t distantSize = static_cast<uint32_t>(distant.expected().size());
    EXPECT_EQ(decode(InflateDeflate64, distant, distantSize).status, ZS_OK);
    const Outcome plain = decode(Inflate, distant, distantSize);
    EXPECT_EQ(plain.status, ZS_BAD_DATA);
    EXPECT_EQ(plain.fault, DecoderFault::DistanceSymbol);

    DeflateStream run;
    run.useDeflate64();
    run.fixedBlock(true);
    run.literal('r');
    run.matchVia285(3, 1);
    run.endOfBlock();
    const Outcome deflate64 = decode(InflateDeflate64, run, 4);
    EXPECT_EQ(deflate64.status, ZS_OK);
    EXPECT_EQ(deflate64.output, std::vector<uint8_t>(4, 'r'));
    // Deflate: 'r', then 258 bytes, then 16 bits that were the extra bits taken as codes.
    const Outcome deflate = decode(Inflate, run, 4);
    EXPECT_EQ(deflate.status, ZS_BAD_DATA);
    EXPECT_EQ(deflate.fault, DecoderFault::PastSize);
}

// ---------------------------------------------------------------------------------------------
// Invalid streams: bad data naming the rule, with the output never other than the content
// before the fault.

struct BadCase {
    const char* name;
    DecoderFault fault;
    std::function<void(DeflateStream&)> build;
    uint32_t sizeShort = 0;  // the member's size this much below the stream's content
    bool cutLastByte = false;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

const BadCase kBadCases[] = {
    {"LengthSymbol286", DecoderFault::LengthSymbol,
     [](DeflateStream& s) {
         dynamicBlockWithAllSymbols(s, true);
         literals(s, {'a', 'b'});
         s.rawLiteralSymbol(286);
     }},
    {"LengthSymbol287InAFixedBlock", DecoderFault::LengthSymbol,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, {'a', 'b'});
         s.rawLiteralSymbol(287);
     }},
    // The stream ends inside the 16 extra bits of symbol 285.
    {"EndInsideSymbol285sExtraBits", DecoderFault::DataEndTooSoon,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, randomBytes(5000, 11));
         s.rawLiteralSymbol(285);
         s.bits().putBits(0x1FF, 9);
     },
     0, true},
    // ... and inside the 14 extra bits of distance symbol 31.
    {"EndInsideDistance31sExtraBits", DecoderFault::DataEndTooSoon,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, randomBytes(5000, 12));
         s.rawLiteralSymbol(285);
         s.bits().putBits(1000, 16);
         s.rawDistanceSymbol(31);
         s.bits().putBits(0x3F, 6);
     },
     0, true},
    // A match longer than the window running past the member's size.
    {"LongMatchPastTheSize", DecoderFault::PastSize,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         literals(s, {'a', 'b', 'c'});
         s.match(65538, 3);
         s.endOfBlock();
     },
     30000},
    {"LastBlockEndsShortOfTheSize", DecoderFault::EndsShortOfSize,
     [](DeflateStream& s) {
         s.fixedBlock(true);
         s.literal('a');
         s.match(65538, 1);
         s.endOfBlock();
     }},
    {"BlockType3AfterAFarMatch", DecoderFault::ReservedBlockType,
     [](DeflateStream& s) {
         s.fixedBlock(false);
         literals(s, randomBytes(50000, 13));
         s.match(100, 50000);
         s.endOfBlock();
         s.bits().blockHeader(true, 3);
     }},
    {"StoredLengthCheck", DecoderFault::StoredLengthCheck,
     [](DeflateStream& s) { s.storedBlockWithNlen(true, {1, 2, 3}, 3); }},
};

class BadDeflate64 : public Deflate64Test, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadDeflate64, IsBadDataWithItsRule) {
    const BadCase& c = GetParam();
    DeflateStream s;
    s.useDeflate64();
    c.build(s);
    std::vector<uint8_t> stream = s.stream();
    if (c.cutLastByte) stream.pop_back();
    const uint32_t size =
        c.sizeShort != 0 ? static_cast<uint32_t>(s.expected().size()) - c.sizeShort
                         : static_cast<uint32_t>(s.expected().size()) + 1000;
    const Outcome o = run(InflateDeflate64, zipex_test::memberOf(stream, size));
    expectCleanEnd(o, size);
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, c.fault);
    // The piece of a match that goes too far may have reached the output, nothing after it.
    EXPECT_LT(o.output.size(), size + kMatchPiece);
    EXPECT_LE(o.output.size(), s.expected().size());
    EXPECT_TRUE(std::equal(o.output.begin(), o.output.end(), s.expected().begin()))
        << "the output is not the content before the fault";
}

INSTANTIATE_TEST_SUITE_P(Streams, BadDeflate64, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
