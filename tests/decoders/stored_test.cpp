#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "decoders/stored.h"
#include "engine/context.h"
#include "engine/progress.h"
#include "engine/records.h"
#include "stream/crypt.h"
#include "tests/decoders/decoder_host.h"
#include "tests/stream/context_files.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/tools.h"
#include "tests/support/zip_crypto.h"

namespace {

using zipex_test::ArchiveOnDisk;
using zipex_test::concat;
using zipex_test::filledBytes;
using zipex_test::OutputOnDisk;
using zipex_test::patternBytes;
using zipex_test::TempDir;

using zipex_test::Call;
using zipex_test::kNextRecord;
using zipex_test::kPrefix;
using zipex_test::recordCall;

// The host's record under the names the tests use.
std::vector<Call>& calls = zipex_test::hostRecord().calls;
int& stopAt = zipex_test::hostRecord().stopAt;
bool& stopFinal = zipex_test::hostRecord().stopFinal;

uint32_t zlibCrc(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}


class CopyStoredTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        stopAt = -1;
        stopFinal = false;
        zipContext.notifyRoutine = recordCall;
        zipContext.flags = 0;
        zipContext.crc = 0xFFFFFFFF;
        std::memset(header_, 0, sizeof header_);
        zipContext.currentHeader = header_;
    }
    void TearDown() override {
        zipContext.notifyRoutine = nullptr;
        zipContext.currentHeader = nullptr;
    }

    // The member's sizes as the extraction loop sets them, in the context and in the copy of
    // the central header that the progress reports read.
    void setSizes(uint32_t compressed, uint32_t uncompressed, uint16_t flags) {
        zipContext.compressedSize = compressed;
        zipContext.uncompressedSize = uncompressed;
        zipContext.flags = flags;
        std::vector<uint8_t> field;
        zipex_test::putLE32(field, uncompressed);
        std::memcpy(header_ + CD_UNCOMPRESSED_SIZE, field.data(), 4);
    }

    // The progress values the decoder reported before its final report, checked against the
    // countdown protocol: each is the number of bytes still to come, they fall, and at least
    // ProgressInterval bytes lie between two reports.
    void expectProgressProtocol(uint32_t size) {
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), Call(0, static_cast<int32_t>(size)));
        int64_t previous = size;
        for (size_t i = 0; i + 1 < calls.size(); ++i) {
            const int64_t value = static_cast<uint32_t>(calls[i].first);
            EXPECT_EQ(calls[i].second, static_cast<int32_t>(size));
            EXPECT_LT(value, previous) << "report " << i;
            EXPECT_GE(previous - value, ProgressInterval) << "report " << i;
            previous = value;
        }
        // A countdown that runs out with the last byte still reports, before the final report.
        const bool reachesOneCountdown = size >= static_cast<uint32_t>(ProgressInterval);
        EXPECT_EQ(calls.size() > 1, reachesOneCountdown);
    }

    TempDir dir_;
    uint8_t header_[CENTRAL_HEADER_SIZE + 1];
};

class CopyStoredSize : public CopyStoredTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CopyStoredSize, CopiesTheDataAndNothingElse) {
    const uint32_t size = GetParam();
    const std::vector<uint8_t> data = patternBytes(size, size + 1);
    ArchiveOnDisk archive(dir_, concat(concat(filledBytes(kPrefix, 0x5A), data), kNextRecord),
                          kPrefix);
    ASSERT_TRUE(archive.ok());
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    setSizes(size, size, 0);

