// One run of a decoder as the extraction loop makes it, on real files: the member's data in an
// archive file between a header's worth of bytes and the next record's signature, the archive
// positioned at the data (past the encryption header of an encrypted member, with the keys
// ready), the context's sizes, flags and CRC set, the trees' slots empty and the output file
// open. What the host sees is recorded. Shared by the tests of every decoder, so that a
// decoder's cases can be rows of a table run through DecoderTest::run.
#ifndef ZIPEX_TESTS_DECODERS_DECODER_FIXTURE_H
#define ZIPEX_TESTS_DECODERS_DECODER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/records.h"
#include "decoders/fault.h"
#include "tests/stream/context_files.h"
#include "tests/support/test_files.h"

namespace zipex_test {

// One call of the engine's notification routine: (value1, value2).
using Call = std::pair<int32_t, int32_t>;

// Every call the host received, in order. The call numbered stopAt (from 0) is answered with
// 0xFFFF, and with stopFinal so is the final report (value 0). The notification routine is a
// plain function, so the record is one for the program.
struct HostRecord {
    std::vector<Call> calls;
    int stopAt = -1;
    bool stopFinal = false;

    void reset() { *this = HostRecord(); }
};

HostRecord& hostRecord();
// The notification routine that fills hostRecord().
uint32_t recordCall(uint32_t kind, int32_t value1, int32_t value2);

// A local header's worth of bytes before the member, the next record's signature after it, so
// that a read outside the member's data would change what comes out.
constexpr size_t kPrefix = 30;
extern const std::vector<uint8_t> kNextRecord;

// A member as it lies in its archive file.
struct Member {
    // What precedes the member's data in the file.
    std::vector<uint8_t> before;
    // The member's data (the encryption header first when encrypted) and whatever follows
    // them in the file.
    std::vector<uint8_t> bytes;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t flags = 0;
    // For an encrypted member: the password, and the value whose high byte the header's check
    // byte matches (the stored CRC-32, or the DOS time shifted up 16 bits when the member has
    // a data descriptor).
    std::optional<std::string> password;
    uint32_t checkValue = 0;
};

// bytes as the whole of the file after the prefix, of which the member's data are the first
// compressed.
Member rawMember(const std::vector<uint8_t>& bytes, uint32_t compressed, uint32_t uncompressed,
                 uint16_t flags = 0);
// data, followed by the next record, as a member of data.size() compressed bytes.
Member memberOf(const std::vector<uint8_t>& data, uint32_t uncompressed, uint16_t flags = 0);
// data encrypted under password behind its header, followed by the next record; the
// compressed size counts the header, and flags gain the encryption bit.
Member encryptedMemberOf(const std::vector<uint8_t>& data, uint32_t uncompressed,
                         const std::string& password, uint32_t storedCrc, uint16_t flags = 0);

// A decoder as the loop calls it, e.g. Inflate, or [] { return Unreduce(3); }.
using Decoder = std::function<ZipStatus()>;

// What a run left behind.
struct Outcome {
    ZipStatus status = 0xFF;
    // The rule the decoder noted as broken, None when it noted none. A later failure (a stop
    // at the final report, a failed write of full windows) may outrank its bad data.
    DecoderFault fault = DecoderFault::None;
    // The output file after the call; with OutputFile::RefusesWrites the file that refused,
    // which held kRefusingFileText.
    std::vector<uint8_t> output;
    int64_t position = -1;  // the archive's position after the call, from the member's data
    uint32_t crc = 0;       // the context's running CRC after the call
    std::vector<Call> calls;
    long allocations = 0;    // blocks the decoder allocated
    bool treesLeft = false;  // a tree left in one of the context's slots
};

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the member's archive and output files in dir_, sets the context up as the loop
    // does and runs decoder once. A set-up that fails is a test failure and leaves the
    // outcome's status at 0xFF. A table row becomes one call, e.g.
    //   run([&] { return Unreduce(row.factor); }, memberOf(row.data, row.size, row.flags))
    Outcome run(const Decoder& decoder, const Member& member);

    // The host's record under the names the tests use.
    std::vector<Call>& calls = hostRecord().calls;
    int& stopAt = hostRecord().stopAt;
    bool& stopFinal = hostRecord().stopFinal;

    OutputFile outputFile_ = OutputFile::Writable;
    long failAt_ = 0;  // the allocation that fails (1 = the first), 0 for none
    // False: runs follow each other as the members of one call, keeping what the decoders
    // keep from member to member until the test calls DecodersEndCall.
    bool endsCall_ = true;
    long liveAtStart_ = 0;
    TempDir dir_;

    // The checks that hold on every way out of a decoder: bad data with the rule it broke,
    // nothing left allocated, no tree left in a slot, the CRC over exactly the bytes written
    // (when the output took them), and the final report last.
    void expectCleanEnd(const Outcome& outcome, uint32_t uncompressed) const;

private:
    // The member's sizes and flags as the loop sets them, in the context and in the copy of
    // the central header that the progress reports read.
    void setSizes(uint32_t compressed, uint32_t uncompressed, uint16_t flags);

    uint8_t header_[CENTRAL_HEADER_SIZE + 1];
};

// The progress reports a correct decoder makes when its output comes in steps of produced[i]
// bytes, counting down from ProgressInterval: after each step that brings the countdown to 0
// or below, one report of the bytes still to come (never below 0), and the countdown starts
// again.
struct CountdownReport {
    size_t step;        // the step after which the report comes
    int64_t remaining;  // its first value
};
std::vector<CountdownReport> countdownReports(const std::vector<uint32_t>& produced,
                                              uint32_t uncompressed);
// The calls of those reports, then the final report.
std::vector<Call> countdownCalls(const std::vector<uint32_t>& produced, uint32_t uncompressed);

// The progress values before the final report follow the countdown protocol: each is the
// number of bytes still to come, they fall, at least ProgressInterval bytes lie between two,
// and there is one exactly when the member reaches a countdown. The final report is last.
void expectCountdownReports(const std::vector<Call>& calls, uint32_t size);

}  // namespace zipex_test

#endif
