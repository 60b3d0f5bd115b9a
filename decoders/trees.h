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

// A node of a tree. A tree is one block: a head node, the nodes, then the tree's look-up
// table. Node 0, just behind the head, is the root, and a tree is referred to by its root's
// address. An inner node holds references to its first and second child, and a leaf holds 0
// in first and its symbol in second. A reference to an inner node is the node's byte offset
// from the root, so that a walk goes from node to child with one load. A reference to a leaf
// carries TreeLeafRef, the leaf's code length and its symbol, so that a walk knows it has
// arrived, and how many bits it took, without visiting the leaf. A missing child (the root's
// first child when the tree has a single code of length 1, both when it has none) is the
// leaf reference TreeNoChild, whose length is 0.
//
// The look-up table holds, for each value of the next k bits in the walk's order (the bit
// taken first in bit 0), the reference the one-bit walk reaches with them: a leaf (or the
// missing child) met within those bits, or else the node reached after all k of them, from
// which the walk goes on one bit at a time. It is derived from the nodes by walking them, so
// a walk through it delivers the same symbol, takes the same bits and fails at the same
// missing child as the one-bit walk on every bit pattern. The head holds the table's byte
// offset from the root in first and k in second.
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

// Builds the tree of count entries (sorted in place by length, then symbol) with its look-up
// table. Returns nullptr only when the block cannot be allocated. The builder checks
// nothing: callers refuse sets that are not Complete (or Single where allowed) before
// building.
TreeNode* BuildTree(CodeLengthEntry* entries, int32_t count);

// The table's bits: the longest code, but at most 9 for trees of more than 32 symbols
// (literal/length and literal trees, explode's length and distance trees) and at most 7 for
// the others (distance and code-length trees). Longer tables gain little on real data and
// cost more to fill for every dynamic block.
constexpr uint32_t TreeTableBitsLarge = 9;
constexpr uint32_t TreeTableBitsSmall = 7;
constexpr int32_t TreeTableLargeFrom = 33;

// The most table bits the trees built from now on may have; 0 makes every walk the one-bit
// walk from the root. For the tests and fuzz targets that compare the two.
void TreeSetTableBitsLimit(uint32_t bits);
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

// The table's entry for the next bits, their low bits in the walk's order.
inline size_t TreeTableRef(const TreeNode* tree, uint64_t bits) {
    const TreeNode head = tree[-1];
    uint16_t ref;
    const size_t index = static_cast<size_t>(bits & ((1u << head.second) - 1u));
    std::memcpy(&ref, reinterpret_cast<const uint8_t*>(tree) + head.first + 2 * index,
                sizeof ref);
    return ref;
}

inline uint32_t TreeTableBits(const TreeNode* tree) { return tree[-1].second; }

// A walk with the bits of a cursor, which must hold at least as many as the longest code of
// the tree (every tree the decoders walk has been checked to be complete or to have no
// codes, so that no path is longer than its longest code): the table's entry for the next
// bits, then one bit per node for a code longer than the table's bits.
inline ZipStatus TreeWalkCursor(const TreeNode* tree, bool inflateSense, InputCursor* cursor,
                                uint16_t* symbol) {
    uint64_t bits = inflateSense ? ~cursor->bits : cursor->bits;
    size_t ref = TreeTableRef(tree, bits);
    if (!TreeRefIsLeaf(static_cast<uint32_t>(ref))) {
        bits >>= TreeTableBits(tree);
        do {
            ref = TreeChildRef(tree, ref, static_cast<size_t>(bits & 1u));
            bits >>= 1;
        } while (!TreeRefIsLeaf(static_cast<uint32_t>(ref)));
    }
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
