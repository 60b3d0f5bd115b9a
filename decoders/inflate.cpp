#include "decoders/inflate.h"

#include <cstdint>
#include <cstring>

#include "decoders/history.h"
#include "decoders/member_run.h"
#include "decoders/trees.h"
#include "engine/alloc.h"
#include "engine/context.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

// The history window holds the last 32768 bytes produced, the farthest a distance reaches.
constexpr uint32_t WindowSize = 32768;
using InflateHistory = History<WindowSize>;
// Longest piece of a stored block read into the window at once.
constexpr uint32_t StoredPieceMax = 32767;

constexpr uint16_t EndOfBlock = 256;
constexpr uint16_t FirstLengthSymbol = 257;
constexpr uint16_t LastLengthSymbol = 285;
constexpr uint16_t LastDistanceSymbol = 29;

enum BlockType : uint16_t { BlockStored = 0, BlockFixed = 1, BlockDynamic = 2 };

// A base value and the number of extra bits that follow the symbol.
struct BaseEntry {
    uint16_t base;
    uint8_t extraBits;
};

// RFC 1951 section 3.2.5: lengths of symbols 257 to 285.
constexpr BaseEntry LengthTable[29] = {
    {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},
    {11, 1},  {13, 1},  {15, 1},  {17, 1},  {19, 2},  {23, 2},  {27, 2},  {31, 2},
    {35, 3},  {43, 3},  {51, 3},  {59, 3},  {67, 4},  {83, 4},  {99, 4},  {115, 4},
    {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0},
};

// RFC 1951 section 3.2.5: distances of symbols 0 to 29.
constexpr BaseEntry DistanceTable[30] = {
    {1, 0},      {2, 0},      {3, 0},      {4, 0},     {5, 1},     {7, 1},
    {9, 2},      {13, 2},     {17, 3},     {25, 3},    {33, 4},    {49, 4},
    {65, 5},     {97, 5},     {129, 6},    {193, 6},   {257, 7},   {385, 7},
    {513, 8},    {769, 8},    {1025, 9},   {1537, 9},  {2049, 10}, {3073, 10},
    {4097, 11},  {6145, 11},  {8193, 12},  {12289, 12}, {16385, 13}, {24577, 13},
};

// RFC 1951 section 3.2.7: the order in which a dynamic header gives the lengths of the
// code-length code, kept as entries of length 0 ready to start the working array.
constexpr int32_t CodeLengthSymbols = 19;
constexpr CodeLengthEntry CodeLengthOrder[CodeLengthSymbols] = {
    {16, 0}, {17, 0}, {18, 0}, {0, 0}, {8, 0},  {7, 0}, {9, 0},  {6, 0}, {10, 0}, {5, 0},
    {11, 0}, {4, 0},  {12, 0}, {3, 0}, {13, 0}, {2, 0}, {14, 0}, {1, 0}, {15, 0},
};

// 288 literal/length lengths and 32 distance lengths at most.
constexpr int32_t DynamicLengthsMax = 320;

// One member's decoding state besides the trees in the context.
struct InflateState {
    InflateHistory history;
    MemberCount counts;
};

// Stored block: LEN and NLEN, its one's complement, start at the next byte boundary; LEN
// bytes follow. They are read straight into the history window, in pieces that end at the
// window's end, and handed to the output as they are.
ZipStatus InflateStored(InflateState* s) {
    uint8_t lengths[4];
    ZipStatus status = InputReadBytes(lengths, 4);
    if (status != ZS_OK) return status;
    if (InputPastEnd()) return ZS_BAD_DATA;
    const uint32_t length = lengths[0] | (lengths[1] << 8);
    const uint32_t complement = lengths[2] | (lengths[3] << 8);
    if ((length ^ complement) != 0xFFFF) return ZS_BAD_DATA;
    // Counted before any of its bytes are read, so that a block that would take the output
    // past the member's size is refused unread.
    status = MemberCountAdd(&s->counts, length);
    if (status != ZS_OK) return status;
    uint32_t left = length;
    InflateHistory* const h = &s->history;
    while (left > 0) {
        uint32_t piece = WindowSize - h->writePos;
        if (piece > left) piece = left;
        if (piece > StoredPieceMax) piece = StoredPieceMax;
        uint8_t* const at = h->bytes + h->writePos;
        status = InputReadBytes(at, static_cast<int32_t>(piece));
        if (status != ZS_OK) return status;
        if (InputPastEnd()) return ZS_BAD_DATA;
        status = OutputPutBytesSlow(at, piece);
        if (status != ZS_OK) return status;
        h->writePos = (h->writePos + piece) & InflateHistory::Mask;
        left -= piece;
    }
    return ZS_OK;
}

