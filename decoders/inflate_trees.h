// Inflate's trees: the fixed literal/length and distance trees of RFC 1951, which live for
// the whole member, and the trees of a dynamic block, read from its header and freed at the
// block's end.
#ifndef ZIPEX_DECODERS_INFLATE_TREES_H
#define ZIPEX_DECODERS_INFLATE_TREES_H

#include <cstddef>

#include "base/context.h"
#include "base/status.h"

// Inflate's use of the context's tree slots: the fixed literal/length and distance trees,
// and those of the current dynamic block. A type of its own, so that no slot of another
// decoder can be taken for one of these.
enum class InflateTree : size_t {
    FixedLiterals = 0,
    DynamicLiterals = 1,
    FixedDistances = 2,
    DynamicDistances = 3,
};

inline TreeNode*& InflateSlot(InflateTree tree) {
    return zipContext.trees[static_cast<size_t>(tree)];
}

ZipStatus MakeFixedTrees();
void FreeFixedTrees();
void FreeDynamicTrees();

// Reads a dynamic block's header (after its block type) into the dynamic slots. Trees left
// in the slots after a failure are freed by FreeDynamicTrees.
ZipStatus ReadDynamicTrees();

#endif
