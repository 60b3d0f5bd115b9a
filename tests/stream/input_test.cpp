#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "stream/crypt.h"
#include "stream/input.h"
#include "tests/stream/context_files.h"
#include "tests/support/test_files.h"
#include "tests/support/zip_crypto.h"

namespace {

using zipex_test::ArchiveOnDisk;
using zipex_test::concat;
using zipex_test::filledBytes;
using zipex_test::patternBytes;
using zipex_test::TempDir;

// The member's bits as a plain list: each byte least significant bit first, bytes in order,
// zeros after the last byte.
class BitModel {
public:
    explicit BitModel(const std::vector<uint8_t>& data) : data_(data) {}

    uint16_t take(unsigned n) {
        uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i, ++bit_) {
            const uint64_t index = bit_ / 8;
            const uint32_t b = index < data_.size() ? (data_[index] >> (bit_ % 8)) & 1 : 0;
            value |= b << i;
        }
        return static_cast<uint16_t>(value);
    }
    // Drops the rest of a partly used byte, then skips count whole bytes.
    void skipBytes(uint64_t count) { bit_ = (bytesTouched() + count) * 8; }
    uint8_t byteAt(uint64_t index) const { return index < data_.size() ? data_[index] : 0; }

    uint64_t bit() const { return bit_; }
    uint64_t bytesTouched() const { return (bit_ + 7) / 8; }
    bool pastEnd() const { return bit_ > data_.size() * 8; }

private:
    const std::vector<uint8_t>& data_;
    uint64_t bit_ = 0;
};

// Every member lies in its archive between bytes that are not zero, so that a read before or
// after it would show up in the bits delivered.
constexpr size_t kPrefix = 37;
constexpr size_t kTrailing = 4200;

class InputTest : public ::testing::Test {
protected:
    void SetUp() override { zipContext.flags = 0; }

    // Writes the archive, positions it at the member's data and starts the reader with count
    // (by default the member's length).
    ZipStatus start(const std::vector<uint8_t>& member, int64_t count = -1) {
        const std::vector<uint8_t> bytes =
            concat(concat(filledBytes(kPrefix, 0x5A), member), filledBytes(kTrailing, 0xA5));
        archive_.reset();  // an archive open with write sharing denied cannot be rewritten
        archive_ = std::make_unique<ArchiveOnDisk>(dir_, bytes, kPrefix);
        if (!archive_->ok()) return 0xFF;
        return InputStart(static_cast<uint32_t>(count < 0 ? member.size() : count));
    }

    // Archive position relative to the member's first byte.
    int64_t memberPosition() const { return archive_->position() - static_cast<int64_t>(kPrefix); }

    // Takes bits in reads of 16 and one remainder, checking each value.
    void takeBits(BitModel& model, uint64_t bits) {
        while (bits > 0) {
            const uint8_t n = static_cast<uint8_t>(bits < 16 ? bits : 16);
            uint16_t value = 0xFFFF;
            ASSERT_EQ(InputGetBits(&value, n), ZS_OK);
            ASSERT_EQ(value, model.take(n)) << "at bit " << model.bit() - n;
            bits -= n;
        }
    }

    TempDir dir_;
    std::unique_ptr<ArchiveOnDisk> archive_;
};

// A member length and a cycle of read widths, applied until 40 bits past the end.
struct BitRun {
    size_t length;
    std::vector<uint8_t> widths;
};

class InputBitRun : public InputTest, public ::testing::WithParamInterface<BitRun> {};

TEST_P(InputBitRun, BitsMatchTheModelAndThePastEndMarkFollowsTheData) {
    const BitRun& run = GetParam();
    const std::vector<uint8_t> member = patternBytes(run.length, static_cast<uint32_t>(run.length));
    ASSERT_EQ(start(member), ZS_OK);
    BitModel model(member);
    const uint64_t lastBit = run.length * 8 + 40;
    size_t step = 0;
    while (model.bit() < lastBit) {
        const uint8_t n = run.widths[step++ % run.widths.size()];
        uint16_t value = 0xFFFF;
        ASSERT_EQ(InputGetBits(&value, n), ZS_OK);
        ASSERT_EQ(value, model.take(n)) << "read " << step << " of " << int(n) << " bits";
        ASSERT_EQ(InputPastEnd(), model.pastEnd()) << "after bit " << model.bit();
    }
}

