// Decoding trees for the prefix codes of deflate and implode: a builder that turns a list of
// code lengths into a binary tree, and two walks that descend it one bit at a time.
//
// One tree serves both methods. Read with the inflate walk (a 0 bit takes the second child)
// each symbol's code is its canonical Huffman code of RFC 1951, first bit most significant;
// read with the explode walk (a 0 bit takes the first child) it is the bitwise complement,
// which is how implode's Shannon-Fano codes appear in the stream.
#ifndef ZIPEX_DECODERS_TREES_H
#define ZIPEX_DECODERS_TREES_H

#include <cstdint>
#include <cstring>

#include "api/status.h"
#include "stream/input.h"

struct CodeLengthEntry {
    uint16_t symbol;
    uint8_t length;  // bits; 0: the symbol has no code
};

// A node of a tree. A tree is one block of nodes; node 0 is its root. An inner node holds
// references to its first and second child, and a leaf holds 0 in first and its symbol in
// second. A reference to an inner node is the node's byte offset in the block, so that a
// walk goes from node to child with one load; a reference to a leaf is the leaf's symbol
// marked with TreeLeafRef, so that a walk knows it has arrived without visiting the leaf;
// 0 (the root, never a child) means no child.
struct TreeNode {
    uint16_t first;
    uint16_t second;
};

constexpr uint16_t TreeLeafRef = 0x8000;

inline bool TreeNodeIsLeaf(const TreeNode& node) { return node.first == 0; }
inline bool TreeRefIsLeaf(uint32_t ref) { return (ref & TreeLeafRef) != 0; }
inline uint16_t TreeRefSymbol(uint32_t ref) { return static_cast<uint16_t>(ref & ~TreeLeafRef); }
inline uint32_t TreeRefIndex(uint32_t ref) { return ref / sizeof(TreeNode); }
inline uint16_t TreeRefOfIndex(uint32_t index) {
    return static_cast<uint16_t>(index * sizeof(TreeNode));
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

// Reads one implode tree description from the bit reader and builds its tree of count
// symbols. ZS_BAD_DATA when the description gives other than count lengths or a set that is
// not complete; ZS_NO_MEMORY when an allocation fails.
ZipStatus ReadExplodeTree(int32_t count, TreeNode** tree);

// Explode's slots: trees[0] literals (when present), trees[2] lengths, trees[1] distances,
// read in that order. Trees already built stay in their slots after a failure.
ZipStatus MakeExplodeTrees(bool literalTreePresent);
void FreeExplodeTrees();

// Inflate's slots: trees[0] and trees[2] hold the fixed literal/length and distance trees,
// trees[1] and trees[3] the trees of the current dynamic block.
ZipStatus MakeFixedTrees();
void FreeFixedTrees();
void FreeDynamicTrees();

// The walks, inline since they run for every code of a member: one bit per step until a
// leaf. A child of 0 met on the way (a single code's missing half, or a tree without codes)
// gives ZS_BAD_DATA; reader statuses pass unchanged.

// The children of a node lie at its offset (first) and 2 bytes further (second). Inflate
// takes the first child for a 1 bit, explode for a 0 bit. The half is chosen from the bit
// alone, so that each step waits for one load only.
inline const uint8_t* TreeHalf(const TreeNode* tree, uint32_t bit, bool inflateSense) {
    const uint32_t takeSecond = inflateSense ? (bit ^ 1u) : bit;
    return reinterpret_cast<const uint8_t*>(tree) + 2 * takeSecond;
}

inline uint32_t TreeChildRef(const uint8_t* half, uint32_t ref) {
    uint16_t child;
    std::memcpy(&child, half + ref, sizeof child);
    return child;
}

// Moves from the node at ref to the child the bit selects. True when the walk ends there: on
// a leaf, with its symbol and ZS_OK, or on a missing child, with ZS_BAD_DATA.
inline bool TreeStep(const TreeNode* tree, uint32_t* ref, uint32_t bit, bool inflateSense,
                     uint16_t* symbol, ZipStatus* status) {
    const uint32_t child = TreeChildRef(TreeHalf(tree, bit, inflateSense), *ref);
    if (TreeRefIsLeaf(child)) {
        *symbol = TreeRefSymbol(child);
        *status = ZS_OK;
        return true;
    }
    if (child == 0) {
        *status = ZS_BAD_DATA;
        return true;
    }
    *ref = child;
    return false;
}

// The bits come in runs from the bit reader; where it declines a run (near the end of the
// buffered data) they come one by one through its careful path.
inline ZipStatus TreeWalk(const TreeNode* tree, bool inflateSense, uint16_t* symbol) {
    uint32_t ref = 0;
    ZipStatus status = ZS_OK;
    for (;;) {
        uint64_t bits;
        uint32_t left;
        if (!InputTakeRun(&bits, &left)) {
            uint16_t bit;
            status = InputGetBitsCarefully(&bit, 1);
            if (status != ZS_OK) return status;
            if (TreeStep(tree, &ref, bit, inflateSense, symbol, &status)) return status;
            continue;
        }
        uint32_t used = 0;
        bool ended = false;
        while (!ended && used < left) {
            ended = TreeStep(tree, &ref, static_cast<uint32_t>(bits >> used) & 1u, inflateSense,
                             symbol, &status);
            ++used;
        }
        InputEndRun(used);
        if (ended) return status;
    }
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
