// The methods the tool decodes through their libraries (bzip2, LZMA, xz, zstd), on members the
// libraries wrote, and Deflate64 through inflate's variant, on members of the test encoder:
// unregistered, as the exports run, the loop treats them as before, a method without a
// decoder; registered, they decode with the notifications, the CRC-32 check, the stop and the
// bad data of the built-in methods. A program of its own: the registry is process-wide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/dispatch.h"
#include "engine/outcome.h"
#include "deflate64_encoder.h"
#include "harness.h"
#include "library_codecs.h"
#include "tool/faults.h"
#include "tool/library_methods.h"

using namespace zipex_test;

namespace {

std::vector<uint8_t> Content(size_t size) {
    std::vector<uint8_t> bytes;
    uint32_t state = 7;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<uint8_t>((i % 200 < 120) ? 'a' + i % 7 : state >> 24));
    }
    return bytes;
}

struct MethodCase {
    const char* title;
    uint16_t method;
    uint16_t flags;
    std::vector<uint8_t> (*compress)(const std::vector<uint8_t>&);
    // Besides the library's refusal: the rules of a decoder of our own that damaged data may
    // break.
    std::vector<DecoderFault> damageFaults;
};

const MethodCase MethodCases[] = {
    {"bzip2", 12, 0, Bzip2Compress, {}},
    {"LZMA with end marker", 14, 0x0002, LzmaZipCompress, {}},
    {"xz", 95, 0, XzCompress, {}},
    {"zstd", 93, 0, ZstdCompress, {}},
    {"Deflate64", 9, 0, Deflate64Compress,
     {DecoderFault::LengthSymbol, DecoderFault::ReservedBlockType,
      DecoderFault::StoredLengthCheck}},
};

MemberSpec Compressed(const MethodCase& c, const std::vector<uint8_t>& data) {
    MemberSpec m;
    m.name = "member.bin";
    m.data = data;
    m.method = c.method;
    m.flags = c.flags;
    m.rawCompressed = c.compress(data);
    return m;
}

class LibraryMethods : public ::testing::TestWithParam<MethodCase> {
protected:
    void TearDown() override { MethodUnregisterAll(); }

    uint16_t Run(Workspace& ws, const MemberSpec& m, bool registered) {
        MethodUnregisterAll();
        if (registered) ToolUseLibraryMethods();
        ArchiveBuilder b;
        b.add(m);
        ws.write(b);
        return ws.extract();
    }
};

TEST_P(LibraryMethods, UnregisteredTheMethodHasNoDecoder) {
    const std::vector<uint8_t> data = Content(5000);
    Workspace ws;
    EXPECT_EQ(Run(ws, Compressed(GetParam(), data), false), ZR_BAD_DATA);
    EXPECT_EQ(ws.recorder.reports, Event(ZN_BAD_DATA));
    EXPECT_TRUE(listEntries(ws.out).empty());
}

