/*
 * Works out a member's input length from the context's flags and sizes, and settles its final
 * status after decoding.
 */
#include "decoders/member_run.h"

#include "base/context.h"
#include "base/records.h"
#include "decoders/fault.h"
#include "stream/crypt.h"

uint32_t MemberHeaderSize() {
    return (zipContext.flags & FLAG_ENCRYPTED) != 0 ? CryptHeaderSize : 0;
}

ZipStatus MemberInputSize(uint64_t* count) {
    const uint32_t header = MemberHeaderSize();
    // Tested before subtracting, because a shortfall would wrap the unsigned count to a huge
    // length; equality gives 0.
    if (zipContext.compressedSize < header) return DecoderBadData(DecoderFault::SizeUnderHeader);
    *count = zipContext.compressedSize - header;
    return ZS_OK;
}

ZipStatus MemberFinalReport(ZipStatus status) {
    if (ProgressReport(0) == ProgressStop) return ZS_ABORTED;
    return status;
}