// A base plus its extra bits, which follow least significant bit first.
ZipStatus InflateBaseValue(const BaseEntry& entry, uint32_t* value) {
    uint16_t extra = 0;
    if (entry.extraBits > 0) {
        const ZipStatus status = InputGetBits(&extra, entry.extraBits);
        if (status != ZS_OK) return status;
    }
    *value = entry.base + extra;
    return ZS_OK;
}

// A match: a length symbol with its extra bits, then a distance code with its extra bits.
// Length symbols 286 and 287 and distance symbols 30 and 31 stand for nothing.
ZipStatus InflateMatch(InflateState* s, uint16_t symbol, const TreeNode* distances,
                       uint32_t* length) {
    if (symbol > LastLengthSymbol) return ZS_BAD_DATA;
    ZipStatus status = InflateBaseValue(LengthTable[symbol - FirstLengthSymbol], length);
    if (status != ZS_OK) return status;
    uint16_t distanceSymbol;
    status = DecodeInflateSymbol(distances, &distanceSymbol);
    if (status != ZS_OK) return status;
    if (distanceSymbol > LastDistanceSymbol) return ZS_BAD_DATA;
    uint32_t distance;
    status = InflateBaseValue(DistanceTable[distanceSymbol], &distance);
    if (status != ZS_OK) return status;
    if (InputPastEnd()) return ZS_BAD_DATA;
    return HistoryCopyMatch(&s->history, distance, *length);
}

// One literal, match or end of block, read with the careful reads. A symbol decoded from bits
// beyond the member's data is invalid data, so corrupt input cannot run on for ever.
ZipStatus InflateSymbol(InflateState* s, const TreeNode* literals, const TreeNode* distances,
                        bool* endOfBlock) {
    uint16_t symbol;
    ZipStatus status = DecodeInflateSymbol(literals, &symbol);
    if (status != ZS_OK) return status;
    if (InputPastEnd()) return ZS_BAD_DATA;
    uint32_t produced = 1;
    if (symbol < EndOfBlock) {
        status = HistoryPutByte(&s->history, static_cast<uint8_t>(symbol));
    } else if (symbol == EndOfBlock) {
        *endOfBlock = true;
        return ZS_OK;
    } else {
        status = InflateMatch(s, symbol, distances, &produced);
    }
    if (status != ZS_OK) return status;
    return MemberCountAdd(&s->counts, produced);
}

// The same from a cursor's bits. A whole literal or match needs at most 15 + 5 + 15 + 13
// bits, so a cursor holding that many cannot run dry within one.
constexpr uint32_t InflateSymbolBitsMax = 48;

inline ZipStatus InflateMatchFromCursor(InflateState* s, uint16_t symbol, const TreeNode* distances,
                                 InputCursor* cursor, uint32_t* length) {
    if (symbol > LastLengthSymbol) return ZS_BAD_DATA;
    const BaseEntry& lengthEntry = LengthTable[symbol - FirstLengthSymbol];
    *length = lengthEntry.base + InputCursorTake(cursor, lengthEntry.extraBits);
    uint16_t distanceSymbol;
    const ZipStatus status = TreeWalkCursor(distances, true, cursor, &distanceSymbol);
    if (status != ZS_OK) return status;
    if (distanceSymbol > LastDistanceSymbol) return ZS_BAD_DATA;
    const BaseEntry& distanceEntry = DistanceTable[distanceSymbol];
    const uint32_t distance = distanceEntry.base + InputCursorTake(cursor, distanceEntry.extraBits);
    return HistoryCopyMatch(&s->history, distance, *length);
}

