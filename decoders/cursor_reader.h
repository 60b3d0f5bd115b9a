// Bits for a run of reads: through a 64-bit cursor while the buffered data allow it, one read
// at a time by the bit reader near the buffer's end. The cursor never reaches bits past the
// member's data; the careful reads notice them. The reader's own state is brought up to date
// (CursorReaderStop) before anything else reads input.
//
// The steps of a decoder are written once over a bit source and run over two: CursorBits,
// the cursor alone, in a loop that has made sure it holds the bits of a whole step; and
// CarefulBits, the reader, for the steps near the buffer's end.
#ifndef ZIPEX_DECODERS_CURSOR_READER_H
#define ZIPEX_DECODERS_CURSOR_READER_H

#include <cstdint>

#include "base/status.h"
#include "decoders/fault.h"
#include "decoders/trees.h"
#include "stream/input.h"

// What bits past the member's data mean to the reader's user. For the decoders without an end
// marker (explode, unreduce, unshrink) the data ran out before the member's size was reached:
// bad data at the read that met them. A dynamic block's code lengths are checked once, after
// the last of them.
enum class PastEnd { BadAtOnce, CheckedByCaller };

struct CursorReader {
    InputCursor cursor;
    bool active;
    PastEnd pastEnd;
};

inline void CursorReaderOpen(CursorReader* r) { r->active = InputCursorBegin(&r->cursor); }

inline void CursorReaderStart(CursorReader* r, PastEnd pastEnd) {
    r->pastEnd = pastEnd;
    CursorReaderOpen(r);
}

inline void CursorReaderStop(CursorReader* r) {
    if (r->active) InputCursorEnd(&r->cursor);
    r->active = false;
}

// True when the cursor holds at least n bits, topped up if need be.
inline bool CursorReaderHolds(CursorReader* r, uint32_t n) {
    return r->active && (r->cursor.avail >= n || InputCursorRefill(&r->cursor));
}

// After a careful read: past the data may be bad data; otherwise the cursor starts again.
inline ZipStatus CursorReaderResume(CursorReader* r, ZipStatus status) {
    if (status != ZS_OK) return status;
    if (r->pastEnd == PastEnd::BadAtOnce && InputPastEnd()) {
        return DecoderBadData(DecoderFault::DataEndTooSoon);
    }
    CursorReaderOpen(r);
    return ZS_OK;
}

// The next n bits, n from 1 to 16.
inline ZipStatus CursorReaderBits(CursorReader* r, uint8_t n, uint16_t* value) {
    if (CursorReaderHolds(r, n)) {
        *value = static_cast<uint16_t>(InputCursorTake(&r->cursor, n));
        return ZS_OK;
    }
    CursorReaderStop(r);
    return CursorReaderResume(r, InputGetBits(value, n));
}

// A symbol of a tree, walked in inflate's or explode's sense; no code is longer than 16 bits.
inline ZipStatus CursorReaderSymbol(CursorReader* r, const TreeNode* tree, bool inflateSense,
                                    uint16_t* symbol) {
    if (CursorReaderHolds(r, ExplodeMaxCodeLength)) {
        return TreeWalkCursor(tree, inflateSense, &r->cursor, symbol);
    }
    CursorReaderStop(r);
    return CursorReaderResume(r, TreeWalkCarefully(tree, inflateSense, symbol));
}

// The reader as a decoder's bit source, near the buffer's end.
struct CarefulBits {
    CursorReader* r;

    ZipStatus Bits(uint8_t n, uint16_t* value) { return CursorReaderBits(r, n, value); }
    ZipStatus Symbol(const TreeNode* tree, bool inflateSense, uint16_t* symbol) {
        return CursorReaderSymbol(r, tree, inflateSense, symbol);
    }
};

// The cursor as a decoder's bit source, for a loop that has made sure it holds the bits of a
// whole step: no read can fail or reach past the data.
struct CursorBits {
    InputCursor* c;

    ZipStatus Bits(uint8_t n, uint16_t* value) {
        *value = static_cast<uint16_t>(InputCursorTake(c, n));
        return ZS_OK;
    }
    ZipStatus Symbol(const TreeNode* tree, bool inflateSense, uint16_t* symbol) {
        return TreeWalkCursor(tree, inflateSense, c, symbol);
    }
};

#endif
