// The end of every decoder whose input was primed: the output window's final flush, then the
// give-back of unread input, whatever happened before; the first failure is the one kept.
#ifndef ZIPEX_DECODERS_MEMBER_END_H
#define ZIPEX_DECODERS_MEMBER_END_H

#include "api/status.h"
#include "stream/input.h"
#include "stream/output.h"

inline ZipStatus DecoderFinish(ZipStatus status) {
    const ZipStatus flushStatus = OutputFlush();
    if (status == ZS_OK) status = flushStatus;
    const ZipStatus giveBackStatus = InputGiveBack();
    if (status == ZS_OK) status = giveBackStatus;
    return status;
}

#endif