// The state of the cursor loop, held in locals so that the bytes it stores cannot be taken
// for changes of it by the compiler; written back to the member's state wherever other code
// needs it.
struct InflateFast {
    InputCursor in;
    OutputCursor out;
    InflateHistory history;
    MemberCount counts;
};

inline void InflateFastBegin(InflateFast* f, const InflateState* s, const InputCursor* in) {
    f->in = *in;
    OutputCursorBegin(&f->out);
    f->history = s->history;
    f->counts = s->counts;
}

inline void InflateFastEnd(const InflateFast* f, InflateState* s, InputCursor* in) {
    *in = f->in;
    OutputCursorEnd(&f->out);
    s->history.writePos = f->history.writePos;
    s->counts = f->counts;
}

// A match goes through the member's state, where the copy paths keep their positions.
inline ZipStatus InflateFastMatch(InflateFast* f, InflateState* s, uint16_t symbol,
                                  const TreeNode* distances, uint32_t* produced) {
    s->history.writePos = f->history.writePos;
    OutputCursorEnd(&f->out);
    const ZipStatus status = InflateMatchFromCursor(s, symbol, distances, &f->in, produced);
    f->history.writePos = s->history.writePos;
    OutputCursorBegin(&f->out);
    return status;
}

// Symbols read through a cursor for as long as it can be kept topped up; the cursor never
// reaches past the buffered data, so no symbol here comes from beyond the member's end.
ZipStatus InflateFastSymbols(InflateFast* f, InflateState* s, const TreeNode* literals,
                             const TreeNode* distances, bool* endOfBlock) {
    for (;;) {
        if (f->in.avail < InflateSymbolBitsMax && !InputCursorRefill(&f->in)) return ZS_OK;
        uint16_t symbol;
        ZipStatus status = TreeWalkCursor(literals, true, &f->in, &symbol);
        if (status != ZS_OK) return status;
        uint32_t produced = 1;
        if (symbol < EndOfBlock) {
            status = HistoryPutByte(&f->history, &f->out, static_cast<uint8_t>(symbol));
        } else if (symbol == EndOfBlock) {
            *endOfBlock = true;
            return ZS_OK;
        } else {
            status = InflateFastMatch(f, s, symbol, distances, &produced);
        }
        if (status != ZS_OK) return status;
        status = MemberCountAdd(&f->counts, produced);
        if (status != ZS_OK) return status;
    }
}

ZipStatus InflateSymbolsFromCursor(InflateState* s, const TreeNode* literals,
                                   const TreeNode* distances, InputCursor* cursor,
                                   bool* endOfBlock) {
    InflateFast f;
    InflateFastBegin(&f, s, cursor);
    const ZipStatus status = InflateFastSymbols(&f, s, literals, distances, endOfBlock);
    InflateFastEnd(&f, s, cursor);
    return status;
}

// The symbols of a fixed or dynamic block, up to its end-of-block code: through a cursor
// where the buffered data allow, one by one through the careful reads near their end.
ZipStatus InflateCodes(InflateState* s, const TreeNode* literals, const TreeNode* distances) {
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
        status = InflateSymbol(s, literals, distances, &endOfBlock);
        if (status != ZS_OK) return status;
    }
    return ZS_OK;
}

// The code-length code's lengths, 3 bits each, in the order of RFC 1951; its tree must
// describe a complete code.
ZipStatus ReadCodeLengthTree(CodeLengthEntry* entries, uint32_t codeLengthCount,
                             TreeNode** tree) {
    std::memcpy(entries, CodeLengthOrder, sizeof CodeLengthOrder);
    for (uint32_t i = 0; i < codeLengthCount; ++i) {
        uint16_t length;
        const ZipStatus status = InputGetBits(&length, 3);
        if (status != ZS_OK) return status;
        entries[i].length = static_cast<uint8_t>(length);
    }
    const int32_t count = static_cast<int32_t>(codeLengthCount);
    if (CodeLengthsShape(entries, count, CodeLengthMaxCodeLength) != CodeLengthShape::Complete) {
        return ZS_BAD_DATA;
    }
    *tree = BuildTree(entries, count);
    return *tree != nullptr ? ZS_OK : ZS_NO_MEMORY;
}

