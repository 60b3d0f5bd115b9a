// Reduced members through ZIP_Decompress: hand-coded streams for each rule of the format
// (follower sets, DLE escapes, copies of every factor) and for bad data.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bit_writer.h"
#include "harness.h"
#include "member_checks.h"

using namespace zipex_test;

namespace {

using Followers = std::map<uint8_t, std::vector<uint8_t>>;
constexpr uint8_t kDle = 144;

unsigned IndexWidth(size_t n) {
    unsigned width = 1;
    while ((1u << width) < n) ++width;
    return width;
}

// The follower sets for 255 down to 0, then each intermediate byte: 8 plain bits where the
// previous byte has no followers, else a 0 bit and its index in the set, or a 1 bit and 8 bits.
std::vector<uint8_t> ReducedStream(const Followers& followers, const std::vector<uint8_t>& bytes) {
    BitWriter w;
    for (int value = 255; value >= 0; --value) {
        const auto set = followers.find(static_cast<uint8_t>(value));
        if (set == followers.end()) {
            w.putBits(0, 6);
            continue;
        }
        w.putBits(static_cast<uint32_t>(set->second.size()), 6);
        for (uint8_t b : set->second) w.putBits(b, 8);
    }
    uint8_t last = 0;
    for (uint8_t c : bytes) {
        const auto set = followers.find(last);
        if (set == followers.end() || set->second.empty()) {
            w.putBits(c, 8);
        } else {
            size_t index = 0;
            while (index < set->second.size() && set->second[index] != c) ++index;
            if (index < set->second.size()) {
                w.putBits(0, 1);
                w.putBits(static_cast<uint32_t>(index), IndexWidth(set->second.size()));
            } else {
                w.putBits(1, 1);
                w.putBits(c, 8);
            }
        }
        last = c;
    }
    return w.bytes();
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<uint8_t> Prefix(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

struct StreamCase {
    const char* title;
    uint16_t method;
    std::vector<uint8_t> compressed;
    std::string content;   // what the member must decode to
    bool good;
    DecoderFault fault = DecoderFault::None;  // for a bad one, the rule it breaks
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.title; }

// 2100 bytes of varied text, then DLE 0x81 0: a copy of 4 bytes from a distance that only the
// factor decides (257, 513, 1025 or 2049 for factors 1 to 4).
StreamCase FactorCase(uint16_t method) {
    std::string prefix;
    for (int i = 0; prefix.size() < 2100; ++i) prefix += std::to_string(i * 7919) + ",";
    prefix.resize(2100);
    const uint32_t factor = method - 1u;
    const size_t distance = (0x81u >> (8 - factor)) * 256 + 1;
    const std::string copied = prefix.substr(prefix.size() - distance, 4);
    static const char* titles[] = {"", "", "method 2, factor 1", "method 3, factor 2",
                                   "method 4, factor 3", "method 5, factor 4"};
    return {titles[method], method, ReducedStream({}, Join({Bytes(prefix), {kDle, 0x81, 0}})),
            prefix + copied, true};
}

std::vector<StreamCase> StreamCases() {
    const std::string zeros6(6, '\0');
    const std::string zeros132(132, '\0');
    std::vector<StreamCase> cases = {
        {"bytes without followers", 5, ReducedStream({}, Bytes("abc")), "abc", true},
        {"DLE 0 is DLE itself", 5, ReducedStream({}, {'x', kDle, 0, 'y'}), "x\x90y", true},
        {"a copy that overlaps itself", 5, ReducedStream({}, {'a', 'b', 'c', kDle, 0x03, 2}),
         "abcabcabc", true},
        {"distance 1 and length count 7", 5, ReducedStream({}, {'z', kDle, 0x07, 0}),
         std::string(11, 'z'), true},
        {"factor 1 long length", 2, ReducedStream({}, {'q', kDle, 0x7F, 10, 0}),
         std::string(141, 'q'), true},
        {"factor 1 long length reaching before the start", 2,
         ReducedStream({}, {'q', kDle, 0xFF, 2, 0}), "q" + zeros132, true},
        {"factor 4 copy from before the start", 5, ReducedStream({}, {'a', kDle, 0xF3, 0}),
         "a" + zeros6, true},
        {"follower sets and their indexes", 5,
         ReducedStream({{0, {'h', 'i'}}, {'h', {'e'}}, {'e', {'y', 'x', 'w'}}},
                       Bytes("heyhez")), "heyhez", true},
        {"empty member", 5, ReducedStream({{'a', {'b'}}}, {}), "", true},
        {"data end before the member's size", 5, ReducedStream({}, Bytes("abc")), "abcdef",
         false, DecoderFault::DataEndTooSoon},
        {"data end within the follower sets", 5,
         Prefix(ReducedStream({{'a', {'b'}}}, Bytes("abc")), 100), "abc", false,
         DecoderFault::DataEndTooSoon},
        {"copy longer than the member", 5, ReducedStream({}, {'z', kDle, 0x07, 0}),
         std::string(5, 'z'), false, DecoderFault::PastSize},
    };
    for (uint16_t method = 2; method <= 5; ++method) cases.push_back(FactorCase(method));

    // A follower count of 33: six bits allow it, the format does not.
    BitWriter tooMany;
    tooMany.putBits(33, 6);
    for (int i = 0; i < 33; ++i) tooMany.putBits('a', 8);
    for (int value = 254; value >= 0; --value) tooMany.putBits(0, 6);
    tooMany.putBits('a', 8);
    cases.push_back(
        {"follower count above 32", 5, tooMany.bytes(), "a", false, DecoderFault::FollowerCount});

    // A set of three bytes takes a 2-bit index; index 3 lies beyond it.
    BitWriter beyond;
    for (int value = 255; value >= 1; --value) beyond.putBits(0, 6);
    beyond.putBits(3, 6);
    for (uint8_t b : Bytes("abc")) beyond.putBits(b, 8);
    beyond.putBits(0, 1);
    beyond.putBits(3, 2);
    cases.push_back(
        {"index beyond its set", 5, beyond.bytes(), "a", false, DecoderFault::FollowerIndex});
    // The same with plenty of data behind it, where the bytes are read through a cursor.
    std::vector<uint8_t> beyondFar = beyond.bytes();
    beyondFar.resize(beyondFar.size() + 64, 0xFF);
    cases.push_back({"index beyond its set, far from the end", 5, beyondFar, "a", false,
                     DecoderFault::FollowerIndex});
    return cases;
}

class UnreduceStream : public ::testing::TestWithParam<StreamCase> {};

// Each stream as the first member, a plain member after it: a bad one is reported and leaves
// no file, and the next member still extracts.
TEST_P(UnreduceStream, DecodesOrIsBadData) {
    const StreamCase& c = GetParam();
    MemberSpec m = Stored("reduced.bin", c.content);
    m.method = c.method;
    m.rawCompressed = c.compressed;
    Workspace ws;
    const uint32_t size = static_cast<uint32_t>(c.content.size());
    if (c.good) {
        ExpectExtracted(ws, m, size);
    } else {
        ExpectBadDataThenNext(ws, m, size, c.fault);
    }
}

INSTANTIATE_TEST_SUITE_P(Extract, UnreduceStream, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return CaseName(info.param.title);
                         });

// A stop requested at the member's first progress report: the end sequence still runs (the
// final report comes), the output is deleted and the run ends.
TEST(Unreduce, StopMidMember) {
    std::vector<uint8_t> intermediate = {'r'};
    // Each copy repeats the last byte 15 + 255 + 3 = 273 times (factor 4, V = 0x0F, c2 = 255).
    while (intermediate.size() < 4 * 200) {
        for (uint8_t b : {kDle, uint8_t{0x0F}, uint8_t{255}, uint8_t{0}}) intermediate.push_back(b);
    }
    const std::string content(1 + 200 * 273, 'r');
    MemberSpec m = Stored("runs.bin", content);
    m.method = 5;
    m.rawCompressed = ReducedStream({}, intermediate);
    Workspace ws;
    ExpectStopAtFirstReport(ws, m);
}

}  // namespace