INSTANTIATE_TEST_SUITE_P(
    LengthsAndWidths, InputBitRun,
    ::testing::Values(BitRun{0, {1}}, BitRun{0, {16}}, BitRun{1, {1}}, BitRun{1, {3}},
                      BitRun{2, {16}}, BitRun{3, {5}}, BitRun{3, {16}}, BitRun{4095, {8}},
                      BitRun{4095, {16}}, BitRun{4096, {16}}, BitRun{4096, {13}},
                      BitRun{4097, {7}}, BitRun{4097, {16}}, BitRun{8190, {16}},
                      BitRun{8191, {11}}, BitRun{10001, {1}}, BitRun{10001, {3}},
                      BitRun{10001, {16}}, BitRun{10001, {5, 16, 1, 11, 0, 16, 9}},
                      BitRun{12289, {15, 2, 16, 16, 7}}));

// A 16-bit value that begins at a given bit: across the end of the first block, across the
// carried word and the newly read bytes, and at the second block's end.
class InputStraddle : public InputTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(InputStraddle, ValueAcrossARefillIsAssembled) {
    const std::vector<uint8_t> member = patternBytes(12000, 77);
    ASSERT_EQ(start(member), ZS_OK);
    BitModel model(member);
    takeBits(model, GetParam());
    for (int i = 0; i < 3; ++i) {
        uint16_t value = 0;
        ASSERT_EQ(InputGetBits(&value, 16), ZS_OK);
        EXPECT_EQ(value, model.take(16)) << "value " << i << " after bit " << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(AroundBufferEnds, InputStraddle,
                         ::testing::Values(4092 * 8 + 1, 4094 * 8 - 3, 4094 * 8 + 1,
                                           4095 * 8, 4095 * 8 + 3, 4095 * 8 + 7, 4096 * 8 - 1,
                                           4096 * 8 + 5, 8188 * 8 + 9, 8190 * 8 - 1,
                                           8190 * 8 + 1));

TEST_F(InputTest, SixteenBitsAtAWordStartAreTheWholeWord) {
    const std::vector<uint8_t> member = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
    ASSERT_EQ(start(member), ZS_OK);
    uint16_t value = 0;
    ASSERT_EQ(InputGetBits(&value, 16), ZS_OK);
    EXPECT_EQ(value, 0x1234);
    ASSERT_EQ(InputGetBits(&value, 16), ZS_OK);
    EXPECT_EQ(value, 0x5678);
    ASSERT_EQ(InputGetBits(&value, 4), ZS_OK);
    EXPECT_EQ(value, 0xC);
    ASSERT_EQ(InputGetBit(&value), ZS_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(InputGetBits(&value, 0), ZS_OK);
    EXPECT_EQ(value, 0);
}

// Whole bytes after some bits: the partly used byte is dropped, the copy starts at the next
// byte, and bit reading resumes after the copied bytes, also at an odd offset.
struct ByteRead {
    uint8_t bitsBefore;
    int32_t count;
};

class InputByteRead : public InputTest, public ::testing::WithParamInterface<ByteRead> {};

TEST_P(InputByteRead, CopiesFromTheNextByteAndResumesBitsAfterIt) {
    const ByteRead& read = GetParam();
    const std::vector<uint8_t> member = patternBytes(10001, 31);
    ASSERT_EQ(start(member), ZS_OK);
    BitModel model(member);
    takeBits(model, read.bitsBefore);

    std::vector<uint8_t> copied(static_cast<size_t>(read.count) + 1, 0xEE);
    ASSERT_EQ(InputReadBytes(copied.data(), read.count), ZS_OK);
    const uint64_t first = model.bytesTouched();
    for (int32_t i = 0; i < read.count; ++i) {
        ASSERT_EQ(copied[static_cast<size_t>(i)], member[first + static_cast<size_t>(i)])
            << "byte " << i;
    }
    EXPECT_EQ(copied.back(), 0xEE) << "wrote beyond the count";
    model.skipBytes(static_cast<uint64_t>(read.count));
    ASSERT_EQ(InputGiveBack(), ZS_OK);
    EXPECT_EQ(memberPosition(), static_cast<int64_t>(model.bytesTouched()));
}

TEST_P(InputByteRead, BitsAfterTheCopyStartWithTheFollowingByte) {
    const ByteRead& read = GetParam();
    const std::vector<uint8_t> member = patternBytes(10001, 32);
    ASSERT_EQ(start(member), ZS_OK);
    BitModel model(member);
    takeBits(model, read.bitsBefore);
    std::vector<uint8_t> copied(static_cast<size_t>(read.count));
    ASSERT_EQ(InputReadBytes(copied.data(), read.count), ZS_OK);
    model.skipBytes(static_cast<uint64_t>(read.count));

    const uint8_t widths[] = {1, 3, 16, 8, 16, 5};
    for (uint8_t n : widths) {
        uint16_t value = 0;
        ASSERT_EQ(InputGetBits(&value, n), ZS_OK);
        EXPECT_EQ(value, model.take(n)) << int(n) << " bits, ending at bit " << model.bit();
    }
    EXPECT_FALSE(InputPastEnd());
    ASSERT_EQ(InputGiveBack(), ZS_OK);
    EXPECT_EQ(memberPosition(), static_cast<int64_t>(model.bytesTouched()));
}

std::vector<ByteRead> byteReads() {
    std::vector<ByteRead> reads;
    for (uint8_t bits : {0, 3, 8, 9, 16}) {
        for (int32_t count : {0, 1, 2, 5, 4093, 4094, 4095, 4096, 6001}) {
            reads.push_back(ByteRead{bits, count});
        }
    }
    return reads;
}

INSTANTIATE_TEST_SUITE_P(AfterBits, InputByteRead, ::testing::ValuesIn(byteReads()));

TEST_F(InputTest, OddByteCountThenBitsLowestBitFirst) {
    const std::vector<uint8_t> member = {0x11, 0x22, 0x33, 0xA5, 0x0F, 0x80};
    ASSERT_EQ(start(member), ZS_OK);
    uint8_t copied[3] = {};
    ASSERT_EQ(InputReadBytes(copied, 3), ZS_OK);
    EXPECT_EQ(copied[2], 0x33);
    uint16_t value = 0;
    ASSERT_EQ(InputGetBit(&value), ZS_OK);
    EXPECT_EQ(value, 1);  // 0xA5, bit 0
    ASSERT_EQ(InputGetBits(&value, 3), ZS_OK);
    EXPECT_EQ(value, 0x2);  // 0xA5, bits 1 to 3
    ASSERT_EQ(InputGetBits(&value, 12), ZS_OK);
    EXPECT_EQ(value, 0x0FA);  // rest of 0xA5, then 0x0F
    ASSERT_EQ(InputGetBits(&value, 8), ZS_OK);
    EXPECT_EQ(value, 0x80);
}

// Bytes past the data are zeros and mark the reader as past the end; reaching the end
// exactly does not.
struct ByteTail {
    size_t length;
    uint8_t bitsBefore;
    int32_t count;
};

class InputByteTail : public InputTest, public ::testing::WithParamInterface<ByteTail> {};

TEST_P(InputByteTail, ZerosAfterTheDataAndThePastEndMark) {
    const ByteTail& tail = GetParam();
    const std::vector<uint8_t> member = patternBytes(tail.length, 5);
    ASSERT_EQ(start(member), ZS_OK);
    BitModel model(member);
    takeBits(model, tail.bitsBefore);
    const uint64_t first = model.bytesTouched();
    std::vector<uint8_t> copied(static_cast<size_t>(tail.count), 0xEE);
    ASSERT_EQ(InputReadBytes(copied.data(), tail.count), ZS_OK);
    for (int32_t i = 0; i < tail.count; ++i) {
        ASSERT_EQ(copied[static_cast<size_t>(i)], model.byteAt(first + static_cast<size_t>(i)))
            << "byte " << i;
    }
    model.skipBytes(static_cast<uint64_t>(tail.count));
    EXPECT_EQ(InputPastEnd(), model.bytesTouched() > tail.length);
    ASSERT_EQ(InputGiveBack(), ZS_OK);
    const uint64_t used = model.bytesTouched() < tail.length ? model.bytesTouched() : tail.length;
    EXPECT_EQ(memberPosition(), static_cast<int64_t>(used));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InputByteTail,
    ::testing::Values(ByteTail{0, 0, 0}, ByteTail{0, 0, 1}, ByteTail{0, 0, 5}, ByteTail{1, 0, 1},
                      ByteTail{1, 0, 2}, ByteTail{1, 3, 0}, ByteTail{1, 3, 1}, ByteTail{5, 3, 4},
                      ByteTail{5, 3, 10}, ByteTail{4096, 0, 4096}, ByteTail{4096, 8, 4095},
                      ByteTail{4096, 8, 4096}, ByteTail{4097, 0, 4097}, ByteTail{4097, 16, 4100},
                      ByteTail{8191, 0, 8191}, ByteTail{8191, 0, 9000}));

TEST_F(InputTest, PastEndMarkIsKeptOnceSet) {
    const std::vector<uint8_t> member = patternBytes(3, 1);
    ASSERT_EQ(start(member), ZS_OK);
    uint8_t copied[4] = {};
    ASSERT_EQ(InputReadBytes(copied, 4), ZS_OK);
    EXPECT_EQ(copied[3], 0);
    ASSERT_TRUE(InputPastEnd());
    ASSERT_EQ(InputReadBytes(copied, 0), ZS_OK);
    uint16_t value = 0;
    ASSERT_EQ(InputGetBits(&value, 0), ZS_OK);
    EXPECT_TRUE(InputPastEnd());
    // The next member starts afresh.
    ASSERT_EQ(start(member), ZS_OK);
    EXPECT_FALSE(InputPastEnd());
}

// Wide reads: 16 bits to a unit, the last unit holding the remainder.
class InputWide : public InputTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(InputWide, UnitsOfSixteenBits) {
    const int32_t n = GetParam();
    const std::vector<uint8_t> member = patternBytes(9000, 13);
    ASSERT_EQ(start(member), ZS_OK);
    BitModel model(member);
    takeBits(model, 4094 * 8 + 3);  // the wide read crosses the first refill
    std::vector<uint16_t> units(static_cast<size_t>(n / 16 + 2), 0xFFFF);
    ASSERT_EQ(InputGetBitsWide(units.data(), n), ZS_OK);
    int32_t left = n;
    size_t unit = 0;
    if (n == 0) {
        EXPECT_EQ(units[0], 0);
    }
    for (; left > 0; ++unit) {
        const unsigned take = left < 16 ? static_cast<unsigned>(left) : 16;
        EXPECT_EQ(units[unit], model.take(take)) << "unit " << unit;
        left -= static_cast<int32_t>(take);
    }
    EXPECT_EQ(units[(n == 0 ? 1 : unit)], 0xFFFF) << "wrote beyond the last unit";
    uint16_t value = 0;
    ASSERT_EQ(InputGetBits(&value, 16), ZS_OK);
    EXPECT_EQ(value, model.take(16)) << "bits after the wide read";
}

INSTANTIATE_TEST_SUITE_P(Counts, InputWide, ::testing::Values(0, 1, 15, 16, 17, 40, 100, 257));

// After any number of bits the archive goes back to just after the last byte used, never
// beyond the member's data.
struct GiveBack {
    size_t length;
    uint64_t bits;
};

class InputGiveBackPosition : public InputTest,
                              public ::testing::WithParamInterface<GiveBack> {};

TEST_P(InputGiveBackPosition, PositionIsAfterTheLastByteUsed) {
    const GiveBack& giveBack = GetParam();
    const std::vector<uint8_t> member = patternBytes(giveBack.length, 3);
    ASSERT_EQ(start(member), ZS_OK);
    BitModel model(member);
    takeBits(model, giveBack.bits);
    ASSERT_EQ(InputGiveBack(), ZS_OK);
    const uint64_t used =
        model.bytesTouched() < giveBack.length ? model.bytesTouched() : giveBack.length;
    EXPECT_EQ(memberPosition(), static_cast<int64_t>(used));
}

INSTANTIATE_TEST_SUITE_P(
    Bits, InputGiveBackPosition,
    ::testing::Values(GiveBack{0, 0}, GiveBack{0, 1}, GiveBack{0, 100}, GiveBack{1, 0},
                      GiveBack{1, 8}, GiveBack{1, 9}, GiveBack{10001, 0}, GiveBack{10001, 1},
                      GiveBack{10001, 7}, GiveBack{10001, 8}, GiveBack{10001, 9},
                      GiveBack{10001, 16}, GiveBack{10001, 17}, GiveBack{10001, 4094 * 8},
                      GiveBack{10001, 4096 * 8 - 1}, GiveBack{10001, 4096 * 8},
                      GiveBack{10001, 4096 * 8 + 1}, GiveBack{10001, 10001 * 8 - 1},
                      GiveBack{10001, 10001 * 8}, GiveBack{10001, 10001 * 8 + 3},
                      GiveBack{10001, 10001 * 8 + 100}, GiveBack{4096, 4096 * 8},
                      GiveBack{4096, 4096 * 8 + 20}, GiveBack{4095, 4095 * 8 + 1}));

TEST_F(InputTest, EmptyMemberReadsNothing) {
    ASSERT_EQ(start({}), ZS_OK);
    EXPECT_EQ(memberPosition(), 0);
    uint16_t value = 0xFFFF;
    ASSERT_EQ(InputGetBits(&value, 16), ZS_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(memberPosition(), 0);
}

TEST_F(InputTest, MemberOfExactlyOneBufferIsReadByTheFirstFill) {
    const std::vector<uint8_t> member = patternBytes(4096, 8);
    ASSERT_EQ(start(member), ZS_OK);
    EXPECT_EQ(memberPosition(), 4096);
    std::vector<uint8_t> copied(4096 + 10);
    ASSERT_EQ(InputReadBytes(copied.data(), static_cast<int32_t>(copied.size())), ZS_OK);
    EXPECT_EQ(memberPosition(), 4096);
    EXPECT_TRUE(std::equal(member.begin(), member.end(), copied.begin()));
    EXPECT_EQ(copied[4096], 0);
    EXPECT_EQ(copied[4105], 0);
}

TEST_F(InputTest, CountBelowTheDataStopsTheReader) {
    // The archive holds more data than the count allows: the rest must never be delivered.
    const std::vector<uint8_t> member = patternBytes(6000, 2);
    ASSERT_EQ(start(member, 5000), ZS_OK);
    std::vector<uint8_t> copied(5100, 0xEE);
    ASSERT_EQ(InputReadBytes(copied.data(), 5100), ZS_OK);
    EXPECT_TRUE(std::equal(member.begin(), member.begin() + 5000, copied.begin()));
    for (size_t i = 5000; i < copied.size(); ++i) ASSERT_EQ(copied[i], 0) << "byte " << i;
    EXPECT_EQ(memberPosition(), 5000);
}

// The archive file ends before the count: the fill that comes up short fails.
struct ShortFile {
    size_t onDisk;
    uint32_t count;
};

class InputShortFile : public ::testing::TestWithParam<ShortFile> {
protected:
    void SetUp() override { zipContext.flags = 0; }
    TempDir dir_;
};

TEST_P(InputShortFile, ReadFailsAtTheShortFill) {
    const ShortFile& file = GetParam();
    const std::vector<uint8_t> data = patternBytes(file.onDisk, 4);
    ArchiveOnDisk archive(dir_, data, 0);
    ASSERT_TRUE(archive.ok());
    ZipStatus status = InputStart(file.count);
    if (file.onDisk < (file.count < 4096 ? file.count : 4096)) {
        EXPECT_EQ(status, ZS_READ_FAILED);
        return;
    }
    ASSERT_EQ(status, ZS_OK);
    std::vector<uint8_t> copied(file.count);
    EXPECT_EQ(InputReadBytes(copied.data(), static_cast<int32_t>(file.count)), ZS_READ_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InputShortFile,
                         ::testing::Values(ShortFile{0, 1}, ShortFile{11, 12},
                                           ShortFile{4095, 4096}, ShortFile{4096, 4097},
                                           ShortFile{5000, 6000}, ShortFile{9000, 12000}));

TEST_F(InputTest, BitReadFailsAtTheShortFill) {
    const std::vector<uint8_t> member = patternBytes(5000, 6);
    const std::vector<uint8_t> bytes = concat(filledBytes(kPrefix, 0x5A), member);
    ArchiveOnDisk archive(dir_, bytes, kPrefix);
    ASSERT_TRUE(archive.ok());
    ASSERT_EQ(InputStart(6000), ZS_OK);
    BitModel model(member);
    ZipStatus status = ZS_OK;
    uint64_t reads = 0;
    while (status == ZS_OK && reads < 6000) {
        uint16_t value = 0;
        status = InputGetBits(&value, 16);
        if (status == ZS_OK) {
            ASSERT_EQ(value, model.take(16));
        }
        ++reads;
    }
    EXPECT_EQ(status, ZS_READ_FAILED);
    EXPECT_LT(model.bit(), 5000u * 8);
}

// An encrypted member is decrypted block by block as it arrives; the result equals one pass
// of decryption over the whole member, and the carried word is not decrypted twice.
class InputEncrypted : public InputTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(InputEncrypted, BlockByBlockEqualsOnePass) {
    const size_t length = GetParam();
    const std::vector<uint8_t> plain = patternBytes(length, 99);
    const uint32_t crc = 0x5EC0DE00;
    const std::vector<uint8_t> encrypted = zipex_test::encryptMember(plain, "pw", crc >> 24);

    // One pass over the whole member with the library's own transform.
    std::vector<uint8_t> onePass = encrypted;
    CryptInitKeys("pw");
    CryptBuffer(onePass.data(), static_cast<uint32_t>(onePass.size()), 0);
    ASSERT_TRUE(std::equal(plain.begin(), plain.end(), onePass.begin() + CryptHeaderSize));

    const std::vector<uint8_t> bytes =
        concat(concat(filledBytes(kPrefix, 0x5A), encrypted), filledBytes(kTrailing, 0xA5));
    ArchiveOnDisk archive(dir_, bytes, kPrefix);
    ASSERT_TRUE(archive.ok());
    std::memset(zipContext.password, 0, sizeof zipContext.password);
    std::strcpy(zipContext.password, "pw");
    zipContext.crc = crc;
    ASSERT_EQ(CryptCheckHeader(), ZS_OK);
    zipContext.flags = FLAG_ENCRYPTED;
    ASSERT_EQ(InputStart(static_cast<uint32_t>(length)), ZS_OK);

    // Bits and bytes in turn, across every refill.
    BitModel model(plain);
    const int32_t chunks[] = {1, 4093, 7, 2, 4095};
    size_t step = 0;
    while (model.bit() < length * 8) {
        uint16_t value = 0;
        ASSERT_EQ(InputGetBits(&value, 5), ZS_OK);
        ASSERT_EQ(value, model.take(5));
        const int32_t count = chunks[step++ % 5];
        std::vector<uint8_t> copied(static_cast<size_t>(count));
        const uint64_t first = model.bytesTouched();
        ASSERT_EQ(InputReadBytes(copied.data(), count), ZS_OK);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(copied[static_cast<size_t>(i)], model.byteAt(first + static_cast<size_t>(i)))
                << "byte " << first + static_cast<size_t>(i);
        }
        model.skipBytes(static_cast<uint64_t>(count));
    }
    ASSERT_EQ(InputGiveBack(), ZS_OK);
    EXPECT_EQ(archive.position(), static_cast<int64_t>(kPrefix + CryptHeaderSize + length));
    zipContext.flags = 0;
}

INSTANTIATE_TEST_SUITE_P(Lengths, InputEncrypted, ::testing::Values(1, 4095, 4096, 10001));

}  // namespace

// The cursor of the tree walks against the model: bits taken through cursors, interleaved
// with ordinary bit reads and byte copies in a seeded random order, all match the member's
// bits, and the archive position after the give-back is that of the same reads done one by
// one. Cursors decline near the buffer's end; the reads there go the ordinary way.
class InputCursorMix : public InputTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(InputCursorMix, CursorsInterleavedWithReadsFollowTheModel) {
    const std::vector<uint8_t> member = patternBytes(10001, GetParam());
    ASSERT_EQ(start(member), ZS_OK);
    BitModel model(member);
    uint32_t state = GetParam() * 2246822519u + 7;
    auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    int cursorsTaken = 0;
    while (model.bit() < member.size() * 8 - 200) {
        const uint32_t choice = next(8);
        if (choice < 5) {
            InputCursor cursor;
            if (!InputCursorBegin(&cursor)) {
                takeBits(model, 1 + next(16));
                continue;
            }
            ++cursorsTaken;
            for (uint32_t k = next(12); k > 0; --k) {
                if (cursor.avail < 16 && !InputCursorRefill(&cursor)) break;
                const uint32_t n = 1 + next(13);
                ASSERT_EQ(InputCursorTake(&cursor, n), model.take(n)) << "at bit " << model.bit();
            }
            InputCursorEnd(&cursor);
        } else if (choice < 7) {
            takeBits(model, next(20));
        } else {
            const uint32_t n = next(5);
            std::vector<uint8_t> bytes(n + 1, 0xEE);
            ASSERT_EQ(InputReadBytes(bytes.data(), static_cast<int32_t>(n)), ZS_OK);
            model.skipBytes(0);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(bytes[i], model.byteAt(model.bytesTouched() + i));
            }
            model.skipBytes(n);
        }
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_GT(cursorsTaken, 100);
    ASSERT_EQ(InputGiveBack(), ZS_OK);
    EXPECT_EQ(memberPosition(), static_cast<int64_t>(model.bytesTouched()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, InputCursorMix, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));