// A repeat of the code-length code: symbol 16 repeats the previous length 3 to 6 times, 17
// gives 3 to 10 zeros, 18 gives 11 to 138 zeros.
struct LengthRun {
    uint8_t extraBits;
    uint8_t base;
    bool zeros;
};

constexpr LengthRun LengthRuns[3] = {{2, 3, false}, {3, 3, true}, {7, 11, true}};

// The code-length symbols of a header, read through a cursor while the buffered data allow
// one (a symbol and its repeat count take at most 7 + 7 bits) and through the careful reads
// near their end. Finish writes the cursor's position back to the reader.
struct LengthSymbolReader {
    InputCursor cursor{};
    bool open = false;

    ZipStatus Read(const TreeNode* tree, uint16_t* symbol) {
        if (open && cursor.avail < 14 && !InputCursorRefill(&cursor)) Finish();
        if (!open) open = InputCursorBegin(&cursor);
        if (!open) return DecodeInflateSymbol(tree, symbol);
        return TreeWalkCursor(tree, true, &cursor, symbol);
    }
    ZipStatus ReadBits(uint8_t n, uint16_t* value) {
        if (!open) return InputGetBits(value, n);
        *value = static_cast<uint16_t>(InputCursorTake(&cursor, n));
        return ZS_OK;
    }
    void Finish() {
        if (open) InputCursorEnd(&cursor);
        open = false;
    }
};

// Entry i gets symbol i among the HLIT literal/length lengths and i - HLIT among the distance
// lengths after them; a run may cross from one into the other but not past the last.
ZipStatus ReadLengthRuns(const TreeNode* codeLengthTree, CodeLengthEntry* entries,
                         uint32_t total, LengthSymbolReader* reader) {
    uint8_t previous = 0;
    uint32_t filled = 0;
    while (filled < total) {
        uint16_t symbol;
        ZipStatus status = reader->Read(codeLengthTree, &symbol);
        if (status != ZS_OK) return status;
        if (symbol < 16) {
            previous = static_cast<uint8_t>(symbol);
            entries[filled++].length = previous;
            continue;
        }
        const LengthRun& run = LengthRuns[symbol - 16];
        uint16_t extra;
        status = reader->ReadBits(run.extraBits, &extra);
        if (status != ZS_OK) return status;
        if (run.zeros) previous = 0;
        const uint32_t repeat = run.base + extra;
        if (filled + repeat > total) return ZS_BAD_DATA;
        for (uint32_t k = 0; k < repeat; ++k) entries[filled++].length = previous;
    }
    return ZS_OK;
}

ZipStatus ReadCodeLengths(const TreeNode* codeLengthTree, CodeLengthEntry* entries,
                          uint32_t literalCount, uint32_t total) {
    std::memset(entries, 0, DynamicLengthsMax * sizeof(CodeLengthEntry));
    for (uint32_t i = 0; i < total; ++i) {
        entries[i].symbol = static_cast<uint16_t>(i < literalCount ? i : i - literalCount);
    }
    LengthSymbolReader reader;
    const ZipStatus status = ReadLengthRuns(codeLengthTree, entries, total, &reader);
    reader.Finish();
    if (status != ZS_OK) return status;
    return InputPastEnd() ? ZS_BAD_DATA : ZS_OK;
}

