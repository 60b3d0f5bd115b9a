#include "decoders/stored.h"

#include <cstdint>

#include "decoders/member_end.h"
#include "decoders/member_report.h"
#include "engine/context.h"
#include "engine/progress.h"
#include "engine/records.h"
#include "stream/crypt.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

// Bytes moved per transfer from the input buffer to the output window.
constexpr uint32_t StoredBlockSize = 4096;

// The encryption header, which the password check has already read, is counted in the
// compressed size but is not part of the data.
uint32_t StoredHeaderSize() {
    return (zipContext.flags & FLAG_ENCRYPTED) != 0 ? CryptHeaderSize : 0;
}

// Stored data are the content byte for byte, so the sizes must agree. A member whose data
// are shorter than its content would otherwise be padded with zeros from beyond its end.
bool StoredSizesAgree() {
    const uint64_t content = zipContext.uncompressedSize;
    return zipContext.compressedSize == content + StoredHeaderSize();
}

// Moves the content through a transfer block and reports progress whenever the countdown
// runs out; the host may stop the copy there, and a write that fails ends it there.
ZipStatus StoredCopy() {
    uint8_t block[StoredBlockSize];
    uint32_t remaining = zipContext.uncompressedSize;
    int32_t countdown = ProgressStart();
    while (remaining > 0) {
        const uint32_t n = remaining < StoredBlockSize ? remaining : StoredBlockSize;
        ZipStatus status = InputReadBytes(block, static_cast<int32_t>(n));
        if (status != ZS_OK) return status;
        status = OutputPutBytes(block, n);
        if (status != ZS_OK) return status;
        remaining -= n;
        countdown -= static_cast<int32_t>(n);
        if (countdown <= 0) {
            status = DecoderReport(remaining, &countdown);
            if (status != ZS_OK) return status;
        }
    }
    return ZS_OK;
}

// Once the input buffer is primed, the member always ends with a flush and a give-back,
// whatever happened during the copy; the first failure is the one kept.
ZipStatus StoredRun() {
    ZipStatus status = InputStart(zipContext.compressedSize - StoredHeaderSize());
    if (status != ZS_OK) return status;
    OutputReset();
    return DecoderFinish(StoredCopy());
}

}  // namespace

// The final report comes on every way out, also after a size mismatch; a stop requested
// there overrides any other outcome.
ZipStatus CopyStored() {
    const ZipStatus status = StoredSizesAgree() ? StoredRun() : ZS_BAD_DATA;
    if (ProgressReport(0, -1) == ProgressStop) return ZS_ABORTED;
    return status;
}
