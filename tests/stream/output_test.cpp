#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "stream/crc.h"
#include "stream/output.h"
#include "tests/stream/context_files.h"
#include "tests/support/test_files.h"

namespace {

using zipex_test::OutputOnDisk;
using zipex_test::patternBytes;
using zipex_test::TempDir;

uint32_t zlibCrc(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// One step of a decoder's output: n single-byte puts, one block put, or one slow put.
enum class Put { Byte, Bytes, Slow };
struct PutStep {
    Put kind;
    uint32_t n;
};

ZipStatus apply(const PutStep& step, const uint8_t* src) {
    switch (step.kind) {
    case Put::Byte:
        for (uint32_t i = 0; i < step.n; ++i) {
            const ZipStatus status = OutputPutByte(src[i]);
            if (status != ZS_OK) return status;
        }
        return ZS_OK;
    case Put::Bytes:
        return OutputPutBytes(src, step.n);
    case Put::Slow:
        return OutputPutBytesSlow(src, step.n);
    }
    return 0xFF;
}

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        zipContext.crc = 0xFFFFFFFF;
        OutputReset();
    }
    TempDir dir_;
};

// After every step the window holds what is left over from whole 4096-byte pieces, and the
// pieces are in the CRC: a put that fills the window flushes before it returns. The file gets
// the flushed windows fifteen at a time, and the rest with the final flush.
class OutputSequence : public OutputTest,
                       public ::testing::WithParamInterface<std::vector<PutStep>> {};

TEST_P(OutputSequence, FileCrcAndWindowFollowTheBoundary) {
    uint32_t total = 0;
    for (const PutStep& step : GetParam()) total += step.n;
    const std::vector<uint8_t> data = patternBytes(total, total);

    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    uint32_t done = 0;
    for (const PutStep& step : GetParam()) {
        ASSERT_EQ(apply(step, data.data() + done), ZS_OK);
        done += step.n;
        const uint32_t windows = done / OutputBufferSize;
        EXPECT_EQ(zipContext.outPtr, done % OutputBufferSize) << "after " << done << " bytes";
        EXPECT_EQ(~zipContext.crc,
                  zlibCrc(std::vector<uint8_t>(data.begin(), data.begin() + windows * OutputBufferSize)))
            << "after " << done << " bytes";
        EXPECT_EQ(output.written(), static_cast<int64_t>(windows / 15 * 15 * OutputBufferSize))
            << "after " << done << " bytes";
    }
    ASSERT_EQ(OutputFlush(), ZS_OK);
    EXPECT_EQ(output.written(), static_cast<int64_t>(total));
    EXPECT_EQ(zipContext.outPtr, 0u);
    EXPECT_EQ(~zipContext.crc, zlibCrc(data));
    EXPECT_EQ(output.contents(), data);
}

INSTANTIATE_TEST_SUITE_P(
    Puts, OutputSequence,
    ::testing::Values(std::vector<PutStep>{},
                      std::vector<PutStep>{{Put::Byte, 4096}},
                      std::vector<PutStep>{{Put::Byte, 4097}},
                      std::vector<PutStep>{{Put::Bytes, 4000}, {Put::Bytes, 96}},
                      std::vector<PutStep>{{Put::Bytes, 4000}, {Put::Bytes, 200}},
                      std::vector<PutStep>{{Put::Bytes, 4095}, {Put::Byte, 1}},
                      std::vector<PutStep>{{Put::Bytes, 4095}, {Put::Bytes, 0}, {Put::Slow, 1}},
                      std::vector<PutStep>{{Put::Bytes, 0}, {Put::Byte, 1}, {Put::Bytes, 4095}},
                      std::vector<PutStep>{{Put::Bytes, 4096}},
                      std::vector<PutStep>{{Put::Bytes, 10000}},
                      std::vector<PutStep>{{Put::Slow, 15 * 4096 - 1}, {Put::Byte, 1}},
                      std::vector<PutStep>{{Put::Slow, 15 * 4096 + 1}, {Put::Slow, 70000}},
                      std::vector<PutStep>{{Put::Slow, 1}, {Put::Slow, 8191}, {Put::Bytes, 1}},
                      std::vector<PutStep>{{Put::Byte, 3}, {Put::Slow, 20000}, {Put::Byte, 5}}));