TEST_P(LibraryMethods, RegisteredTheMemberDecodes) {
    for (const size_t size : {size_t{0}, size_t{5000}, size_t{300000}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> data = Content(size);
        Workspace ws;
        EXPECT_EQ(Run(ws, Compressed(GetParam(), data), true), ZR_OK);
        EXPECT_EQ(readFile(ws.out + "/member.bin"), data);
        ASSERT_FALSE(ws.recorder.reports.empty());
        EXPECT_EQ(ws.recorder.reports.back().value1, ZN_MEMBER_DONE);
    }
}

TEST_P(LibraryMethods, TheHostStopsTheMember) {
    Workspace ws;
    ws.recorder.stopAt = [](const Report&, size_t index) { return index == 0; };
    EXPECT_EQ(Run(ws, Compressed(GetParam(), Content(300000)), true), ZR_ABORTED);
    EXPECT_TRUE(listEntries(ws.out).empty());
}

// Each way the data can be bad leaves no file and names the rule it broke.
TEST_P(LibraryMethods, BadDataIsBadDataWithItsFault) {
    const std::vector<uint8_t> data = Content(5000);
    const MemberSpec good = Compressed(GetParam(), data);
    const size_t length = good.rawCompressed->size();

    MemberSpec truncated = good;
    truncated.rawCompressed->resize(length / 2);
    MemberSpec damaged = good;
    for (size_t i = length / 3; i < length / 3 + 8; ++i) (*damaged.rawCompressed)[i] ^= 0x55;
    MemberSpec smaller = good;
    smaller.uncompressedSize = 4000;
    MemberSpec larger = good;
    larger.uncompressedSize = 6000;
    MemberSpec badCrc = good;
    badCrc.crc = 0x12345678;

    // The faults each case may give: damage that the library does not see (LZMA has no check
    // of its own) comes out as other bytes, which the CRC-32 catches.
    struct BadCase {
        const char* title;
        MemberSpec member;
        bool crcMismatch;
        std::vector<DecoderFault> faults;
    };
    std::vector<DecoderFault> damageFaults = {ToolFaultLibraryRefused,
                                              DecoderFault::PastSize,
                                              DecoderFault::EndsShortOfSize,
                                              DecoderFault::DataEndTooSoon};
    for (DecoderFault f : GetParam().damageFaults) damageFaults.push_back(f);
    const std::vector<BadCase> cases = {
        {"truncated", truncated, false, {DecoderFault::DataEndTooSoon}},
        {"damaged", damaged, true, damageFaults},
        {"size too small", smaller, false, {DecoderFault::PastSize}},
        {"size too large", larger, false, {DecoderFault::EndsShortOfSize}},
        {"CRC-32 differs", badCrc, true, {}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.title);
        Workspace ws;
        EXPECT_EQ(Run(ws, c.member, true), ZR_BAD_DATA);
        EXPECT_TRUE(listEntries(ws.out).empty());
        const MemberOutcome& outcome = EngineMemberOutcome();
        bool expected = c.crcMismatch && outcome.reason == MemberReason::CrcMismatch;
        for (DecoderFault f : c.faults) {
            expected = expected || (outcome.reason == MemberReason::DecoderFailed &&
                                    outcome.decoderFault == f);
        }
        EXPECT_TRUE(expected) << "reason " << static_cast<int>(outcome.reason) << ", fault "
                              << static_cast<int>(outcome.decoderFault);
    }
}

// The LZMA member with its dictionary size (little-endian, after the version, the
// properties' size and lc/lp/pb) set to dictionary.
MemberSpec LzmaWithDictionary(uint32_t dictionary) {
    MemberSpec lzma = Compressed(MethodCases[1], Content(5000));
    for (int i = 0; i < 4; ++i) {
        (*lzma.rawCompressed)[5 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
    }
    return lzma;
}

// Skips one variable-length integer of an xz header: 7 bits a byte, the high bit set on all
// but the last.
size_t PastVli(const std::vector<uint8_t>& bytes, size_t at) {
    while (at < bytes.size() && (bytes[at] & 0x80) != 0) ++at;
    return at + 1;
}

// The xz member with the dictionary of its LZMA2 filter set by the property byte: sizes of
// 2 or 3 times 2^(11 + byte / 2), by the byte's lowest bit. The block header behind the 12-byte
// stream header holds its size, its flags, the sizes the flags announce, then the one filter's
// ID (0x21), its properties' size (1) and the byte; its CRC-32 ends it. Nothing else of the
// stream changes: data made with a smaller dictionary decode with a larger one.
MemberSpec XzWithDictionaryByte(uint8_t byte) {
    MemberSpec xz = Compressed(MethodCases[2], Content(5000));
    std::vector<uint8_t>& bytes = *xz.rawCompressed;
    constexpr size_t BlockHeader = 12;
    const size_t headerSize = (bytes[BlockHeader] + 1u) * 4u;
    const uint8_t flags = bytes[BlockHeader + 1];
    EXPECT_EQ(flags & 0x03, 0) << "one filter";
    size_t at = BlockHeader + 2;
    if ((flags & 0x40) != 0) at = PastVli(bytes, at);
    if ((flags & 0x80) != 0) at = PastVli(bytes, at);
    EXPECT_EQ(bytes[at], 0x21) << "the LZMA2 filter";
    EXPECT_EQ(bytes[at + 1], 1) << "one property byte";
    bytes[at + 2] = byte;
    const size_t crcAt = BlockHeader + headerSize - 4;
    const uint32_t crc = crc32Of(bytes.data() + BlockHeader, headerSize - 4);
    for (int i = 0; i < 4; ++i) bytes[crcAt + i] = static_cast<uint8_t>(crc >> (8 * i));
    return xz;
}

struct LimitCase {
    const char* title;
    MemberSpec member;
    bool refused;
};

// The tool gives liblzma 256 MiB of memory, its decoder's own state included: an LZMA
// dictionary of 256 MiB is refused and one of 192 MiB decodes; xz's dictionary sizes go from
// 192 MiB to 256 MiB, so that 192 MiB is the largest that decodes. A zstd window past 128 MiB
// is refused.
std::vector<LimitCase> LimitCases() {
    constexpr uint32_t MiB = 1u << 20;
    // A zstd frame without its content size whose window descriptor asks for 2^30 bytes
    // (exponent 20, mantissa 0), then one last raw block of no bytes.
    MemberSpec zstd;
    zstd.name = "member.bin";
    zstd.method = 93;
    zstd.rawCompressed =
        std::vector<uint8_t>{0x28, 0xB5, 0x2F, 0xFD, 0x00, 0xA0, 0x01, 0x00, 0x00};
    zstd.crc = 0x12345678;  // not 0, so that a member given no decoder is bad data too
    return {
        {"LZMA, a dictionary of 1 GiB", LzmaWithDictionary(1024 * MiB), true},
        {"LZMA, a dictionary of 256 MiB", LzmaWithDictionary(256 * MiB), true},
        {"LZMA, a dictionary of 192 MiB", LzmaWithDictionary(192 * MiB), false},
        {"xz, a dictionary of 256 MiB", XzWithDictionaryByte(32), true},
        {"xz, a dictionary of 192 MiB", XzWithDictionaryByte(31), false},
        {"zstd, a window of 1 GiB", zstd, true},
    };
}

// A dictionary or window beyond the tool's limit is refused before the library asks for it;
// one within it decodes.
TEST(LibraryMethodLimits, ADictionaryOrWindowPastTheLimitIsBadData) {
    ToolUseLibraryMethods();
    for (const LimitCase& c : LimitCases()) {
        SCOPED_TRACE(c.title);
        Workspace ws;
        ArchiveBuilder b;
        b.add(c.member);
        ws.write(b);
        const uint16_t result = ws.extract();
        const MemberOutcome outcome = EngineMemberOutcome();
        if (c.refused) {
            EXPECT_EQ(result, ZR_BAD_DATA);
            EXPECT_EQ(outcome.reason, MemberReason::DecoderFailed);
            EXPECT_EQ(outcome.decoderFault, ToolFaultMemoryLimit);
        } else {
            EXPECT_EQ(result, ZR_OK);
            EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"member.bin"});
        }
    }
    MethodUnregisterAll();
}

INSTANTIATE_TEST_SUITE_P(Methods, LibraryMethods, ::testing::ValuesIn(MethodCases),
                         [](const auto& info) { return CaseName(info.param.title); });

}  // namespace
