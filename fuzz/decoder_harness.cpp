/*
 * Feeds one arbitrary byte string to a decoder as if it were an archive member, and aborts the
 * process when the decoder breaks a rule it must keep. RunOnce takes four leading bytes as
 * parameters and the rest as compressed data, lays that out in a temporary archive, points
 * zipContext at it and runs the decoder. CheckOutcome then judges status, noted fault, live
 * blocks, tree slots, reports and output. Runs share the global context, the host record and two
 * file paths, so they must follow one another, never overlap.
 */
#include "decoder_harness.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/context.h"
#include "base/records.h"
#include "decoders/dispatch.h"
#include "decoders/fault.h"
#include "platform/file.h"
#include "stream/crc.h"

namespace {

// A local header's worth of bytes before the data and the next record's signature after
// them, so that a read outside the member's data would change what comes out.
constexpr size_t PrefixSize = 30;
const uint8_t NextRecord[] = {0x50, 0x4B, 0x01, 0x02};
// Top bit of the input's first byte: the host asks to stop at its first call.
constexpr uint8_t StopBit = 0x80;
// Keeps the stated uncompressed size to 20 bits, at most 1048575 bytes; the upper four bits of the
// input's fourth byte have no effect.
constexpr uint32_t SizeMask = 0xFFFFF;

struct Paths {
    std::string archive;
    std::string output;
};

void RemoveFiles();

// Built on the first call and then fixed; the process id keeps harnesses running side by side off
// each other's files.
const Paths& ThePaths() {
    static const Paths paths = [] {
        // Every input writes two files: scripts/fuzz.sh points TMPDIR at a memory file system.
        const char* folder = std::getenv("TMPDIR");
        const std::string base = std::string(folder != nullptr ? folder : "/tmp") +
                                 "/zipex-fuzz-decoder-" + std::to_string(getpid());
        return Paths{base + ".zip", base + ".out"};
    }();
    // Registered once the paths exist, so that it runs before they are destroyed.
    static const bool removedAtExit = std::atexit(RemoveFiles) == 0;
    (void)removedAtExit;
    return paths;
}

// The process's two files go with it.
void RemoveFiles() {
    std::remove(ThePaths().archive.c_str());
    std::remove(ThePaths().output.c_str());
}

// Aborts instead of returning an error, so a broken promise ends the process as a crash; unlike
// assert, it also holds in builds with NDEBUG.
void Require(bool promise, const char* what) {
    if (promise) return;
    std::fprintf(stderr, "decoder harness: %s\n", what);
    std::abort();
}

// The count includes the dot entries and the descriptor opendir itself holds. Both are there at
// every call, so only the difference between two counts means anything. Without /proc both counts
// are 0.
size_t OpenDescriptors() {
    size_t count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return 0;
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
    return count;
}

bool WriteArchive(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(PrefixSize, 0x5A);
    bytes.insert(bytes.end(), data, data + size);
    bytes.insert(bytes.end(), NextRecord, NextRecord + sizeof NextRecord);
    FILE* file = std::fopen(ThePaths().archive.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed after a short write too, and a failed flush
    // counts as a failed write.
    return std::fclose(file) == 0 && written;
}

// The host: counts its calls, remembers them, and asks to stop at the first when told to.
struct Host {
    bool stop = false;
    size_t calls = 0;
    int32_t lastValue1 = 1;
    int32_t lastValue2 = 0;
    std::vector<std::pair<int32_t, int32_t>> seen;
};
Host host;

uint32_t Notify(void* /*self*/, const ProgressNotice& notice) {
    const bool event = notice.event != MemberEvent::None;
    const int32_t value1 = event ? static_cast<int32_t>(notice.event)
                                 : static_cast<int32_t>(notice.remaining);
    // An event's -1 can never equal an uncompressed size, so an event cannot pass for the final
    // report CheckOutcome looks for.
    const int32_t value2 = event ? -1 : static_cast<int32_t>(notice.size);
    ++host.calls;
    host.lastValue1 = value1;
    host.lastValue2 = value2;
    host.seen.emplace_back(value1, value2);
    // Only the first call asks to stop. A decoder that reads on and forgets that answer gets 0
    // from then on, and its status gives it away.
    return host.stop && host.calls == 1 ? 0xFFFF : 0;
}

std::vector<uint8_t> ReadOutput() {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(ThePaths().output.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(file);
    return bytes;
}

// The member's sizes and flags where the decoders and the progress reports read them.
void SetMember(uint8_t* header, uint32_t compressed, uint32_t uncompressed, uint16_t flags) {
    // The byte behind the fixed header stays zero and so ends an empty member name.
    std::memset(header, 0, CENTRAL_HEADER_SIZE + 1);
    // Little-endian, as the header stores it: 0x12345 becomes 45 23 01 00.
    for (int i = 0; i < 4; ++i) {
        header[CD_UNCOMPRESSED_SIZE + i] = static_cast<uint8_t>(uncompressed >> (8 * i));
    }
    zipContext.currentHeader = header;
    zipContext.compressedSize = compressed;
    zipContext.uncompressedSize = uncompressed;
    zipContext.flags = flags;
    // The same start value CheckOutcome uses when it recomputes the CRC from the output file.
    zipContext.crc = 0xFFFFFFFF;
    for (TreeNode*& slot : zipContext.trees) slot = nullptr;
    zipContext.notifyRoutine = Notify;
}

void CheckOutcome(ZipStatus status, uint32_t uncompressed, long liveBefore) {
    // A stop request must end in ZS_ABORTED whatever the data, so even an empty member has to
    // report at least once.
    if (host.stop) {
        Require(status == ZS_ABORTED, "a stop request was not honoured");
    } else {
        Require(status == ZS_OK || status == ZS_BAD_DATA, "a status the decoder may not give");
    }
    Require(status != ZS_BAD_DATA || DecoderFaultNoted() != DecoderFault::None,
            "bad data without the rule it broke");
    Require(status != ZS_OK || DecoderFaultNoted() == DecoderFault::None,
            "a rule noted broken in a good member");
    Require(MemLiveBlocks() == liveBefore, "a block was left allocated");
    for (TreeNode* slot : zipContext.trees) Require(slot == nullptr, "a tree was left in a slot");
    // Demanded for every status, aborted and bad data included: the last call must be remaining 0
    // with the full uncompressed size.
    Require(host.calls > 0 && host.lastValue1 == 0 &&
                host.lastValue2 == static_cast<int32_t>(uncompressed),
            "the member did not end with its final report");
    if (status != ZS_OK) return;
    const std::vector<uint8_t> output = ReadOutput();
    Require(output.size() == uncompressed, "a good member without its uncompressed size");
    Require(zipContext.crc ==
                CrcUpdate(output.data(), static_cast<uint32_t>(output.size()), 0xFFFFFFFF),
            "the CRC does not cover what was written");
}

// What one run left: its status, the output file's bytes and the host's calls.
struct RunRecord {
    ZipStatus status = ZS_OK;
    DecoderFault fault = DecoderFault::None;
    std::vector<uint8_t> output;
    std::vector<std::pair<int32_t, int32_t>> calls;
};

bool RunOnce(const DecoderUnderTest& decoder, const uint8_t* data, size_t size,
             RunRecord* record);

}  // namespace

int RunDecoderInput(const DecoderUnderTest& decoder, const uint8_t* data, size_t size) {
    RunRecord record;
    RunOnce(decoder, data, size, &record);
    return 0;
}

// Runs the same input under setUp(0) and setUp(1) and requires equal status, fault, output bytes
// and sequence of host calls; the last setUp(0) puts the first setting back before the comparison.
int CompareDecoderRuns(const DecoderUnderTest& decoder, const uint8_t* data, size_t size,
                       void (*setUp)(int run)) {
    RunRecord records[2];
    for (int run = 0; run < 2; ++run) {
        setUp(run);
        if (!RunOnce(decoder, data, size, &records[run])) return 0;
    }
    setUp(0);
    Require(records[0].status == records[1].status, "the two runs end in other statuses");
    Require(records[0].fault == records[1].fault, "the two runs name other rules");
    Require(records[0].output == records[1].output, "the two runs write other bytes");
    Require(records[0].calls == records[1].calls, "the two runs report otherwise");
    return 0;
}

namespace {

// Runs the decoder over one input and checks its promises; false when the input is too short
// to be one.
bool RunOnce(const DecoderUnderTest& decoder, const uint8_t* data, size_t size,
             RunRecord* record) {
    if (size < 4) return false;
    const DecoderVariant variant{static_cast<uint8_t>(data[0] & ~StopBit)};
    // Three bytes, low one first: 00 00 01 gives 65536. The size is independent of the data that
    // follow, so the two may well disagree.
    const uint32_t uncompressed =
        (data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16)) & SizeMask;
    const uint32_t compressed = static_cast<uint32_t>(size - 4);
    if (!WriteArchive(data + 4, compressed)) return false;

    // Counted before either file is opened, and again after both are closed.
    const size_t descriptorsBefore = OpenDescriptors();
    Require(FileOpenRead(&zipContext.archiveFile, ThePaths().archive.c_str()) == ZS_OK,
            "cannot open the archive");
    int64_t position = 0;
    Require(FileSeek(zipContext.archiveFile, PrefixSize, FILE_ORIGIN_BEGIN, &position) == ZS_OK,
            "cannot position the archive");
    // An earlier run's output must not be read back as this one's.
    std::remove(ThePaths().output.c_str());
    Require(FileCreate(&zipContext.outputFile, ThePaths().output.c_str(), 0x20) == ZS_OK,
            "cannot create the output");

    uint8_t header[CENTRAL_HEADER_SIZE + 1];
    SetMember(header, compressed, uncompressed, decoder.flagsFor(variant));
    host = Host{};
    host.stop = (data[0] & StopBit) != 0;
    MemResetCounts();
    const long liveBefore = MemLiveBlocks();

    // The fault is global; one left from an earlier input would fail a good member.
    DecoderFaultReset();
    const ZipStatus status = decoder.run(variant);
    DecodersEndCall();

    // Both files are closed before CheckOutcome, which reads the output back by its path.
    FileClose(zipContext.outputFile);
    zipContext.outputFile = FileNoHandle();
    FileClose(zipContext.archiveFile);
    zipContext.archiveFile = FileNoHandle();
    // header lives on this function's stack, so the context must not keep pointing at it.
    zipContext.currentHeader = nullptr;
    CheckOutcome(status, uncompressed, liveBefore);
    Require(OpenDescriptors() == descriptorsBefore, "a file was left open");
    record->status = status;
    record->fault = DecoderFaultNoted();
    // Read for bad or aborted members too, so that CompareDecoderRuns also compares their partial
    // output.
    record->output = ReadOutput();
    record->calls = host.seen;
    return true;
}

}  // namespace
