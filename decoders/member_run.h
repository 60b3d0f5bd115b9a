// One member's run, as every decoder makes it: the input over the member's data, the output
// window, a count of the bytes produced that enforces the member's size and paces the
// progress reports, the end sequence, and the final report.
#ifndef ZIPEX_DECODERS_MEMBER_RUN_H
#define ZIPEX_DECODERS_MEMBER_RUN_H

#include <cstdint>

#include "base/progress.h"
#include "base/status.h"
#include "decoders/fault.h"
#include "stream/input.h"
#include "stream/output.h"

// Bytes of the member's data before its compressed stream: the encryption header of an
// encrypted member, which the password check has already read.
uint32_t MemberHeaderSize();

// The bytes the reader may take for the member: its compressed size less that header. A
// compressed size too small to hold the header is invalid data.
ZipStatus MemberInputSize(uint64_t* count);

// What a member has produced, against its size and the progress countdown. A decoder keeps
// it by value, in locals where its loop is hot, so that both fields can stay in registers.
struct MemberCount {
    int64_t remaining;  // bytes the member may still produce
    int32_t countdown;  // bytes to produce before the next progress report
};

inline MemberCount MemberCountStart() {
    return MemberCount{static_cast<int64_t>(zipContext.uncompressedSize), ProgressStart()};
}

// A decoder's progress report in the middle of a member. The host may look at the output file
// from its callback, and in the output window's own order every full window reaches the file
// the moment it fills: so the windows that have gathered are written first, and a write that
// fails ends the member before the host is consulted. remaining: the member's bytes still to
// come. Returns ZS_OK with the next countdown in *countdown, the failed write's status, or
// ZS_ABORTED for a stop request. Inline, so that the countdown of a decoder's loop never has
// its address taken and can stay in a register; the two calls it makes are out of line, and
// reached only when a countdown runs out.
inline ZipStatus DecoderReport(int64_t remaining, int32_t* countdown) {
    const ZipStatus status = OutputWritePending();
    if (status != ZS_OK) return status;
    *countdown = ProgressReport(remaining);
    return *countdown == ProgressStop ? ZS_ABORTED : ZS_OK;
}

// Counts produced bytes against the member's size and reports progress when the countdown
// runs out. Output beyond the uncompressed size is invalid data; the host may stop here, and
// a write of the full windows before the report may fail here.
inline ZipStatus MemberCountAdd(MemberCount* c, uint32_t produced) {
    c->remaining -= produced;
    if (c->remaining < 0) return DecoderBadData(DecoderFault::PastSize);
    c->countdown -= static_cast<int32_t>(produced);
    if (c->countdown > 0) return ZS_OK;
    return DecoderReport(c->remaining, &c->countdown);
}

// The bytes a member may produce before MemberCountAdd would do more than count them: up to
// the next progress report, and no more than one past the member's size; a decoder may lower
// the bound further (limit). A decoder's hottest loop counts its output against this one
// figure and settles with MemberCountAdd only when it runs out, which gives the same reports
// and the same bad data at the same byte.
struct QuietCount {
    int32_t left;   // bytes still quiet
    int32_t start;  // left when the run began
};

inline QuietCount QuietCountStart(const MemberCount& c, int32_t limit) {
    int64_t left = c.remaining + 1;
    if (left > c.countdown) left = c.countdown;
    if (left > limit) left = limit;
    return QuietCount{static_cast<int32_t>(left), static_cast<int32_t>(left)};
}

// Counts produced bytes; false once the quiet run is over and must be settled.
inline bool QuietCountTake(QuietCount* q, uint32_t produced) {
    q->left -= static_cast<int32_t>(produced);
    return q->left > 0;
}

// All the bytes of the run go to MemberCountAdd at once, as if each step had been counted on
// its own (none before the last could do more than count), and a new run starts.
inline ZipStatus QuietCountSettle(QuietCount* q, MemberCount* c, int32_t limit) {
    const ZipStatus status = MemberCountAdd(c, static_cast<uint32_t>(q->start - q->left));
    *q = QuietCountStart(*c, limit);
    return status;
}

// The bytes of a run not yet settled, added to the count where the loop ends (they cannot
// make it act).
inline void QuietCountEnd(const QuietCount& q, MemberCount* c) {
    const int32_t produced = q.start - q.left;
    c->remaining -= produced;
    c->countdown -= produced;
}

// The end of every decoder whose input was primed: the output window's final flush, then the
// give-back of unread input, whatever happened before. The full windows still gathered were
// complete before the decoder stopped: in the output window's order each was written when it
// filled, before anything that followed it, so a failure to write them outranks the decoder's
// own failure. The partial window's flush and the give-back come after the decoder's end, and
// for them the first failure is the one kept. A decoder that ended well has no failure to rank
// against: its full windows and the partial one go to the file in one write.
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

// Starts the input over the member's data and the output window, then runs the decoder's
// body. Once the input is primed the member always ends with the end sequence, whatever the
// body returned; a failure to start returns at once.
template <typename Body>
ZipStatus MemberRun(Body&& body) {
    uint64_t count;
    ZipStatus status = MemberInputSize(&count);
    if (status == ZS_OK) status = InputStart(count);
    if (status != ZS_OK) return status;
    OutputReset();
    return DecoderFinish(body());
}

// The report that ends every decoder, on every way out: a stop requested there overrides
// any other outcome.
ZipStatus MemberFinalReport(ZipStatus status);

#endif
