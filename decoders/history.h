// The history window of the decoders with back-references (inflate, explode, unreduce): the
// last bytes a member produced, in a circular block that starts as zeros, so that bytes
// before the member's first byte read as zeros. Its size is each decoder's constant, a power
// of two, so that a position wraps with one mask and the copies stay as fast as fixed code.
#ifndef ZIPEX_DECODERS_HISTORY_H
#define ZIPEX_DECODERS_HISTORY_H

#include <cstdint>
#include <cstring>

#include "base/alloc.h"
#include "base/status.h"
#include "stream/copy.h"
#include "stream/output.h"

template <uint32_t Size>
struct History {
    static_assert(Size != 0 && (Size & (Size - 1)) == 0, "the window wraps with a mask");
    static constexpr uint32_t Mask = Size - 1;

    uint8_t* bytes;
    uint32_t writePos;  // where the next byte produced goes
};

// One block per member; false when it cannot be allocated.
template <uint32_t Size>
bool HistoryAlloc(History<Size>* h) {
    h->bytes = static_cast<uint8_t*>(MemAlloc(Size));
    return h->bytes != nullptr;
}

template <uint32_t Size>
void HistoryFree(History<Size>* h) {
    MemFree(h->bytes);
    h->bytes = nullptr;
}

template <uint32_t Size>
void HistoryStart(History<Size>* h) {
    std::memset(h->bytes, 0, Size);
    h->writePos = 0;
}

// A literal: kept in the window and handed to the output.
template <uint32_t Size>
inline ZipStatus HistoryPutByte(History<Size>* h, uint8_t byte) {
    h->bytes[h->writePos] = byte;
    h->writePos = (h->writePos + 1) & History<Size>::Mask;
    return OutputPutByte(byte);
}

// The window is circular: a source before its start continues at its end. A distance equal
// to the window's size reads the byte at the write position, produced one window earlier.
template <uint32_t Size>
inline uint32_t HistoryMatchSource(const History<Size>* h, uint32_t distance) {
    return (h->writePos - distance) & History<Size>::Mask;
}

// Source and destination that neither overlap nor run past the window's end allow one block
// move within the window.
template <uint32_t Size>
inline bool HistoryMatchIsBulk(uint32_t source, uint32_t dest, uint32_t length) {
    if (source >= dest) return source + length <= Size && dest + length <= source;
    return dest + length < Size && source + length <= dest;
}

// An overlapping match that wraps neither position: the common run of a short pattern.
template <uint32_t Size>
inline bool HistoryMatchIsForwardRun(uint32_t source, uint32_t dest, uint32_t length) {
    return source < dest && dest + length <= Size;
}

// A literal kept in the window only, for a decoder that hands the window's new bytes to the
// output in runs (HistorySend).
template <uint32_t Size>
inline void HistoryKeepByte(History<Size>* h, uint8_t byte) {
    h->bytes[h->writePos] = byte;
    h->writePos = (h->writePos + 1) & History<Size>::Mask;
}

// A match kept in the window only: one block move when source and destination lie apart
// without a wrap, a forward copy for the run of a short pattern (with a distance shorter than
// the length, bytes written earlier in the same match are read again), else byte by byte with
// both positions wrapping.
template <uint32_t Size>
inline void HistoryKeepMatch(History<Size>* h, uint32_t distance, uint32_t length) {
    uint32_t source = HistoryMatchSource(h, distance);
    uint8_t* const window = h->bytes;
    uint32_t dest = h->writePos;
    if (HistoryMatchIsBulk<Size>(source, dest, length)) {
        CopyBytes(window + dest, window + source, length);
        h->writePos = dest + length;
        return;
    }
    if (HistoryMatchIsForwardRun<Size>(source, dest, length)) {
        for (uint32_t i = 0; i < length; ++i) window[dest + i] = window[source + i];
        h->writePos = (dest + length) & History<Size>::Mask;
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        window[dest] = window[source];
        source = (source + 1) & History<Size>::Mask;
        dest = (dest + 1) & History<Size>::Mask;
    }
    h->writePos = dest;
}

// Hands the window's bytes from position from up to the write position to the output, in
// two runs where they wrap; fewer than Size bytes, or none when from is the write position.
// The output takes them as it would have taken them one at a time.
template <uint32_t Size>
inline ZipStatus HistorySend(const History<Size>* h, uint32_t from) {
    if (from > h->writePos) {
        const ZipStatus status = OutputPutBytes(h->bytes + from, Size - from);
        if (status != ZS_OK) return status;
        from = 0;
    }
    return OutputPutBytes(h->bytes + from, h->writePos - from);
}

// A match of length bytes (fewer than the window holds) from distance bytes back, into the
// window and the output. A match apart from its source is copied into both from the source,
// rather than read back from where it was just written.
template <uint32_t Size>
inline ZipStatus HistoryCopyMatch(History<Size>* h, uint32_t distance, uint32_t length) {
    const uint32_t source = HistoryMatchSource(h, distance);
    const uint32_t from = h->writePos;
    if (HistoryMatchIsBulk<Size>(source, from, length)) {
        const ZipStatus status = OutputPutBytes(h->bytes + source, length);
        if (status != ZS_OK) return status;
        CopyBytes(h->bytes + from, h->bytes + source, length);
        h->writePos = from + length;
        return ZS_OK;
    }
    HistoryKeepMatch(h, distance, length);
    return HistorySend(h, from);
}

#endif
