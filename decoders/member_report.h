// A decoder's progress report in the middle of a member. The host may look at the output file
// from its callback, and in the output window's own order every full window reaches the file
// the moment it fills: so the windows that have gathered are written first, and a write that
// fails ends the member before the host is consulted.
#ifndef ZIPEX_DECODERS_MEMBER_REPORT_H
#define ZIPEX_DECODERS_MEMBER_REPORT_H

#include <cstdint>

#include "api/status.h"

// remaining: the member's bytes still to come. On ZS_OK *countdown holds the next countdown;
// otherwise the status is the failed write's or ZS_ABORTED for a stop request.
ZipStatus DecoderReport(int64_t remaining, int32_t* countdown);

#endif
