// A decoder's progress report in the middle of a member. The host may look at the output file
// from its callback, and in the output window's own order every full window reaches the file
// the moment it fills: so the windows that have gathered are written first, and a write that
// fails ends the member before the host is consulted.
#ifndef ZIPEX_DECODERS_MEMBER_REPORT_H
#define ZIPEX_DECODERS_MEMBER_REPORT_H

#include <cstdint>

#include "api/status.h"

// Returned by value, so that a decoder's countdown never has its address taken and can stay
// in a register of its loop.
struct DecoderReportResult {
    ZipStatus status;   // ZS_OK, the failed write's status, or ZS_ABORTED for a stop request
    int32_t countdown;  // the next countdown when status is ZS_OK
};

// remaining: the member's bytes still to come.
DecoderReportResult DecoderReport(int64_t remaining);

#endif
