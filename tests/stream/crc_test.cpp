#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "stream/crc.h"
#include "tests/stream/context_files.h"

namespace {

using zipex_test::patternBytes;

// The CRC of the ZIP format as a member checksum: start at all ones, complement at the end.
uint32_t memberCrc(const uint8_t* bytes, uint32_t count) {
    return ~CrcUpdate(bytes, count, 0xFFFFFFFF);
}

// One entry of the reflected lookup table, computed bit by bit at test time.
uint32_t tableEntryByBits(uint32_t index) {
    uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    return value;
}

TEST(Crc, CheckValueOfTheDigitsOneToNine) {
    const char* digits = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(digits);
    EXPECT_EQ(memberCrc(bytes, 9), 0xCBF43926u);
}

struct TableExample {
    uint8_t index;
    uint16_t low;
    uint16_t high;
};

class CrcTableExample : public ::testing::TestWithParam<TableExample> {};

TEST_P(CrcTableExample, HalvesOfTheLookupEntry) {
    const TableExample& example = GetParam();
    EXPECT_EQ(CrcTableLow[example.index], example.low);
    EXPECT_EQ(CrcTableHigh[example.index], example.high);
}

INSTANTIATE_TEST_SUITE_P(Published, CrcTableExample,
                         ::testing::Values(TableExample{0, 0x0000, 0x0000},
                                           TableExample{1, 0x3096, 0x7707},
                                           TableExample{128, 0x8320, 0xEDB8}));

TEST(Crc, EveryTableEntryMatchesThePolynomial) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t entry = (static_cast<uint32_t>(CrcTableHigh[i]) << 16) | CrcTableLow[i];
        EXPECT_EQ(entry, tableEntryByBits(i)) << "index " << i;
    }
}

TEST(Crc, ByteEqualToTheLowByteUsesEntryZero) {
    const uint32_t running = 0xA1B2C3D4;
    EXPECT_EQ(CrcUpdateByte(0xD4, running), running >> 8);
}

TEST(Crc, ByteStepFollowsTheTableRule) {
    const uint32_t running = 0x12345678;
    const uint8_t byte = 0x9A;
    const uint8_t index = (byte ^ running) & 0xFF;
    EXPECT_EQ(CrcUpdateByte(byte, running), tableEntryByBits(index) ^ (running >> 8));
}

TEST(Crc, ZeroCountLeavesTheValueUnchanged) {
    const uint8_t byte = 0x55;
    EXPECT_EQ(CrcUpdate(&byte, 0, 0x89ABCDEF), 0x89ABCDEFu);
    EXPECT_EQ(CrcUpdate(nullptr, 0, 0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST(Crc, NoConditioningInside) {
    // Starting from 0, a single zero byte stays 0: nothing is inverted inside.
    const uint8_t zero = 0;
    EXPECT_EQ(CrcUpdate(&zero, 1, 0), 0u);
    EXPECT_EQ(CrcUpdateByte(1, 0), tableEntryByBits(1));
}

TEST(Crc, AgreesWithZlibOverABuffer) {
    const std::vector<uint8_t> data = patternBytes(10000, 7);
    const uLong expected = crc32(0L, data.data(), static_cast<uInt>(data.size()));
    EXPECT_EQ(memberCrc(data.data(), static_cast<uint32_t>(data.size())), expected);
}

// Split points of a 10000-byte buffer: the running value carried from call to call must give
// the same result as one call over everything.
class CrcSplit : public ::testing::TestWithParam<std::vector<uint32_t>> {};

TEST_P(CrcSplit, ManyCallsEqualOneCall) {
    const std::vector<uint8_t> data = patternBytes(10000, 11);
    const uint32_t whole = CrcUpdate(data.data(), static_cast<uint32_t>(data.size()), 0xFFFFFFFF);
    uint32_t running = 0xFFFFFFFF;
    uint32_t offset = 0;
    for (uint32_t piece : GetParam()) {
        running = CrcUpdate(data.data() + offset, piece, running);
        offset += piece;
    }
    running = CrcUpdate(data.data() + offset, static_cast<uint32_t>(data.size()) - offset, running);
    EXPECT_EQ(running, whole);
}

INSTANTIATE_TEST_SUITE_P(Pieces, CrcSplit,
                         ::testing::Values(std::vector<uint32_t>{1},
                                           std::vector<uint32_t>{4096, 4096},
                                           std::vector<uint32_t>{0, 3, 0, 4093, 1, 4095},
                                           std::vector<uint32_t>{17, 256, 4096, 2}));

// The buffer loop takes long buffers sixteen bytes at a time (with carry-less multiplication
// where the processor has it) and the rest byte by byte: every length around those sizes, from
// any running value and at any alignment, gives the result of the byte steps.
TEST(Crc, BufferLoopEqualsByteStepsAtEveryLengthAndAlignment) {
    const std::vector<uint8_t> data = patternBytes(5000, 21);
    uint32_t start = 0x12345678;
    for (uint32_t offset : {0u, 1u, 3u, 8u, 15u}) {
        for (uint32_t length = 0; length + offset <= data.size(); length += length < 300 ? 1 : 257) {
            start = start * 1664525u + 1013904223u;
            uint32_t expected = start;
            for (uint32_t i = 0; i < length; ++i) expected = CrcUpdateByte(data[offset + i], expected);
            ASSERT_EQ(CrcUpdate(data.data() + offset, length, start), expected)
                << "length " << length << " at offset " << offset;
        }
    }
}

TEST(Crc, ByteStepsEqualTheBufferLoop) {
    const std::vector<uint8_t> data = patternBytes(4096, 3);
    uint32_t running = 0xFFFFFFFF;
    for (uint8_t b : data) running = CrcUpdateByte(b, running);
    EXPECT_EQ(running, CrcUpdate(data.data(), 4096, 0xFFFFFFFF));
}

}  // namespace
