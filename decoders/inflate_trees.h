// Inflate's trees: the fixed literal/length and distance trees of RFC 1951, which live from
// the first fixed block of a call to the call's end, and the trees of a dynamic block, read
// from its header and freed at the block's end.
#ifndef ZIPEX_DECODERS_INFLATE_TREES_H
#define ZIPEX_DECODERS_INFLATE_TREES_H

#include <cstddef>

#include "base/context.h"
#include "base/status.h"

// Inflate's use of the context's tree slots: the trees of the current dynamic block. A type
// of its own, so that no slot of another decoder can be taken for one of these.
enum class InflateTree : size_t {
    DynamicLiterals = 1,
    DynamicDistances = 3,
};

inline TreeNode*& InflateSlot(InflateTree tree) {
    return zipContext.trees[static_cast<size_t>(tree)];
}

// The fixed trees, kept in the context apart from the slots that the loop empties before
// every member.
enum class FixedTree : size_t {
    Literals = 0,
    Distances = 1,
};

inline TreeNode*& FixedTreeOf(FixedTree tree) {
    return zipContext.fixedTrees[static_cast<size_t>(tree)];
}

// Builds both fixed trees unless they are there already; after a failure neither is kept.
ZipStatus MakeFixedTrees();
// Frees the fixed trees at the end of a call (the extraction loop's end).
void FreeFixedTrees();
void FreeDynamicTrees();

// Reads a dynamic block's header (after its block type) into the dynamic slots. Trees left
// in the slots after a failure are freed by FreeDynamicTrees.
ZipStatus ReadDynamicTrees();

#endif
