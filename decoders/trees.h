// Decoding trees for the prefix codes of deflate and implode: a builder that turns a list of
// code lengths into a binary tree, and two walks that descend it one bit at a time.
//
// One tree serves both methods. Read with the inflate walk (a 0 bit takes the second child)
// each symbol's code is its canonical Huffman code of RFC 1951, first bit most significant;
// read with the explode walk (a 0 bit takes the first child) it is the bitwise complement,
// which is how implode's Shannon-Fano codes appear in the stream.
#ifndef ZIPEX_DECODERS_TREES_H
#define ZIPEX_DECODERS_TREES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/status.h"
#include "decoders/fault.h"
#include "stream/input.h"

struct CodeLengthEntry {
    uint16_t symbol;
    uint8_t length;  // bits; 0: the symbol has no code
};

// A node of a tree. A tree is one block of nodes; node 0 is its root. An inner node holds
// references to its first and second child, and a leaf holds 0 in first and its symbol in
// second. A reference to an inner node is the node's byte offset in the block, so that a
// walk goes from node to child with one load. A reference to a leaf carries TreeLeafRef, the
// leaf's code length and its symbol, so that a walk knows it has arrived, and how many bits
// it took, without visiting the leaf. A missing child (the root's first child when the tree
// has a single code of length 1, both when it has none) is the leaf reference TreeNoChild.
struct TreeNode {
    uint16_t first;
    uint16_t second;
};

constexpr uint16_t TreeLeafRef = 0x8000;
constexpr uint32_t TreeRefSymbolBits = 9;  // symbols up to 511
constexpr uint16_t TreeRefSymbolMask = (1u << TreeRefSymbolBits) - 1;
constexpr uint16_t TreeNoChild = TreeLeafRef | TreeRefSymbolMask;

inline bool TreeNodeIsLeaf(const TreeNode& node) { return node.first == 0; }
inline bool TreeRefIsLeaf(uint32_t ref) { return (ref & TreeLeafRef) != 0; }
inline bool TreeRefIsMissing(uint32_t ref) { return ref == TreeNoChild; }
inline uint16_t TreeRefSymbol(uint32_t ref) { return static_cast<uint16_t>(ref & TreeRefSymbolMask); }
inline uint32_t TreeRefLength(uint32_t ref) { return (ref & ~TreeLeafRef) >> TreeRefSymbolBits; }
inline uint32_t TreeRefIndex(uint32_t ref) { return ref / sizeof(TreeNode); }
inline uint16_t TreeRefOfIndex(uint32_t index) {
    return static_cast<uint16_t>(index * sizeof(TreeNode));
}
constexpr uint32_t TreeRefLengthMask = 0x3F;
inline uint16_t TreeRefOfLeaf(uint16_t symbol, uint32_t length) {
    return static_cast<uint16_t>(TreeLeafRef | ((length & TreeRefLengthMask) << TreeRefSymbolBits) |
                                 (symbol & TreeRefSymbolMask));
}

// Longest codes: inflate's literal/length and distance codes, its code-length code, and
// explode's codes.
constexpr uint8_t InflateMaxCodeLength = 15;
constexpr uint8_t CodeLengthMaxCodeLength = 7;
constexpr uint8_t ExplodeMaxCodeLength = 16;

// What a list of code lengths describes. Complete: every bit sequence leads to a code (the
// Kraft sum is 1). Single: one code of length 1, the one incomplete set deflate allows (for
// a distance code). Empty: no code at all. Invalid: over-subscribed, incomplete in any other
// way, or with a length beyond maxLength.
enum class CodeLengthShape { Complete, Single, Empty, Invalid };
CodeLengthShape CodeLengthsShape(const CodeLengthEntry* entries, int32_t count,
                                 uint8_t maxLength);

