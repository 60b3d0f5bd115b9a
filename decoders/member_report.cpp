#include "decoders/member_report.h"

#include "engine/progress.h"
#include "stream/output.h"

// Kept out of line: the decoders' loops reach it only when a countdown runs out.
DecoderReportResult DecoderReport(int64_t remaining) {
    const ZipStatus status = OutputWritePending();
    if (status != ZS_OK) return {status, 0};
    const int32_t countdown = ProgressReport(remaining, -1);
    if (countdown == ProgressStop) return {ZS_ABORTED, 0};
    return {ZS_OK, countdown};
}
