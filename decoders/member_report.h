// A decoder's progress report in the middle of a member. The host may look at the output file
// from its callback, and in the output window's own order every full window reaches the file
// the moment it fills: so the windows that have gathered are written first, and a write that
// fails ends the member before the host is consulted.
#ifndef ZIPEX_DECODERS_MEMBER_REPORT_H
#define ZIPEX_DECODERS_MEMBER_REPORT_H

#include <cstdint>

#include "base/progress.h"
#include "base/status.h"
#include "stream/output.h"

// remaining: the member's bytes still to come. Returns ZS_OK with the next countdown in
// *countdown, the failed write's status, or ZS_ABORTED for a stop request. Inline, so that
// the countdown of a decoder's loop never has its address taken and can stay in a register;
// the two calls it makes are out of line, and reached only when a countdown runs out.
inline ZipStatus DecoderReport(int64_t remaining, int32_t* countdown) {
    const ZipStatus status = OutputWritePending();
    if (status != ZS_OK) return status;
    *countdown = ProgressReport(remaining);
    return *countdown == ProgressStop ? ZS_ABORTED : ZS_OK;
}

#endif
