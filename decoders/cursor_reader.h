// Bits for the decoders without an end marker (unshrink, explode): through a 64-bit cursor
// while the buffered data allow it, one read at a time by the bit reader near the buffer's
// end. Bits past the member's data mean the data ran out before the member's size was
// reached: the cursor never reaches them, the careful reads notice them. The reader's own
// state is brought up to date (CursorReaderStop) before anything else reads input.
#ifndef ZIPEX_DECODERS_CURSOR_READER_H
#define ZIPEX_DECODERS_CURSOR_READER_H

#include <cstdint>

#include "base/status.h"
#include "decoders/fault.h"
#include "decoders/trees.h"
#include "stream/input.h"

struct CursorReader {
    InputCursor cursor;
    bool active;
};

inline void CursorReaderStart(CursorReader* r) { r->active = InputCursorBegin(&r->cursor); }

inline void CursorReaderStop(CursorReader* r) {
    if (r->active) InputCursorEnd(&r->cursor);
    r->active = false;
}

// True when the cursor holds at least n bits, topped up if need be.
inline bool CursorReaderHolds(CursorReader* r, uint32_t n) {
    return r->active && (r->cursor.avail >= n || InputCursorRefill(&r->cursor));
}

// After a careful read: past the data is bad data; otherwise the cursor starts again.
inline ZipStatus CursorReaderResume(CursorReader* r, ZipStatus status) {
    if (status != ZS_OK) return status;
    if (InputPastEnd()) return DecoderBadData(DecoderFault::DataEndTooSoon);
    CursorReaderStart(r);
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

// A symbol of an explode tree, whose codes are at most 16 bits long.
inline ZipStatus CursorReaderExplodeSymbol(CursorReader* r, const TreeNode* tree,
                                           uint8_t* symbol) {
    uint16_t wide = 0;
    ZipStatus status;
    if (CursorReaderHolds(r, 16)) {
        status = TreeWalkCursor(tree, false, &r->cursor, &wide);
    } else {
        CursorReaderStop(r);
        status = CursorReaderResume(r, TreeWalkCarefully(tree, false, &wide));
    }
    *symbol = static_cast<uint8_t>(wide);
    return status;
}

#endif
