// Imploded members through ZIP_Decompress, beyond the round trips: a final match longer than
// the member, tree descriptions that are not valid, and a stop in the middle of a member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "member_checks.h"
#include "implode_encoder.h"
#include "sample_contents.h"

using namespace zipex_test;

namespace {

MemberSpec Imploded(const std::string& name, const std::vector<uint8_t>& data, uint16_t flags,
                    std::vector<uint8_t> compressed) {
    MemberSpec m;
    m.name = name;
    m.data = data;
    m.method = 6;
    m.flags = flags;
    m.rawCompressed = std::move(compressed);
    return m;
}

struct BadCase {
    const char* title;
    uint16_t flags;
    std::vector<uint8_t> compressed;
    uint32_t claimedSize;
    DecoderFault fault;  // the rule the data break
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.title; }

std::vector<BadCase> BadCases() {
    const std::vector<uint8_t> run(1000, 'a');
    return {
        // The encoder's last match runs to the end of the data: a member one byte shorter
        // than the data gets more output than it may hold.
        {"final match longer than the member", 0, implode(run, false, false), 999,
         DecoderFault::PastSize},
        // One description byte: 16 lengths of 6 bits, where the length tree needs 64.
        {"tree description of the wrong length", 0, {0x00, 0xF5}, 10,
         DecoderFault::TreeDescriptionSize},
        // Four lengths of 1 bit and sixty of 6: more codes than a prefix code can hold.
        {"over-subscribed tree", 0, {0x04, 0x30, 0xF5, 0xF5, 0xF5, 0xB5}, 10,
         DecoderFault::TreeLengths},
        {"tree descriptions cut short", implodeFlags(true, true), {0x10}, 10,
         DecoderFault::DataEndTooSoon},
    };
}

class ExplodeBadData : public ::testing::TestWithParam<BadCase> {};

// A bad member is reported and leaves no file, and the next member still extracts.
TEST_P(ExplodeBadData, IsReportedAndTheRunGoesOn) {
    const BadCase& c = GetParam();
    MemberSpec m = Imploded("bad.bin", std::vector<uint8_t>(c.claimedSize, 'a'), c.flags,
                            c.compressed);
    Workspace ws;
    ExpectBadDataThenNext(ws, m, c.claimedSize, c.fault);
}

INSTANTIATE_TEST_SUITE_P(Extract, ExplodeBadData, ::testing::ValuesIn(BadCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                             return CaseName(info.param.title);
                         });

// A stop requested at the first progress report: the end sequence still runs (the final
// report comes), the output is deleted and the run ends.
TEST(Explode, StopMidMember) {
    const std::vector<uint8_t>& data = sampleContent("over-64k");
    Workspace ws;
    ExpectStopAtFirstReport(
        ws, Imploded("text", data, implodeFlags(true, true), implode(data, true, true)));
}

}  // namespace
