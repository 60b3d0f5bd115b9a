/*
 * Runs one decoder against a member laid out in real files and records what it leaves behind.
 * Builders turn raw, plain or encrypted bytes into a member; the run writes them to an archive,
 * passes the password check if there is one, primes the global context, calls the decoder and
 * collects status, position, CRC, output and host calls. The context and the host record are
 * shared by the whole program, so set-up resets them before each test. The remaining functions
 * compute or check the progress reports that a run should have produced.
 */
#include "tests/decoders/decoder_fixture.h"

#include <algorithm>
#include <cstring>

#include "base/alloc.h"
#include "base/progress.h"
#include "decoders/dispatch.h"
#include "platform/file.h"
#include "stream/crypt.h"
#include "tests/stream/context_files.h"
#include "tests/support/archive_builder.h"
#include "tests/support/zip_crypto.h"
#include "tests/support/zlib_codec.h"

namespace zipex_test {

// The fixture's calls, stopAt and stopFinal are references into this one object, so it must be
// reset in place and never replaced.
HostRecord& hostRecord() {
    static HostRecord record;
    return record;
}

// Recorded as a host sees them: an event with -1, or the bytes to come with the size (all of
// these members are small).
uint32_t recordCall(void* /*self*/, const ProgressNotice& notice) {
    HostRecord& r = hostRecord();
    const bool event = notice.event != MemberEvent::None;
    const int32_t value1 = event ? static_cast<int32_t>(notice.event)
                                 : static_cast<int32_t>(notice.remaining);
    const int32_t value2 = event ? -1 : static_cast<int32_t>(notice.size);
    r.calls.emplace_back(value1, value2);
    // The call is already stored, so size minus 1 is its number from 0; the default stopAt of -1
    // therefore matches none. stopFinal answers any report whose value is 0, including a countdown
    // report that reaches 0.
    const bool stop =
        static_cast<int>(r.calls.size()) - 1 == r.stopAt || (r.stopFinal && value1 == 0);
    return stop ? 0xFFFF : 0;
}

const std::vector<uint8_t> kNextRecord = {0x50, 0x4B, 0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE};

// The sizes are taken as given and not checked against bytes, which lets a test declare a stream
// cut short or an archive that ends too early.
Member rawMember(const std::vector<uint8_t>& bytes, uint32_t compressed, uint32_t uncompressed,
                 uint16_t flags) {
    Member m;
    m.before = filledBytes(kPrefix, 0x5A);
    m.bytes = bytes;
    m.compressedSize = compressed;
    m.uncompressedSize = uncompressed;
    m.flags = flags;
    return m;
}

Member memberOf(const std::vector<uint8_t>& data, uint32_t uncompressed, uint16_t flags) {
    return rawMember(concat(data, kNextRecord), static_cast<uint32_t>(data.size()), uncompressed,
                     flags);
}

Member encryptedMemberOf(const std::vector<uint8_t>& data, uint32_t uncompressed,
                         const std::string& password, uint32_t storedCrc, uint16_t flags) {
    // memberOf measures the already encrypted bytes, so the compressed size includes the header.
    // The check byte is the top byte of storedCrc: 0x12345678 gives 0x12.
    Member m = memberOf(encryptMember(data, password, static_cast<uint8_t>(storedCrc >> 24)),
                        uncompressed, static_cast<uint16_t>(flags | FLAG_ENCRYPTED));
    m.password = password;
    m.checkValue = storedCrc;
    return m;
}

void DecoderTest::SetUp() {
    hostRecord().reset();
    zipContext.notifyRoutine = recordCall;
    zipContext.flags = 0;
    zipContext.crc = 0xFFFFFFFF;
    for (TreeNode*& slot : zipContext.trees) slot = nullptr;
    std::memset(header_, 0, sizeof header_);
    zipContext.currentHeader = header_;
    MemResetCounts();
    // Blocks already live here are the baseline, so expectCleanEnd looks for a difference and not
    // for zero.
    liveAtStart_ = MemLiveBlocks();
}

void DecoderTest::TearDown() {
    zipContext.notifyRoutine = nullptr;
    // header_ dies with the fixture, so the global context must not keep pointing at it.
    zipContext.currentHeader = nullptr;
    MemResetCounts();
}

void DecoderTest::setSizes(uint32_t compressed, uint32_t uncompressed, uint16_t flags) {
    zipContext.compressedSize = compressed;
    zipContext.uncompressedSize = uncompressed;
    zipContext.flags = flags;
    std::vector<uint8_t> field;
    putLE32(field, uncompressed);
    std::memcpy(header_ + CD_UNCOMPRESSED_SIZE, field.data(), 4);
}

namespace {

// The loop's password check: it reads the encryption header and leaves the keys ready for
// the data behind it.
bool passHeaderCheck(const Member& member) {
    std::memset(zipContext.password, 0, sizeof zipContext.password);
    std::strcpy(zipContext.password, member.password->c_str());
    // The check value travels in the context's crc field, which is why run sets the running CRC
    // only after this check.
    zipContext.crc = member.checkValue;
    const ZipStatus status = CryptCheckHeader();
    EXPECT_EQ(status, ZS_OK) << "the encryption header does not match the password";
    return status == ZS_OK;
}

}  // namespace

// An early return leaves status at 0xFF. The host record is not cleared here, so a test that makes
// several runs and compares calls must clear it between them.
Outcome DecoderTest::run(const Decoder& decoder, const Member& member) {
    Outcome outcome;
    const int64_t start = static_cast<int64_t>(member.before.size());
    ArchiveOnDisk archive(dir_, concat(member.before, member.bytes), start);
    if (!archive.ok()) return outcome;
    if (member.password && !passHeaderCheck(member)) return outcome;
    OutputOnDisk output(dir_, outputFile_);
    if (!output.ok()) return outcome;
    zipContext.crc = 0xFFFFFFFF;
    for (TreeNode*& slot : zipContext.trees) slot = nullptr;
    setSizes(member.compressedSize, member.uncompressedSize, member.flags);

    // Armed after the set-up, and the count is read right after the decoder returns, so both
    // number the decoder's own allocations.
    MemFailAt(failAt_);
    DecoderFaultReset();
    outcome.status = decoder();
    outcome.fault = DecoderFaultNoted();
    outcome.allocations = MemAllocCount();
    MemResetCounts();
    // Each run stands for a call of its own, which ends with the decoders' release.
    if (endsCall_) DecodersEndCall();
    for (TreeNode* slot : zipContext.trees) outcome.treesLeft |= slot != nullptr;
    // Relative to the member's first byte, so for an encrypted member it includes the header that
    // the password check consumed.
    outcome.position = archive.position() - start;
    outcome.crc = zipContext.crc;
    outcome.calls = calls;
    outcome.output = output.contents();
    return outcome;
}

// Unsuitable after a run with endsCall_ false that built the fixed trees: they stay allocated
// until DecodersEndCall and would count as leaked.
void DecoderTest::expectCleanEnd(const Outcome& outcome, uint32_t uncompressed) const {
    if (outcome.status == ZS_BAD_DATA) {
        EXPECT_NE(outcome.fault, DecoderFault::None) << "bad data without the rule it broke";
    }
    EXPECT_EQ(MemLiveBlocks(), liveAtStart_) << "a block of the decoder was not freed";
    EXPECT_FALSE(outcome.treesLeft) << "a tree was left in a slot of the context";
    if (outputFile_ == OutputFile::Writable) {
        // The running CRC starts at 0xFFFFFFFF and is kept uninverted; with no output its
        // complement is 0, the CRC-32 of nothing.
        EXPECT_EQ(~outcome.crc, crc32Of(outcome.output)) << "the CRC covers what was written";
    }
    EXPECT_FALSE(outcome.calls.empty());
    // EXPECT_FALSE does not end the function, and back() on an empty vector is undefined.
    if (!outcome.calls.empty()) {
        EXPECT_EQ(outcome.calls.back(), Call(0, static_cast<int32_t>(uncompressed)));
    }
}

void expectCountdownReports(const std::vector<Call>& calls, uint32_t size) {
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), Call(0, static_cast<int32_t>(size)));
    int64_t previous = size;
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        // recordCall stored the count as int32_t; going back through uint32_t restores values of 2
        // GiB and more, which would otherwise be negative.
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

