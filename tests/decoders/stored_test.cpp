#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/records.h"
#include "decoders/fault.h"
#include "decoders/stored.h"
#include "stream/crypt.h"
#include "tests/decoders/decoder_fixture.h"
#include "tests/stream/context_files.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/tools.h"

namespace {

using zipex_test::encryptedMemberOf;
using zipex_test::Member;
using zipex_test::memberOf;
using zipex_test::rawMember;
using zipex_test::Outcome;
using zipex_test::OutputFile;
using zipex_test::patternBytes;

using zipex_test::Call;

uint32_t zlibCrc(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

class CopyStoredTest : public zipex_test::DecoderTest {
protected:
    Outcome copy(const Member& member) { return run(CopyStored, member); }
};

class CopyStoredSize : public CopyStoredTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CopyStoredSize, CopiesTheDataAndNothingElse) {
    const uint32_t size = GetParam();
    const std::vector<uint8_t> data = patternBytes(size, size + 1);
    const Outcome o = copy(memberOf(data, size));
    ASSERT_EQ(o.status, ZS_OK);
    EXPECT_EQ(~o.crc, zlibCrc(data));
    EXPECT_EQ(o.position, static_cast<int64_t>(size));
    EXPECT_EQ(o.output, data);
    zipex_test::expectCountdownReports(calls, size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyStoredSize,
                         ::testing::Values(0u, 1u, 4095u, 4096u, 4097u, 10000u, 32767u, 32768u,
                                           100000u));

TEST_F(CopyStoredTest, EmptyMemberLeavesTheCrcAtItsStart) {
    Member empty = memberOf({}, 0);
    empty.before.clear();  // the member at the very start of the file
    const Outcome o = copy(empty);
    ASSERT_EQ(o.status, ZS_OK);
    EXPECT_EQ(o.crc, 0xFFFFFFFFu);
    EXPECT_EQ(~o.crc, 0u);  // the stored CRC-32 of an empty file
    EXPECT_EQ(o.position, 0);
    EXPECT_TRUE(o.output.empty());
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
    const Outcome o = copy(encryptedMemberOf(data, size, "secret", storedCrc));
    ASSERT_EQ(o.status, ZS_OK);
    EXPECT_EQ(~o.crc, storedCrc);
    EXPECT_EQ(o.position, static_cast<int64_t>(CryptHeaderSize + size));
    EXPECT_EQ(o.output, data);
    zipex_test::expectCountdownReports(calls, size);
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
    const Outcome o =
        copy(rawMember(patternBytes(300, 1), sizes.compressed, sizes.uncompressed, sizes.flags));
    EXPECT_EQ(o.status, ZS_BAD_DATA);
    EXPECT_EQ(o.fault, DecoderFault::StoredSizesDiffer);
    EXPECT_EQ(o.position, 0);
    EXPECT_EQ(o.crc, 0xFFFFFFFFu);
    EXPECT_TRUE(o.output.empty());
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
    stopFinal = true;
    const Outcome o = copy(rawMember(patternBytes(300, 1), 10, 20));
    EXPECT_EQ(o.status, ZS_ABORTED);
    EXPECT_TRUE(o.output.empty());
}

// The archive file ends inside the member's data: inside the first block or a later one.
class CopyStoredTruncated : public CopyStoredTest,
                            public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

TEST_P(CopyStoredTruncated, ReadFailureAfterTheFinalReport) {
    const uint32_t size = GetParam().first;
    const uint32_t onDisk = GetParam().second;
    const std::vector<uint8_t> data = patternBytes(size, 44);
    const std::vector<uint8_t> present(data.begin(), data.begin() + onDisk);
    const Outcome o = copy(rawMember(present, size, size));

    EXPECT_EQ(o.status, ZS_READ_FAILED);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, 0);
    // Whatever reached the file is the start of the data, and no more than the file held.
    EXPECT_LT(o.output.size(), onDisk + 1u);
    EXPECT_TRUE(std::equal(o.output.begin(), o.output.end(), data.begin()));
}

INSTANTIATE_TEST_SUITE_P(Cuts, CopyStoredTruncated,
                         ::testing::Values(std::make_pair(3000u, 1000u),
                                           std::make_pair(10000u, 6000u),
                                           std::make_pair(10000u, 9999u),
                                           std::make_pair(50000u, 40000u)));

TEST_F(CopyStoredTest, FirstProgressReportStopsTheCopy) {
    const uint32_t size = 100000;
    const std::vector<uint8_t> data = patternBytes(size, 5);
    stopAt = 0;
    const Outcome o = copy(memberOf(data, size));

    EXPECT_EQ(o.status, ZS_ABORTED);
    ASSERT_EQ(calls.size(), 2u) << "the stop request, then the final report";
    const uint32_t remaining = static_cast<uint32_t>(calls[0].first);
    ASSERT_GT(remaining, 0u);
    EXPECT_EQ(calls[1], Call(0, static_cast<int32_t>(size)));
    // The bytes copied before the stop were flushed, and the input given back after them.
    const uint32_t copied = size - remaining;
    EXPECT_EQ(o.position, static_cast<int64_t>(copied));
    EXPECT_EQ(o.output, std::vector<uint8_t>(data.begin(), data.begin() + copied));
}

TEST_F(CopyStoredTest, StopAtTheFinalReportOfAGoodMember) {
    const uint32_t size = 5000;
    const std::vector<uint8_t> data = patternBytes(size, 6);
    stopFinal = true;
    const Outcome o = copy(rawMember(data, size, size));

    EXPECT_EQ(o.status, ZS_ABORTED);
    EXPECT_EQ(calls, std::vector<Call>{Call(0, static_cast<int32_t>(size))});
    EXPECT_EQ(o.output, data);
}

// An output that refuses every write: the failure is passed on, and the host hears nothing
// but the final report, since a progress report is made only once the windows before it are in
// the file. 10000 bytes fail at the end, 100000 before their first progress report.
class CopyStoredWriteFailure : public CopyStoredTest,
                               public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CopyStoredWriteFailure, IsPassedOnBeforeAnyProgressReport) {
    const uint32_t size = GetParam();
    outputFile_ = OutputFile::RefusesWrites;
    const Outcome o = copy(rawMember(patternBytes(size, 8), size, size));

    EXPECT_EQ(o.status, ZS_WRITE_FAILED);
    EXPECT_EQ(calls, std::vector<Call>{Call(0, static_cast<int32_t>(size))});
    EXPECT_EQ(std::string(o.output.begin(), o.output.end()), "present");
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

    Member member = rawMember({}, compressed, uncompressed, flags);
    member.before.assign(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(data));
    member.bytes.assign(zip.begin() + static_cast<std::ptrdiff_t>(data), zip.end());
    if (encrypted) {
        member.password = "zip pw";
        // With a data descriptor (bit 3) zip checks the header against the time's high byte.
        member.checkValue =
            (flags & 0x0008) != 0 ? static_cast<uint32_t>(dosTime) << 16 : storedCrc;
    }
    const Outcome o = copy(member);
    ASSERT_EQ(o.status, ZS_OK);
    EXPECT_EQ(~o.crc, storedCrc);
    EXPECT_EQ(o.position, static_cast<int64_t>(compressed));
    EXPECT_EQ(o.output, original);
}

INSTANTIATE_TEST_SUITE_P(Plain, CopyStoredInfoZip, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Encrypted, CopyStoredInfoZip, ::testing::Values(true));

}  // namespace