TEST_F(OutputTest, BlockPutsEqualSingleBytePuts) {
    const std::vector<uint8_t> data = patternBytes(9000, 4);
    OutputOnDisk single(dir_, "single.bin");
    ASSERT_TRUE(single.ok());
    for (uint8_t b : data) ASSERT_EQ(OutputPutByte(b), ZS_OK);
    ASSERT_EQ(OutputFlush(), ZS_OK);
    const uint32_t singleCrc = zipContext.crc;
    const std::vector<uint8_t> singleFile = single.contents();

    zipContext.crc = 0xFFFFFFFF;
    OutputReset();
    OutputOnDisk blocks(dir_, "blocks.bin");
    ASSERT_TRUE(blocks.ok());
    ASSERT_EQ(OutputPutBytes(data.data(), 3000), ZS_OK);
    ASSERT_EQ(OutputPutBytes(data.data() + 3000, 3000), ZS_OK);
    ASSERT_EQ(OutputPutBytes(data.data() + 6000, 3000), ZS_OK);
    ASSERT_EQ(OutputFlush(), ZS_OK);
    EXPECT_EQ(zipContext.crc, singleCrc);
    EXPECT_EQ(blocks.contents(), singleFile);
}

// Before a progress report the gathered full windows go to the file, the window being filled
// stays where it is; the final flush then writes it after them.
TEST_F(OutputTest, WritingPendingWindowsLeavesThePartialWindowStaged) {
    const std::vector<uint8_t> data = patternBytes(3 * 4096 + 100, 21);
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    ASSERT_EQ(OutputPutBytesSlow(data.data(), static_cast<uint32_t>(data.size())), ZS_OK);
    EXPECT_EQ(output.written(), 0) << "three windows wait for a larger write";

    ASSERT_EQ(OutputWritePending(), ZS_OK);
    EXPECT_EQ(output.written(), 3 * 4096);
    EXPECT_EQ(zipContext.outPtr, 100u);
    ASSERT_EQ(OutputWritePending(), ZS_OK);
    EXPECT_EQ(output.written(), 3 * 4096) << "nothing is written twice";

    ASSERT_EQ(OutputFlush(), ZS_OK);
    EXPECT_EQ(~zipContext.crc, zlibCrc(data));
    EXPECT_EQ(output.contents(), data);
}

TEST_F(OutputTest, EmptyFlushWritesNothingEvenWithoutAFile) {
    zipContext.outputFile = FileNoHandle();
    EXPECT_EQ(OutputFlush(), ZS_OK);
    EXPECT_EQ(zipContext.crc, 0xFFFFFFFFu);
}

// A handle that cannot be written: a file opened for reading, or no file at all.
enum class BadHandle { ReadOnly, None };

class OutputWriteFailure : public OutputTest, public ::testing::WithParamInterface<BadHandle> {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        zipContext.outputFile = FileNoHandle();
        if (GetParam() == BadHandle::ReadOnly) {
            ASSERT_TRUE(readOnly_.emplace(dir_, zipex_test::OutputFile::RefusesWrites).ok());
        }
    }
    void TearDown() override {
        readOnly_.reset();
        zipContext.outputFile = FileNoHandle();
    }
    std::optional<OutputOnDisk> readOnly_;
};

// Full windows gather until fifteen of them make one write; the put whose window completes
// the batch makes the write and reports its failure.
constexpr size_t kBatch = 15 * 4096;