std::vector<CountdownReport> countdownReports(const std::vector<uint32_t>& produced,
                                              uint32_t uncompressed) {
    std::vector<CountdownReport> reports;
    int64_t countdown = ProgressInterval;
    int64_t remaining = uncompressed;
    for (size_t i = 0; i < produced.size(); ++i) {
        remaining -= produced[i];
        countdown -= produced[i];
        if (countdown <= 0) {
            // A step may overshoot the declared size, which makes remaining negative.
            reports.push_back({i, std::max<int64_t>(remaining, 0)});
            // The overshoot is dropped, not carried over. Were the interval 100, four steps of 60
            // for a size of 240 would report after steps 1 and 3, with 120 and 0 remaining.
            countdown = ProgressInterval;
        }
    }
    return reports;
}

std::vector<Call> countdownCalls(const std::vector<uint32_t>& produced, uint32_t uncompressed) {
    std::vector<Call> expected;
    const int32_t size = static_cast<int32_t>(uncompressed);
    for (const CountdownReport& r : countdownReports(produced, uncompressed)) {
        expected.emplace_back(static_cast<int32_t>(r.remaining), size);
    }
    // Added even when the last countdown report was already 0, so such a member ends with two
    // equal calls.
    expected.emplace_back(0, size);
    return expected;
}

}  // namespace zipex_test
