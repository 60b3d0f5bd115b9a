#include "decoders/stored.h"

#include <cstdint>

#include "base/context.h"
#include "decoders/fault.h"
#include "decoders/member_run.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

// Bytes moved per transfer from the input buffer to the output window.
constexpr uint32_t StoredBlockSize = 4096;

// Stored data are the content byte for byte, so the sizes must agree. A member whose data
// are shorter than its content would otherwise be padded with zeros from beyond its end.
bool StoredSizesAgree() {
    const uint64_t content = zipContext.uncompressedSize;
    return zipContext.compressedSize == content + MemberHeaderSize();
}

// Moves the content through a transfer block and reports progress whenever the countdown
// runs out; the host may stop the copy there, and a write that fails ends it there.
ZipStatus StoredCopy() {
    uint8_t block[StoredBlockSize];
    MemberCount count = MemberCountStart();
    while (count.remaining > 0) {
        const uint32_t n = count.remaining < StoredBlockSize
                               ? static_cast<uint32_t>(count.remaining)
                               : StoredBlockSize;
        ZipStatus status = InputReadBytes(block, static_cast<int32_t>(n));
        if (status != ZS_OK) return status;
        status = OutputPutBytes(block, n);
        if (status != ZS_OK) return status;
        status = MemberCountAdd(&count, n);
        if (status != ZS_OK) return status;
    }
    return ZS_OK;
}

}  // namespace

// The final report comes on every way out, also after a size mismatch.
ZipStatus CopyStored() {
    return MemberFinalReport(StoredSizesAgree() ? MemberRun(StoredCopy)
                                                : DecoderBadData(DecoderFault::StoredSizesDiffer));
}