// The literal/length code must be complete. A distance code may also be a single code of
// length 1 or have no codes at all; any other distance set is kept as a tree without codes,
// so that it is refused only if a match needs it.
ZipStatus BuildDynamicTrees(CodeLengthEntry* entries, uint32_t literalCount,
                            uint32_t distanceCount) {
    const int32_t literals = static_cast<int32_t>(literalCount);
    const int32_t distances = static_cast<int32_t>(distanceCount);
    if (CodeLengthsShape(entries, literals, InflateMaxCodeLength) != CodeLengthShape::Complete) {
        return ZS_BAD_DATA;
    }
    CodeLengthEntry* const distanceEntries = entries + literals;
    if (CodeLengthsShape(distanceEntries, distances, InflateMaxCodeLength) ==
        CodeLengthShape::Invalid) {
        for (int32_t i = 0; i < distances; ++i) distanceEntries[i].length = 0;
    }
    zipContext.trees[1] = BuildTree(entries, literals);
    if (zipContext.trees[1] == nullptr) return ZS_NO_MEMORY;
    zipContext.trees[3] = BuildTree(distanceEntries, distances);
    return zipContext.trees[3] != nullptr ? ZS_OK : ZS_NO_MEMORY;
}

// HLIT, HDIST and HCLEN, then the code-length code, then the run-length coded lengths of
// both codes.
ZipStatus ReadDynamicHeader(CodeLengthEntry* entries) {
    uint16_t counts;
    ZipStatus status = InputGetBitsWide(&counts, 14);
    if (status != ZS_OK) return status;
    const uint32_t literalCount = (counts & 0x1F) + 257u;
    const uint32_t distanceCount = ((counts >> 5) & 0x1F) + 1u;
    const uint32_t codeLengthCount = (counts >> 10) + 4u;
    TreeNode* codeLengthTree = nullptr;
    status = ReadCodeLengthTree(entries, codeLengthCount, &codeLengthTree);
    if (status == ZS_OK) {
        status = ReadCodeLengths(codeLengthTree, entries, literalCount,
                                 literalCount + distanceCount);
    }
    if (codeLengthTree != nullptr) FreeTree(codeLengthTree);
    if (status != ZS_OK) return status;
    return BuildDynamicTrees(entries, literalCount, distanceCount);
}

// One block: its 3-bit header (last-block flag, type), then its data.
ZipStatus InflateBlock(InflateState* s, bool* last) {
    uint16_t header;
    ZipStatus status = InputGetBits(&header, 3);
    if (status != ZS_OK) return status;
    if (InputPastEnd()) return ZS_BAD_DATA;
    *last = (header & 1) != 0;
    switch (header >> 1) {
        case BlockStored: return InflateStored(s);
        case BlockFixed: return InflateCodes(s, zipContext.trees[0], zipContext.trees[2]);
        case BlockDynamic:
            status = ReadDynamicTrees();
            if (status == ZS_OK) status = InflateCodes(s, zipContext.trees[1], zipContext.trees[3]);
            FreeDynamicTrees();
            return status;
        default: return ZS_BAD_DATA;
    }
}

ZipStatus InflateBlocks(InflateState* s) {
    bool last = false;
    while (!last) {
        const ZipStatus status = InflateBlock(s, &last);
        if (status != ZS_OK) return status;
    }
    return ZS_OK;
}

// The window starts as zeros, which a match reaching back before the member's first byte
// reads.
ZipStatus InflateMember(InflateState* s) {
    HistoryStart(&s->history);
    return InflateBlocks(s);
}

}  // namespace

ZipStatus ReadDynamicTrees() {
    auto* entries =
        static_cast<CodeLengthEntry*>(MemAlloc(DynamicLengthsMax * sizeof(CodeLengthEntry)));
    if (entries == nullptr) return ZS_NO_MEMORY;
    const ZipStatus status = ReadDynamicHeader(entries);
    MemFree(entries);
    return status;
}

// The fixed trees and the window live for the whole member; every way out releases them and
// makes the final report.
ZipStatus Inflate() {
    InflateState s{};
    s.counts = MemberCountStart();
    ZipStatus status = MakeFixedTrees();
    if (status == ZS_OK) {
        status = HistoryAlloc(&s.history) ? MemberRun([&s] { return InflateMember(&s); })
                                          : ZS_NO_MEMORY;
        HistoryFree(&s.history);
    }
    FreeFixedTrees();
    return MemberFinalReport(status);
}
