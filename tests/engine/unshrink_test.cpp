// Shrunk members through ZIP_Decompress: hand-coded code streams for each rule of the format
// and each way its data can be wrong.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bit_writer.h"
#include "harness.h"
#include "member_checks.h"

using namespace zipex_test;

namespace {

// A code stream: each code at the width it is written with.
struct Code {
    uint16_t value;
    unsigned width;
};

std::vector<uint8_t> CodeStream(const std::vector<Code>& codes) {
    BitWriter w;
    for (const Code& c : codes) w.putBits(c.value, c.width);
    return w.bytes();
}

std::vector<Code> At9(std::initializer_list<uint16_t> values) {
    std::vector<Code> codes;
    for (uint16_t v : values) codes.push_back({v, 9});
    return codes;
}

std::vector<Code> Join(std::initializer_list<std::vector<Code>> parts) {
    std::vector<Code> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Four widenings take the codes from 9 to 13 bits.
std::vector<Code> WidenTo13() {
    return {{256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12}};
}

// a b, then enough bytes to fill the dictionary and to move far past where the entry
// 257 = ab was made and last seen, then 257.
std::pair<std::vector<Code>, std::string> LongAfterAnEntry() {
    std::vector<Code> codes = At9({'a', 'b'});
    std::string content = "ab";
    for (uint32_t i = 0; i < 200000; ++i) {
        const char byte = static_cast<char>('c' + i % 23);
        codes.push_back({static_cast<uint8_t>(byte), 9});
        content += byte;
    }
    codes.push_back({257, 9});
    content += "ab";
    return {codes, content};
}

struct StreamCase {
    const char* title;
    std::vector<Code> codes;
    std::string content;       // the member's content, whose CRC-32 and size the headers carry
    uint32_t claimedSize;      // the uncompressed size in the headers
    bool good;                 // decodes to content
    DecoderFault fault = DecoderFault::None;  // for a bad one, the rule it breaks
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.title; }

std::vector<StreamCase> StreamCases() {
    const uint16_t a = 'a', b = 'b', c = 'c', d = 'd';
    return {
        {"bytes", At9({a, b, c}), "abc", 3, true},
        {"a code equal to the next code", At9({a, 257}), "aaa", 3, true},
        {"entries chain", At9({a, b, 257, 258, 259}), "ababbaabb", 9, true},
        {"a wider code right after widening", Join({At9({a, 256, 1}), {{b, 10}, {257, 10}}}),
         "abab", 4, true},
        {"codes of 13 bits", Join({At9({a}), WidenTo13(), {{b, 13}, {257, 13}}}), "abab", 4,
         true},
        // After a b 257 c: 257 = ab, 258 = ba, 259 = abc. The clearing frees the leaves 258 and
        // 259 and keeps 257, the prefix of 259; the next entry (cd) takes 258 again.
        {"partial clearing reuses the lowest freed code",
         At9({a, b, 257, c, 256, 2, d, 258, 257}), "ababcdcdab", 10, true},
        {"empty member", {}, "", 0, true},
        // a b c 258: 257 = ab, 258 = bc, 259 = cb; the clearing frees all three, the previous
        // code 258 among them. d then adds 257 with the free 258 as its prefix; e adds 258 = de,
        // which 257 then follows: 257 = ded.
        {"an entry whose prefix was freed takes the prefix's new string",
         At9({a, b, c, 258, 256, 2, d, 'e', 257}), "abcbcdeded", 10, true},
        // a b 257: 257 = ab, 258 = ba; both go free, 257 being the previous code. c adds 257
        // with itself as prefix: the next code 258 still decodes (c c), 257 loops.
        {"a code whose prefix is the freed previous code",
         At9({a, b, 257, 256, 2, c, 258}), "ababccc", 7, true},
        {"a code whose chain loops", At9({a, b, 257, 256, 2, c, 257}), "ababccc", 7, false,
         DecoderFault::StringChainLoops},
        {"widening past 13 bits", Join({At9({a}), WidenTo13(), {{256, 13}, {1, 13}, {b, 14}}}),
         "ab", 2, false, DecoderFault::WidthPast13},
        {"sub-code other than 1 or 2", At9({a, 256, 3, b}), "ab", 2, false,
         DecoderFault::UnknownControlCode},
        {"first code not a byte", At9({257, a}), "aa", 2, false, DecoderFault::FirstCodeNotByte},
        {"code of a free entry", At9({a, 300}), "aaa", 3, false, DecoderFault::FreeEntry},
        {"code freed by the clearing", At9({a, b, 257, c, 256, 2, 259}), "ababcabc", 8, false,
         DecoderFault::FreeEntry},
        // As the entry whose prefix was freed above, while strings come from their chains:
        // a code of an entry never made, and 257 before its prefix 258 is taken again.
        {"code of a free entry, strings from their chains",
         At9({a, b, c, 258, 256, 2, d, 300}), "abcbcdxx", 8, false, DecoderFault::FreeEntry},
        {"a chain through a free entry", At9({a, b, c, 258, 256, 2, d, 257}), "abcbcdxx", 8,
         false, DecoderFault::FreeEntry},
        {"data end before the member's size", At9({a, b, c}), "abcabcabcabc", 12, false,
         DecoderFault::DataEndTooSoon},
        {"last string longer than the member", At9({a, 257}), "aa", 2, false,
         DecoderFault::PastSize},
    };
}

class UnshrinkStream : public ::testing::TestWithParam<StreamCase> {};

// Each stream as the first member, a plain member after it: a bad one is reported and leaves
// no file, and the next member still extracts.
TEST_P(UnshrinkStream, DecodesOrIsBadData) {
    const StreamCase& c = GetParam();
    MemberSpec m = Stored("shrunk.bin", c.content);
    m.method = 1;
    m.rawCompressed = CodeStream(c.codes);
    m.central.uncompressedSize = c.claimedSize;
    m.local.uncompressedSize = c.claimedSize;
    Workspace ws;
    if (c.good) {
        ExpectExtracted(ws, m, c.claimedSize);
    } else {
        ExpectBadDataThenNext(ws, m, c.claimedSize, c.fault);
    }
}

INSTANTIATE_TEST_SUITE_P(Extract, UnshrinkStream, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return CaseName(info.param.title);
                         });

// An entry whose string was last produced some 200000 bytes earlier still decodes to it.
TEST(Unshrink, EntryUsedLongAfterItWasMade) {
    const auto [codes, content] = LongAfterAnEntry();
    MemberSpec m = Stored("long.bin", content);
    m.method = 1;
    m.rawCompressed = CodeStream(codes);
    Workspace ws;
    WriteWithNext(ws, m);
    EXPECT_EQ(ws.extract(0), ZR_OK);
    EXPECT_EQ(readFile(joinPath(ws.out, m.name)), m.data);
}

// A stop requested at the member's first progress report: the member's output is deleted,
// its end sequence still runs (the final report is made), and the run ends.
TEST(Unshrink, StopMidMember) {
    std::vector<Code> codes = At9({'x'});
    std::string content = "x";
    // Runs of x: each code one byte longer than the last, 257 = xx, 258 = xxx, ...
    for (uint16_t code = 257; content.size() < 40000; ++code) {
        if (code == 511) {
            codes.push_back({256, 9});
            codes.push_back({1, 9});
        }
        codes.push_back({code, code < 511 ? 9u : 10u});
        content += std::string(code - 255, 'x');
    }
    MemberSpec m = Stored("runs.bin", content);
    m.method = 1;
    m.rawCompressed = CodeStream(codes);
    Workspace ws;
    ExpectStopAtFirstReport(ws, m);
}

}  // namespace