    ASSERT_EQ(CopyStored(), ZS_OK);
    EXPECT_EQ(~zipContext.crc, zlibCrc(data));
    EXPECT_EQ(archive.position(), static_cast<int64_t>(kPrefix + size));
    EXPECT_EQ(output.contents(), data);
    expectProgressProtocol(size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyStoredSize,
                         ::testing::Values(0u, 1u, 4095u, 4096u, 4097u, 10000u, 32767u, 32768u,
                                           100000u));

TEST_F(CopyStoredTest, EmptyMemberLeavesTheCrcAtItsStart) {
    ArchiveOnDisk archive(dir_, kNextRecord, 0);
    ASSERT_TRUE(archive.ok());
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    setSizes(0, 0, 0);
    ASSERT_EQ(CopyStored(), ZS_OK);
    EXPECT_EQ(zipContext.crc, 0xFFFFFFFFu);
    EXPECT_EQ(~zipContext.crc, 0u);  // the stored CRC-32 of an empty file
    EXPECT_EQ(archive.position(), 0);
    EXPECT_TRUE(output.contents().empty());
    EXPECT_EQ(calls, std::vector<Call>{Call(0, 0)});
}

// An encrypted member: the loop has checked the header, so the archive stands at the data and
// the keys are ready; the compressed size counts the 12 header bytes.
class CopyStoredEncrypted : public CopyStoredTest,
                            public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CopyStoredEncrypted, ComesOutPlainAndStopsAtTheEndOfTheData) {
    const uint32_t size = GetParam();
    const std::vector<uint8_t> data = patternBytes(size, 3 * size + 7);
    const uint32_t storedCrc = zlibCrc(data);
    const std::vector<uint8_t> encrypted =
        zipex_test::encryptMember(data, "secret", static_cast<uint8_t>(storedCrc >> 24));
    ArchiveOnDisk archive(dir_, concat(concat(filledBytes(kPrefix, 0x5A), encrypted), kNextRecord),
                          kPrefix);
    ASSERT_TRUE(archive.ok());
    std::memset(zipContext.password, 0, sizeof zipContext.password);
    std::strcpy(zipContext.password, "secret");
    zipContext.crc = storedCrc;
    ASSERT_EQ(CryptCheckHeader(), ZS_OK);

    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    zipContext.crc = 0xFFFFFFFF;
    setSizes(size + CryptHeaderSize, size, FLAG_ENCRYPTED);
    ASSERT_EQ(CopyStored(), ZS_OK);
    EXPECT_EQ(~zipContext.crc, storedCrc);
    EXPECT_EQ(archive.position(), static_cast<int64_t>(kPrefix + CryptHeaderSize + size));
    EXPECT_EQ(output.contents(), data);
    expectProgressProtocol(size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyStoredEncrypted, ::testing::Values(0u, 1u, 5000u, 40000u));

// Sizes that disagree: the member is bad before anything is read or written, and the final
// report still comes.
struct Mismatch {
    uint32_t compressed;
    uint32_t uncompressed;
    uint16_t flags;
};

class CopyStoredMismatch : public CopyStoredTest,
                           public ::testing::WithParamInterface<Mismatch> {};

TEST_P(CopyStoredMismatch, BadDataWithNothingReadOrWritten) {
    const Mismatch& sizes = GetParam();
    ArchiveOnDisk archive(dir_, concat(filledBytes(kPrefix, 0x5A), patternBytes(300, 1)), kPrefix);
    ASSERT_TRUE(archive.ok());
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    setSizes(sizes.compressed, sizes.uncompressed, sizes.flags);

    EXPECT_EQ(CopyStored(), ZS_BAD_DATA);
    EXPECT_EQ(archive.position(), static_cast<int64_t>(kPrefix));
    EXPECT_EQ(zipContext.crc, 0xFFFFFFFFu);
    EXPECT_EQ(output.written(), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CopyStoredMismatch,
    ::testing::Values(Mismatch{100, 99, 0}, Mismatch{99, 100, 0}, Mismatch{0, 200, 0},
                      Mismatch{100, 100, FLAG_ENCRYPTED}, Mismatch{11, 0, FLAG_ENCRYPTED},
                      Mismatch{112, 112, FLAG_ENCRYPTED}, Mismatch{112, 99, FLAG_ENCRYPTED},
                      // uncompressed + 12 would wrap to the compressed size in 32 bits
                      Mismatch{0, 0xFFFFFFF4u, FLAG_ENCRYPTED}, Mismatch{0xFFFFFFFFu, 0, 0}));

TEST_F(CopyStoredTest, StopAtTheFinalReportOverridesBadSizes) {
    ArchiveOnDisk archive(dir_, concat(filledBytes(kPrefix, 0x5A), patternBytes(300, 1)), kPrefix);
    ASSERT_TRUE(archive.ok());
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    setSizes(10, 20, 0);
    stopFinal = true;
    EXPECT_EQ(CopyStored(), ZS_ABORTED);
    EXPECT_EQ(output.written(), 0);
}

// The archive file ends inside the member's data: inside the first block or a later one.
class CopyStoredTruncated : public CopyStoredTest,
                            public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

TEST_P(CopyStoredTruncated, ReadFailureAfterTheFinalReport) {
    const uint32_t size = GetParam().first;
    const uint32_t onDisk = GetParam().second;
    const std::vector<uint8_t> data = patternBytes(size, 44);
    const std::vector<uint8_t> present(data.begin(), data.begin() + onDisk);
    ArchiveOnDisk archive(dir_, concat(filledBytes(kPrefix, 0x5A), present), kPrefix);
    ASSERT_TRUE(archive.ok());
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    setSizes(size, size, 0);

    EXPECT_EQ(CopyStored(), ZS_READ_FAILED);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, 0);
    // Whatever reached the file is the start of the data, and no more than the file held.
    const std::vector<uint8_t> written = output.contents();
    EXPECT_LT(written.size(), onDisk + 1u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
}

INSTANTIATE_TEST_SUITE_P(Cuts, CopyStoredTruncated,
                         ::testing::Values(std::make_pair(3000u, 1000u),
                                           std::make_pair(10000u, 6000u),
                                           std::make_pair(10000u, 9999u),
                                           std::make_pair(50000u, 40000u)));

TEST_F(CopyStoredTest, FirstProgressReportStopsTheCopy) {
    const uint32_t size = 100000;
    const std::vector<uint8_t> data = patternBytes(size, 5);
    ArchiveOnDisk archive(dir_, concat(concat(filledBytes(kPrefix, 0x5A), data), kNextRecord),
                          kPrefix);
    ASSERT_TRUE(archive.ok());
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    setSizes(size, size, 0);
    stopAt = 0;

    EXPECT_EQ(CopyStored(), ZS_ABORTED);
    ASSERT_EQ(calls.size(), 2u) << "the stop request, then the final report";
    const uint32_t remaining = static_cast<uint32_t>(calls[0].first);
    ASSERT_GT(remaining, 0u);
    EXPECT_EQ(calls[1], Call(0, static_cast<int32_t>(size)));
    // The bytes copied before the stop were flushed, and the input given back after them.
    const uint32_t copied = size - remaining;
    EXPECT_EQ(archive.position(), static_cast<int64_t>(kPrefix + copied));
    const std::vector<uint8_t> written = output.contents();
    EXPECT_EQ(written, std::vector<uint8_t>(data.begin(), data.begin() + copied));
}

TEST_F(CopyStoredTest, StopAtTheFinalReportOfAGoodMember) {
    const uint32_t size = 5000;
    const std::vector<uint8_t> data = patternBytes(size, 6);
    ArchiveOnDisk archive(dir_, concat(filledBytes(kPrefix, 0x5A), data), kPrefix);
    ASSERT_TRUE(archive.ok());
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    setSizes(size, size, 0);
    stopFinal = true;

    EXPECT_EQ(CopyStored(), ZS_ABORTED);
    EXPECT_EQ(calls, std::vector<Call>{Call(0, static_cast<int32_t>(size))});
    EXPECT_EQ(output.contents(), data);
}

// An output that refuses every write: the failure is passed on, and the host hears nothing
// but the final report, since a progress report is made only once the windows before it are in
// the file. 10000 bytes fail at the end, 100000 before their first progress report.
class CopyStoredWriteFailure : public CopyStoredTest,
                               public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CopyStoredWriteFailure, IsPassedOnBeforeAnyProgressReport) {
    const uint32_t size = GetParam();
    ArchiveOnDisk archive(dir_, concat(filledBytes(kPrefix, 0x5A), patternBytes(size, 8)),
                          kPrefix);
    ASSERT_TRUE(archive.ok());
    const std::string path = dir_.file("readonly.bin");
    zipex_test::writeFile(path, std::string("present"));
    ASSERT_EQ(FileOpenRead(&zipContext.outputFile, path.c_str()), ZS_OK);
    setSizes(size, size, 0);

    EXPECT_EQ(CopyStored(), ZS_WRITE_FAILED);
    FileClose(zipContext.outputFile);
    zipContext.outputFile = FileNoHandle();
    EXPECT_EQ(calls, std::vector<Call>{Call(0, static_cast<int32_t>(size))});
    EXPECT_EQ(zipex_test::readTextFile(path), "present");
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyStoredWriteFailure, ::testing::Values(10000u, 100000u));

// Stored members written by Info-ZIP zip, plain and encrypted: the data start after the local
// header's name and extra field, and come out as the file that was zipped.
class CopyStoredInfoZip : public CopyStoredTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CopyStoredInfoZip, MemberComesOutAsTheOriginalFile) {
    const bool encrypted = GetParam();
    if (!zipex_test::haveTool("zip")) GTEST_SKIP() << "Info-ZIP zip is not available";
    const std::vector<uint8_t> original = patternBytes(23456, 61);
    zipex_test::writeFile(dir_.file("in/data.bin"), original);
    std::vector<std::string> options = {"-0", "-X"};
    if (encrypted) options.insert(options.end(), {"-P", "zip pw"});
    const auto zipPath = zipex_test::makeZipArchive(dir_.file("in"), options);
    ASSERT_TRUE(zipPath.has_value());
    const std::vector<uint8_t> zip = zipex_test::readFile(*zipPath);

