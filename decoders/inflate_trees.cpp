#include "decoders/inflate_trees.h"

#include <cstdint>
#include <cstring>

#include "base/alloc.h"
#include "base/context.h"
#include "decoders/cursor_reader.h"
#include "decoders/fault.h"
#include "decoders/trees.h"
#include "stream/input.h"

namespace {

constexpr int32_t FixedLiteralCount = 288;
constexpr int32_t FixedDistanceCount = 32;

// The code lengths of RFC 1951 section 3.2.6 for the fixed literal/length code.
uint8_t FixedLiteralLength(int32_t symbol) {
    if (symbol < 144) return 8;
    if (symbol < 256) return 9;
    if (symbol < 280) return 7;
    return 8;
}

}  // namespace

// Symbols 286 and 287 and distances 30 and 31 get codes here although they stand for
// nothing; inflate refuses them when they are decoded.
ZipStatus MakeFixedTrees() {
    if (FixedTreeOf(FixedTree::Literals) != nullptr) return ZS_OK;
    auto* entries =
        static_cast<CodeLengthEntry*>(MemAlloc(FixedLiteralCount * sizeof(CodeLengthEntry)));
    if (entries == nullptr) return ZS_NO_MEMORY;
    for (int32_t i = 0; i < FixedLiteralCount; ++i) {
        entries[i].symbol = static_cast<uint16_t>(i);
        entries[i].length = FixedLiteralLength(i);
    }
    FixedTreeOf(FixedTree::Literals) = BuildTree(entries, FixedLiteralCount);
    ZipStatus status = ZS_OK;
    if (FixedTreeOf(FixedTree::Literals) == nullptr) status = ZS_NO_MEMORY;
    if (status == ZS_OK) {
        for (int32_t i = 0; i < FixedDistanceCount; ++i) {
            entries[i].symbol = static_cast<uint16_t>(i);
            entries[i].length = 5;
        }
        FixedTreeOf(FixedTree::Distances) = BuildTree(entries, FixedDistanceCount);
        if (FixedTreeOf(FixedTree::Distances) == nullptr) status = ZS_NO_MEMORY;
    }
    MemFree(entries);
    if (status != ZS_OK) FreeFixedTrees();
    return status;
}

void FreeFixedTrees() {
    FreeTreeSlot(&FixedTreeOf(FixedTree::Distances));
    FreeTreeSlot(&FixedTreeOf(FixedTree::Literals));
}

void FreeDynamicTrees() {
    FreeTreeSlot(&InflateSlot(InflateTree::DynamicDistances));
    FreeTreeSlot(&InflateSlot(InflateTree::DynamicLiterals));
}

namespace {

// RFC 1951 section 3.2.7: the order in which a dynamic header gives the lengths of the
// code-length code, kept as entries of length 0 ready to start the working array.
constexpr int32_t CodeLengthSymbols = 19;
constexpr CodeLengthEntry CodeLengthOrder[CodeLengthSymbols] = {
    {16, 0}, {17, 0}, {18, 0}, {0, 0}, {8, 0},  {7, 0}, {9, 0},  {6, 0}, {10, 0}, {5, 0},
    {11, 0}, {4, 0},  {12, 0}, {3, 0}, {13, 0}, {2, 0}, {14, 0}, {1, 0}, {15, 0},
};

// 288 literal/length lengths and 32 distance lengths at most.
constexpr int32_t DynamicLengthsMax = 320;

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
        return DecoderBadData(DecoderFault::CodeLengthCodeLengths);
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

// Entry i gets symbol i among the HLIT literal/length lengths and i - HLIT among the distance
// lengths after them; a run may cross from one into the other but not past the last.
ZipStatus ReadLengthRuns(const TreeNode* codeLengthTree, CodeLengthEntry* entries,
                         uint32_t total, CursorReader* reader) {
    uint8_t previous = 0;
    uint32_t filled = 0;
    while (filled < total) {
        uint16_t symbol;
        ZipStatus status = CursorReaderSymbol(reader, codeLengthTree, true, &symbol);
        if (status != ZS_OK) return status;
        if (symbol < 16) {
            previous = static_cast<uint8_t>(symbol);
            entries[filled++].length = previous;
            continue;
        }
        const LengthRun& run = LengthRuns[symbol - 16];
        uint16_t extra;
        status = CursorReaderBits(reader, run.extraBits, &extra);
        if (status != ZS_OK) return status;
        if (run.zeros) previous = 0;
        const uint32_t repeat = run.base + extra;
        if (filled + repeat > total) return DecoderBadData(DecoderFault::TooManyCodeLengths);
        for (uint32_t k = 0; k < repeat; ++k) entries[filled++].length = previous;
    }
    return ZS_OK;
}

// The lengths come through a cursor where the buffered data allow one; whether they ran past
// the member's data is asked once, after the last of them.
ZipStatus ReadCodeLengths(const TreeNode* codeLengthTree, CodeLengthEntry* entries,
                          uint32_t literalCount, uint32_t total) {
    std::memset(entries, 0, DynamicLengthsMax * sizeof(CodeLengthEntry));
    for (uint32_t i = 0; i < total; ++i) {
        entries[i].symbol = static_cast<uint16_t>(i < literalCount ? i : i - literalCount);
    }
    CursorReader reader{};
    CursorReaderStart(&reader, PastEnd::CheckedByCaller);
    const ZipStatus status = ReadLengthRuns(codeLengthTree, entries, total, &reader);
    CursorReaderStop(&reader);
    if (status != ZS_OK) return status;
    return InputPastEnd() ? DecoderBadData(DecoderFault::DataEndTooSoon) : ZS_OK;
}

// The literal/length code must be complete. A distance code may also be a single code of
// length 1 or have no codes at all; any other distance set is kept as a tree without codes,
// so that it is refused only if a match needs it.
ZipStatus BuildDynamicTrees(CodeLengthEntry* entries, uint32_t literalCount,
                            uint32_t distanceCount) {
    const int32_t literals = static_cast<int32_t>(literalCount);
    const int32_t distances = static_cast<int32_t>(distanceCount);
    if (CodeLengthsShape(entries, literals, InflateMaxCodeLength) != CodeLengthShape::Complete) {
        return DecoderBadData(DecoderFault::LiteralCodeLengths);
    }
    CodeLengthEntry* const distanceEntries = entries + literals;
    if (CodeLengthsShape(distanceEntries, distances, InflateMaxCodeLength) ==
        CodeLengthShape::Invalid) {
        for (int32_t i = 0; i < distances; ++i) distanceEntries[i].length = 0;
    }
    InflateSlot(InflateTree::DynamicLiterals) = BuildTree(entries, literals);
    if (InflateSlot(InflateTree::DynamicLiterals) == nullptr) return ZS_NO_MEMORY;
    InflateSlot(InflateTree::DynamicDistances) = BuildTree(distanceEntries, distances);
    return InflateSlot(InflateTree::DynamicDistances) != nullptr ? ZS_OK : ZS_NO_MEMORY;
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

}  // namespace

ZipStatus ReadDynamicTrees() {
    auto* entries =
        static_cast<CodeLengthEntry*>(MemAlloc(DynamicLengthsMax * sizeof(CodeLengthEntry)));
    if (entries == nullptr) return ZS_NO_MEMORY;
    const ZipStatus status = ReadDynamicHeader(entries);
    MemFree(entries);
    return status;
}
