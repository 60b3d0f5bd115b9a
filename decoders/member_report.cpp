#include "decoders/member_report.h"

#include "engine/progress.h"
#include "stream/output.h"

// Kept out of line: the decoders' loops reach it only when a countdown runs out.
ZipStatus DecoderReport(int64_t remaining, int32_t* countdown) {
    const ZipStatus status = OutputWritePending();
    if (status != ZS_OK) return status;
    *countdown = ProgressReport(remaining, -1);
    return *countdown == ProgressStop ? ZS_ABORTED : ZS_OK;
}
