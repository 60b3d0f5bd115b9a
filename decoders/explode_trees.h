// Explode's trees: the implode tree descriptions at the start of a member's data, read and
// built into the context's slots.
#ifndef ZIPEX_DECODERS_EXPLODE_TREES_H
#define ZIPEX_DECODERS_EXPLODE_TREES_H

#include <cstddef>
#include <cstdint>

#include "base/context.h"
#include "base/status.h"

// Explode's use of the context's tree slots: the literal tree (when the member has one), the
// distance tree and the length tree. A type of its own, so that no slot of another decoder
// can be taken for one of these.
enum class ExplodeTree : size_t {
    Literals = 0,
    Distances = 1,
    Lengths = 2,
};

inline TreeNode*& ExplodeSlot(ExplodeTree tree) {
    return zipContext.trees[static_cast<size_t>(tree)];
}

// Reads one implode tree description from the bit reader and builds its tree of count
// symbols. ZS_BAD_DATA when the description gives other than count lengths or a set that is
// not complete; ZS_NO_MEMORY when an allocation fails.
ZipStatus ReadExplodeTree(int32_t count, TreeNode** tree);

// The descriptions follow each other in the member's data as literals (when present),
// lengths, distances. Trees already built stay in their slots after a failure.
ZipStatus MakeExplodeTrees(bool literalTreePresent);
void FreeExplodeTrees();

#endif
