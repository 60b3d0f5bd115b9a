// The body of inflate, written once for deflate (method 8) and its variant Deflate64
// (method 9): templates over a variant's rules (its window size, the meaning of length symbol
// 285, its last distance symbol, its longest match and the most bits one match takes). Each
// variant's file sets its rules and instantiates InflateWith; nothing else includes this.
#ifndef ZIPEX_DECODERS_INFLATE_BODY_H
#define ZIPEX_DECODERS_INFLATE_BODY_H

#include <cstdint>

#include "base/context.h"
#include "decoders/fault.h"
#include "decoders/history.h"
#include "decoders/inflate_trees.h"
#include "decoders/member_run.h"
#include "decoders/trees.h"
#include "stream/input.h"
#include "stream/output.h"

namespace inflate_body {

// Longest piece of a stored block read into the window at once.
inline constexpr uint32_t StoredPieceMax = 32767;

inline constexpr uint16_t EndOfBlock = 256;
inline constexpr uint16_t FirstLengthSymbol = 257;
inline constexpr uint16_t LastLengthSymbol = 285;
inline constexpr uint32_t LengthSymbols = LastLengthSymbol - FirstLengthSymbol + 1;

enum BlockType : uint16_t { BlockStored = 0, BlockFixed = 1, BlockDynamic = 2 };

// A base value and the number of extra bits that follow the symbol.
struct BaseEntry {
    uint16_t base;
    uint8_t extraBits;
};

// RFC 1951 section 3.2.5: lengths of symbols 257 to 285.
inline constexpr BaseEntry LengthTable[LengthSymbols] = {
    {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},
    {11, 1},  {13, 1},  {15, 1},  {17, 1},  {19, 2},  {23, 2},  {27, 2},  {31, 2},
    {35, 3},  {43, 3},  {51, 3},  {59, 3},  {67, 4},  {83, 4},  {99, 4},  {115, 4},
    {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0},
};

// RFC 1951 section 3.2.5: distances of symbols 0 to 29; Deflate64 also gives 30 and 31 a
// meaning, 14 extra bits each.
inline constexpr BaseEntry DistanceTable[32] = {
    {1, 0},      {2, 0},      {3, 0},      {4, 0},     {5, 1},     {7, 1},
    {9, 2},      {13, 2},     {17, 3},     {25, 3},    {33, 4},    {49, 4},
    {65, 5},     {97, 5},     {129, 6},    {193, 6},   {257, 7},   {385, 7},
    {513, 8},    {769, 8},    {1025, 9},   {1537, 9},  {2049, 10}, {3073, 10},
    {4097, 11},  {6145, 11},  {8193, 12},  {12289, 12}, {16385, 13}, {24577, 13},
    {32769, 14}, {49153, 14},
};

// A length table whose last symbol, 285, stands for entry285 instead.
struct LengthTableOf {
    BaseEntry entries[LengthSymbols];
};

constexpr LengthTableOf LengthTableWithLast(BaseEntry entry285) {
    LengthTableOf table{};
    for (uint32_t i = 0; i + 1 < LengthSymbols; ++i) table.entries[i] = LengthTable[i];
    table.entries[LengthSymbols - 1] = entry285;
    return table;
}

// Longest piece of a match copied and counted at once: deflate's longest match. A Deflate64
// match longer than this goes in pieces of the same distance, which produce the same bytes (a
// match may overlap the bytes it writes), so that no single copy outruns the window.
inline constexpr uint32_t MatchPieceMax = 258;

// One member's decoding state besides the trees in the context.
template <typename Rules>
struct InflateState {
    using InflateHistory = History<Rules::WindowSize>;
    InflateHistory history;
    MemberCount counts;
};

// Stored block: LEN and NLEN, its one's complement, start at the next byte boundary; LEN
// bytes follow. They are read straight into the history window, in pieces that end at the
// window's end, and handed to the output as they are.
template <typename Rules>
ZipStatus InflateStored(InflateState<Rules>* s) {
    using InflateHistory = typename InflateState<Rules>::InflateHistory;
    uint8_t lengths[4];
    ZipStatus status = InputReadBytes(lengths, 4);
    if (status != ZS_OK) return status;
    if (InputPastEnd()) return DecoderBadData(DecoderFault::DataEndTooSoon);
    const uint32_t length = lengths[0] | (lengths[1] << 8);
    const uint32_t complement = lengths[2] | (lengths[3] << 8);
    if ((length ^ complement) != 0xFFFF) return DecoderBadData(DecoderFault::StoredLengthCheck);
    // Counted before any of its bytes are read, so that a block that would take the output
    // past the member's size is refused unread.
    status = MemberCountAdd(&s->counts, length);
    if (status != ZS_OK) return status;
    uint32_t left = length;
    InflateHistory* const h = &s->history;
    while (left > 0) {
        uint32_t piece = Rules::WindowSize - h->writePos;
        if (piece > left) piece = left;
        if (piece > StoredPieceMax) piece = StoredPieceMax;
        uint8_t* const at = h->bytes + h->writePos;
        status = InputReadBytes(at, static_cast<int32_t>(piece));
        if (status != ZS_OK) return status;
        if (InputPastEnd()) return DecoderBadData(DecoderFault::DataEndTooSoon);
        status = OutputPutBytesSlow(at, piece);
        if (status != ZS_OK) return status;
        h->writePos = (h->writePos + piece) & InflateHistory::Mask;
        left -= piece;
    }
    return ZS_OK;
}

// A base plus its extra bits, which follow least significant bit first.
inline ZipStatus InflateBaseValue(const BaseEntry& entry, uint32_t* value) {
    uint16_t extra = 0;
    if (entry.extraBits > 0) {
        const ZipStatus status = InputGetBits(&extra, entry.extraBits);
        if (status != ZS_OK) return status;
    }
    *value = entry.base + extra;
    return ZS_OK;
}

// The careful reads of the bit reader, the output window's puts and the member's state: for
// the symbols near the end of the buffered data, which may need a refill or run past the end.
template <typename Rules>
struct InflateCarefulPath {
    InflateState<Rules>* s;