// Builds the tree of count entries (sorted in place by length, then symbol). Returns nullptr
// only when the block cannot be allocated. The builder checks nothing: callers refuse sets
// that are not Complete (or Single where allowed) before building.
TreeNode* BuildTree(CodeLengthEntry* entries, int32_t count);
void FreeTree(TreeNode* tree);
// Frees the tree in a slot of the context, when there is one, and empties the slot.
void FreeTreeSlot(TreeNode** slot);

// The walks, inline since they run for every code of a member: one bit per step until a
// leaf. A missing child met on the way (a single code's missing half, or a tree without
// codes) gives ZS_BAD_DATA; reader statuses pass unchanged. Every walk ends: a child is
// always created before its parent, so the offsets fall along any path below the root.

// The children of a node lie at its offset (first) and 2 bytes further (second). Inflate
// takes the first child for a 1 bit, explode for a 0 bit; a walk in inflate's sense
// therefore works on the complemented bits. The half is chosen from the bit alone, so that
// each step waits for one load only.
inline size_t TreeChildRef(const TreeNode* tree, size_t ref, size_t takeSecond) {
    uint16_t child;
    std::memcpy(&child, reinterpret_cast<const uint8_t*>(tree) + 2 * takeSecond + ref,
                sizeof child);
    return child;
}

// The walk's end: the symbol of the leaf reached, or bad data for a missing child.
inline ZipStatus TreeLeafStatus(uint32_t ref, uint16_t* symbol) {
    if (TreeRefIsMissing(ref)) return DecoderBadData(DecoderFault::MissingCode);
    *symbol = TreeRefSymbol(ref);
    return ZS_OK;
}

// A walk with the bits of a cursor, which must hold at least as many as the longest code of
// the tree (every tree the decoders walk has been checked to be complete or to have no
// codes, so that no path is longer than its longest code).
inline ZipStatus TreeWalkCursor(const TreeNode* tree, bool inflateSense, InputCursor* cursor,
                                uint16_t* symbol) {
    uint64_t bits = inflateSense ? ~cursor->bits : cursor->bits;
    size_t ref = 0;
    do {
        ref = TreeChildRef(tree, ref, static_cast<size_t>(bits & 1u));
        bits >>= 1;
    } while (!TreeRefIsLeaf(static_cast<uint32_t>(ref)));
    const uint32_t used = TreeRefLength(static_cast<uint32_t>(ref));
    cursor->bits >>= used;
    cursor->avail -= used;
    return TreeLeafStatus(static_cast<uint32_t>(ref), symbol);
}

// One bit per read through the reader's careful path, for the last bytes of the buffer.
inline ZipStatus TreeWalkCarefully(const TreeNode* tree, bool inflateSense, uint16_t* symbol) {
    size_t ref = 0;
    do {
        uint16_t bit;
        const ZipStatus status = InputGetBitsCarefully(&bit, 1);
        if (status != ZS_OK) return status;
        ref = TreeChildRef(tree, ref, inflateSense ? (bit ^ 1u) : bit);
    } while (!TreeRefIsLeaf(static_cast<uint32_t>(ref)));
    return TreeLeafStatus(static_cast<uint32_t>(ref), symbol);
}

inline ZipStatus TreeWalk(const TreeNode* tree, bool inflateSense, uint16_t* symbol) {
    InputCursor cursor;
    if (!InputCursorBegin(&cursor)) return TreeWalkCarefully(tree, inflateSense, symbol);
    const ZipStatus status = TreeWalkCursor(tree, inflateSense, &cursor, symbol);
    InputCursorEnd(&cursor);
    return status;
}

inline ZipStatus DecodeInflateSymbol(const TreeNode* tree, uint16_t* symbol) {
    return TreeWalk(tree, true, symbol);
}

inline ZipStatus DecodeExplodeSymbol(const TreeNode* tree, uint8_t* symbol) {
    uint16_t wide = 0;
    const ZipStatus status = TreeWalk(tree, false, &wide);
    *symbol = static_cast<uint8_t>(wide);
    return status;
}

#endif