    ASSERT_EQ(zipex_test::readLE32(zip, 0), SIG_LOCAL_HEADER);
    const uint16_t flags = zipex_test::readLE16(zip, 6);
    const uint16_t dosTime = zipex_test::readLE16(zip, 10);
    const uint32_t storedCrc = zipex_test::readLE32(zip, 14);
    const uint32_t compressed = zipex_test::readLE32(zip, LH_COMPRESSED_SIZE);
    const uint32_t uncompressed = zipex_test::readLE32(zip, LH_COMPRESSED_SIZE + 4);
    const size_t data = LOCAL_HEADER_SIZE + zipex_test::readLE16(zip, LH_NAME_LENGTH) +
                        zipex_test::readLE16(zip, LH_EXTRA_LENGTH);
    ASSERT_EQ(uncompressed, original.size());
    ASSERT_EQ((flags & FLAG_ENCRYPTED) != 0, encrypted);

    ArchiveOnDisk archive(dir_, zip, static_cast<int64_t>(data));
    ASSERT_TRUE(archive.ok());
    if (encrypted) {
        std::memset(zipContext.password, 0, sizeof zipContext.password);
        std::strcpy(zipContext.password, "zip pw");
        // With a data descriptor (bit 3) zip checks the header against the time's high byte.
        zipContext.crc = (flags & 0x0008) != 0 ? static_cast<uint32_t>(dosTime) << 16 : storedCrc;
        ASSERT_EQ(CryptCheckHeader(), ZS_OK);
    }
    OutputOnDisk output(dir_);
    ASSERT_TRUE(output.ok());
    zipContext.crc = 0xFFFFFFFF;
    setSizes(compressed, uncompressed, flags);
    ASSERT_EQ(CopyStored(), ZS_OK);
    EXPECT_EQ(~zipContext.crc, storedCrc);
    EXPECT_EQ(archive.position(), static_cast<int64_t>(data + compressed));
    EXPECT_EQ(output.contents(), original);
}

INSTANTIATE_TEST_SUITE_P(Plain, CopyStoredInfoZip, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Encrypted, CopyStoredInfoZip, ::testing::Values(true));

}  // namespace