    ZipStatus Symbol(const TreeNode* tree, uint16_t* symbol) {
        return DecodeInflateSymbol(tree, symbol);
    }
    ZipStatus Value(const BaseEntry& entry, uint32_t* value) {
        return InflateBaseValue(entry, value);
    }
    bool PastEnd() const { return InputPastEnd(); }
    // The careful reads refill as they go.
    static void BeforeDistance() {}
    ZipStatus Literal(uint8_t byte) { return HistoryPutByte(&s->history, byte); }
    ZipStatus Copy(uint32_t distance, uint32_t length) {
        return HistoryCopyMatch(&s->history, distance, length);
    }
    ZipStatus Produced(uint32_t n) { return MemberCountAdd(&s->counts, n); }
};

// The state of the cursor loop, held in locals so that the bytes it stores cannot be taken
// for changes of it by the compiler; written back to the member's state wherever other code
// needs it. The loop keeps what it produces in the history window only and hands the new
// bytes to the output window in runs (from unsent to the write position): before every
// settlement of the count, which may write the full windows and call the host, and where the
// loop ends. A failure to write them outranks the loop's own failure, as it would have
// happened before it had each byte gone to the output at once. A run is at most
// SendRunMax bytes plus one match piece, so that the window never overwrites unsent bytes.
template <typename Rules>
struct InflateFast {
    static constexpr int32_t SendRunMax =
        static_cast<int32_t>(Rules::WindowSize - MatchPieceMax - 1);
    InputCursor in;
    typename InflateState<Rules>::InflateHistory history;
    uint32_t unsent;
    MemberCount counts;
    QuietCount quiet;
};

template <typename Rules>
inline ZipStatus InflateFastSend(InflateFast<Rules>* f) {
    const ZipStatus status = HistorySend(&f->history, f->unsent);
    f->unsent = f->history.writePos;
    return status;
}

template <typename Rules>
inline void InflateFastBegin(InflateFast<Rules>* f, const InflateState<Rules>* s,
                             const InputCursor* in) {
    f->in = *in;
    f->history = s->history;
    f->unsent = s->history.writePos;
    f->counts = s->counts;
    f->quiet = QuietCountStart(f->counts, InflateFast<Rules>::SendRunMax);
}

template <typename Rules>
inline ZipStatus InflateFastEnd(InflateFast<Rules>* f, InflateState<Rules>* s, InputCursor* in,
                                ZipStatus status) {
    const ZipStatus sent = InflateFastSend(f);
    *in = f->in;
    s->history.writePos = f->history.writePos;
    QuietCountEnd(f->quiet, &f->counts);
    s->counts = f->counts;
    return sent != ZS_OK ? sent : status;
}

// A cursor's bits and the cursor loop's state. A whole literal or match needs at most
// Rules::SymbolBitsMax bits; the loop starts one only with that many at hand (for Deflate64,
// with the second top-up assured), so the cursor cannot run dry within one and never reaches
// past the buffered data: nothing here comes from beyond the member's end.
template <typename Rules>
struct InflateCursorPath {
    InflateFast<Rules>* f;

