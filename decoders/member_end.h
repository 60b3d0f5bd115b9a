// The end of every decoder whose input was primed: the output window's final flush, then the
// give-back of unread input, whatever happened before.
#ifndef ZIPEX_DECODERS_MEMBER_END_H
#define ZIPEX_DECODERS_MEMBER_END_H

#include "base/status.h"
#include "stream/input.h"
#include "stream/output.h"

// The full windows still gathered were complete before the decoder stopped: in the output
// window's order each was written when it filled, before anything that followed it, so a
// failure to write them outranks the decoder's own failure. The partial window's flush and
// the give-back come after the decoder's end, and for them the first failure is the one kept.
// A decoder that ended well has no failure to rank against: its full windows and the partial
// one go to the file in one write.
inline ZipStatus DecoderFinish(ZipStatus status) {
    if (status != ZS_OK) {
        const ZipStatus pendingStatus = OutputWritePending();
        if (pendingStatus != ZS_OK) status = pendingStatus;
    }
    const ZipStatus flushStatus = OutputFlush();
    if (status == ZS_OK) status = flushStatus;
    const ZipStatus giveBackStatus = InputGiveBack();
    if (status == ZS_OK) status = giveBackStatus;
    return status;
}

#endif