TEST_P(OutputWriteFailure, PutThatCompletesABatchReportsTheFailureWithTheBytesInTheCrc) {
    const std::vector<uint8_t> data = patternBytes(kBatch, 12);
    for (size_t at = 0; at + 4096 < kBatch; at += 4096) {
        ASSERT_EQ(OutputPutBytes(data.data() + at, 4096), ZS_OK) << "window at " << at;
    }
    ASSERT_EQ(OutputPutBytes(data.data() + kBatch - 4096, 4000), ZS_OK);
    EXPECT_EQ(OutputPutBytes(data.data() + kBatch - 96, 96), ZS_WRITE_FAILED);
    EXPECT_EQ(zipContext.crc, CrcUpdate(data.data(), kBatch, 0xFFFFFFFF));
    EXPECT_EQ(zipContext.outPtr, 0u);
}

TEST_P(OutputWriteFailure, SlowPutStopsAtTheFailedWriteAndDropsTheRest) {
    const std::vector<uint8_t> data = patternBytes(kBatch + 904, 13);
    EXPECT_EQ(OutputPutBytesSlow(data.data(), static_cast<uint32_t>(data.size())), ZS_WRITE_FAILED);
    EXPECT_EQ(zipContext.crc, CrcUpdate(data.data(), kBatch, 0xFFFFFFFF));
    EXPECT_EQ(zipContext.outPtr, 0u);
}

TEST_P(OutputWriteFailure, SingleBytePutThatCompletesABatchFails) {
    const std::vector<uint8_t> data = patternBytes(kBatch, 14);
    for (size_t i = 0; i + 1 < kBatch; ++i) ASSERT_EQ(OutputPutByte(data[i]), ZS_OK);
    EXPECT_EQ(OutputPutByte(data[kBatch - 1]), ZS_WRITE_FAILED);
    EXPECT_EQ(zipContext.crc, CrcUpdate(data.data(), kBatch, 0xFFFFFFFF));
}

// Full windows that have not yet made a batch are written by the final flush, and fail there.
TEST_P(OutputWriteFailure, FinalFlushFailsForPendingWindowsToo) {
    const std::vector<uint8_t> data = patternBytes(3 * 4096 + 10, 16);
    ASSERT_EQ(OutputPutBytesSlow(data.data(), static_cast<uint32_t>(data.size())), ZS_OK);
    EXPECT_EQ(OutputFlush(), ZS_WRITE_FAILED);
    EXPECT_EQ(zipContext.crc, CrcUpdate(data.data(), data.size(), 0xFFFFFFFF));
    EXPECT_EQ(zipContext.outPtr, 0u);
}

TEST_P(OutputWriteFailure, FinalFlushFailsWithTheStagedBytesInTheCrc) {
    const std::vector<uint8_t> data = patternBytes(10, 15);
    ASSERT_EQ(OutputPutBytes(data.data(), 10), ZS_OK);
    EXPECT_EQ(OutputFlush(), ZS_WRITE_FAILED);
    EXPECT_EQ(zipContext.crc, CrcUpdate(data.data(), 10, 0xFFFFFFFF));
    EXPECT_EQ(zipContext.outPtr, 0u);
}

// The write of the gathered windows fails, and they are gone; the window being filled is not
// part of that write, and nothing is written while only it is staged.
TEST_P(OutputWriteFailure, WritingPendingWindowsFailsWithoutTouchingThePartialWindow) {
    const std::vector<uint8_t> data = patternBytes(2 * 4096 + 10, 17);
    ASSERT_EQ(OutputPutBytesSlow(data.data(), static_cast<uint32_t>(data.size())), ZS_OK);
    EXPECT_EQ(OutputWritePending(), ZS_WRITE_FAILED);
    EXPECT_EQ(zipContext.outPtr, 10u);
    EXPECT_EQ(zipContext.crc, CrcUpdate(data.data(), 2 * 4096, 0xFFFFFFFF));
    EXPECT_EQ(OutputWritePending(), ZS_OK) << "only the partial window is left";
}

INSTANTIATE_TEST_SUITE_P(Handles, OutputWriteFailure,
                         ::testing::Values(BadHandle::ReadOnly, BadHandle::None));

}  // namespace