    ZipStatus Symbol(const TreeNode* tree, uint16_t* symbol) {
        return TreeWalkCursor(tree, true, &f->in, symbol);
    }
    ZipStatus Value(const BaseEntry& entry, uint32_t* value) {
        *value = entry.base + InputCursorTake(&f->in, entry.extraBits);
        return ZS_OK;
    }
    static bool PastEnd() { return false; }
    // A Deflate64 length takes up to 31 bits, its distance up to 29 more: the cursor, which
    // held 56 bits at least, is topped up once more in between. The loop made sure that this
    // top-up finds its eight bytes in the buffer.
    void BeforeDistance() {
        if constexpr (Rules::SymbolBitsMax > InputCursorReserve) {
            if (f->in.avail < InputCursorReserve) InputCursorRefill(&f->in);
        }
    }
    ZipStatus Literal(uint8_t byte) {
        HistoryKeepByte(&f->history, byte);
        return ZS_OK;
    }
    ZipStatus Copy(uint32_t distance, uint32_t length) {
        HistoryKeepMatch(&f->history, distance, length);
        return ZS_OK;
    }
    ZipStatus Produced(uint32_t n) {
        if (QuietCountTake(&f->quiet, n)) return ZS_OK;
        const ZipStatus status = InflateFastSend(f);
        if (status != ZS_OK) return status;
        return QuietCountSettle(&f->quiet, &f->counts, InflateFast<Rules>::SendRunMax);
    }
};

// The pieces of a match longer than MatchPieceMax but the last, each copied and counted on
// its own; *length is left with the last piece's. Only Deflate64 has such matches.
template <typename Rules, typename Path>
inline ZipStatus InflateLongMatch(Path* p, uint32_t distance, uint32_t* length) {
    if constexpr (Rules::MatchLengthMax > MatchPieceMax) {
        while (*length > MatchPieceMax) {
            ZipStatus status = p->Copy(distance, MatchPieceMax);
            if (status == ZS_OK) status = p->Produced(MatchPieceMax);
            if (status != ZS_OK) return status;
            *length -= MatchPieceMax;
        }
    }
    return ZS_OK;
}

// A match: a length symbol with its extra bits, then a distance code with its extra bits.
// Length symbols 286 and 287 stand for nothing, and so do distance symbols 30 and 31 in
// deflate. The caller counts the match's last piece, *length bytes.
template <typename Rules, typename Path>
inline ZipStatus InflateMatch(Path* p, uint16_t symbol, const TreeNode* distances,
                              uint32_t* length) {
    if (symbol > LastLengthSymbol) return DecoderBadData(DecoderFault::LengthSymbol);
    ZipStatus status = p->Value(Rules::Lengths.entries[symbol - FirstLengthSymbol], length);
    if (status != ZS_OK) return status;
    p->BeforeDistance();
    uint16_t distanceSymbol;
    status = p->Symbol(distances, &distanceSymbol);
    if (status != ZS_OK) return status;
    if (distanceSymbol > Rules::LastDistanceSymbol) {
        return DecoderBadData(DecoderFault::DistanceSymbol);
    }
    uint32_t distance;
    status = p->Value(DistanceTable[distanceSymbol], &distance);
    if (status != ZS_OK) return status;
    if (p->PastEnd()) return DecoderBadData(DecoderFault::DataEndTooSoon);
    status = InflateLongMatch<Rules>(p, distance, length);
    if (status != ZS_OK) return status;
    return p->Copy(distance, *length);
}

// One literal, match or end of block. A symbol decoded from bits beyond the member's data is
// invalid data, so corrupt input cannot run on for ever.
template <typename Rules, typename Path>
inline ZipStatus InflateSymbol(Path* p, const TreeNode* literals, const TreeNode* distances,
                               bool* endOfBlock) {
    uint16_t symbol;
    ZipStatus status = p->Symbol(literals, &symbol);
    if (status != ZS_OK) return status;
    if (p->PastEnd()) return DecoderBadData(DecoderFault::DataEndTooSoon);
    uint32_t produced = 1;
    if (symbol < EndOfBlock) {
        status = p->Literal(static_cast<uint8_t>(symbol));
    } else if (symbol == EndOfBlock) {
        *endOfBlock = true;
        return ZS_OK;
    } else {
        status = InflateMatch<Rules>(p, symbol, distances, &produced);
    }
    if (status != ZS_OK) return status;
    return p->Produced(produced);
}

// Whether the cursor holds the bits of a whole literal or match, topped up where it needs. A
// Deflate64 match may need a second top-up, after the first has moved the cursor on by up to
// seven bytes: so the loop goes on only while eight more bytes lie before the buffer's end.
template <typename Rules>
inline bool InflateCursorReady(InputCursor* in) {
    if constexpr (Rules::SymbolBitsMax > InputCursorReserve) {
        return (in->avail >= InputCursorReserve || InputCursorRefill(in)) &&
               in->pos + 8 <= zipContext.inEnd;
    } else {
        return in->avail >= Rules::SymbolBitsMax || InputCursorRefill(in);
    }
}

// Symbols read through a cursor for as long as it can be kept topped up.
template <typename Rules>
ZipStatus InflateFastSymbols(InflateFast<Rules>* f, const TreeNode* literals,
                             const TreeNode* distances, bool* endOfBlock) {
    InflateCursorPath<Rules> path{f};
    for (;;) {
        if (!InflateCursorReady<Rules>(&f->in)) return ZS_OK;
        const ZipStatus status = InflateSymbol<Rules>(&path, literals, distances, endOfBlock);
        if (status != ZS_OK || *endOfBlock) return status;
    }
}

template <typename Rules>
ZipStatus InflateSymbolsFromCursor(InflateState<Rules>* s, const TreeNode* literals,
                                   const TreeNode* distances, InputCursor* cursor,
                                   bool* endOfBlock) {
    InflateFast<Rules> f;
    InflateFastBegin(&f, s, cursor);
    const ZipStatus status = InflateFastSymbols(&f, literals, distances, endOfBlock);
    return InflateFastEnd(&f, s, cursor, status);
}

// The symbols of a fixed or dynamic block, up to its end-of-block code: through a cursor
// where the buffered data allow, one by one through the careful reads near their end.
template <typename Rules>
ZipStatus InflateCodes(InflateState<Rules>* s, const TreeNode* literals,
                       const TreeNode* distances) {
    bool endOfBlock = false;
    while (!endOfBlock) {
        InputCursor cursor;
        ZipStatus status;
        if (InputCursorBegin(&cursor)) {
            status = InflateSymbolsFromCursor(s, literals, distances, &cursor, &endOfBlock);
            InputCursorEnd(&cursor);
            if (status != ZS_OK) return status;
            if (endOfBlock) break;
        }
        InflateCarefulPath<Rules> path{s};
        status = InflateSymbol<Rules>(&path, literals, distances, &endOfBlock);
        if (status != ZS_OK) return status;
    }
    return ZS_OK;
}

// One block: its 3-bit header (last-block flag, type), then its data.
template <typename Rules>
ZipStatus InflateBlock(InflateState<Rules>* s, bool* last) {
    uint16_t header;
    ZipStatus status = InputGetBits(&header, 3);
    if (status != ZS_OK) return status;
    if (InputPastEnd()) return DecoderBadData(DecoderFault::DataEndTooSoon);
    *last = (header & 1) != 0;
    switch (header >> 1) {
        case BlockStored: return InflateStored(s);
        case BlockFixed:
            status = MakeFixedTrees();
            if (status != ZS_OK) return status;
            return InflateCodes(s, FixedTreeOf(FixedTree::Literals),
                                FixedTreeOf(FixedTree::Distances));
        case BlockDynamic:
            status = ReadDynamicTrees();
            if (status == ZS_OK) {
                status = InflateCodes(s, InflateSlot(InflateTree::DynamicLiterals),
                                      InflateSlot(InflateTree::DynamicDistances));
            }
            FreeDynamicTrees();
            return status;
        default: return DecoderBadData(DecoderFault::ReservedBlockType);
    }
}

template <typename Rules>
ZipStatus InflateBlocks(InflateState<Rules>* s) {
    bool last = false;
    while (!last) {
        const ZipStatus status = InflateBlock(s, &last);
        if (status != ZS_OK) return status;
    }
    return ZS_OK;
}

// The window starts as zeros, which a match reaching back before the member's first byte
// reads.
template <typename Rules>
ZipStatus InflateMember(InflateState<Rules>* s) {
    HistoryStart(&s->history);
    const ZipStatus status = InflateBlocks(s);
    if (status != ZS_OK) return status;
    // The last block ended short of the member's size: the stream was cut, or the size lies.
    // Either way the file would not be what the archive says it is.
    return s->counts.remaining == 0 ? ZS_OK : DecoderBadData(DecoderFault::EndsShortOfSize);
}

// The window lives for the whole member; every way out releases it and makes the final
// report. The fixed trees stay for the members that follow.
template <typename Rules>
ZipStatus InflateWith() {
    InflateState<Rules> s{};
    s.counts = MemberCountStart();
    const ZipStatus status =
        HistoryAlloc(&s.history) ? MemberRun([&s] { return InflateMember(&s); }) : ZS_NO_MEMORY;
    HistoryFree(&s.history);
    return MemberFinalReport(status);
}

}  // namespace inflate_body

#endif
