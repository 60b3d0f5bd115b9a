// Explode's trees: the implode tree descriptions at the start of a member's data, read and
// built into the context's slots.
#ifndef ZIPEX_DECODERS_EXPLODE_TREES_H
#define ZIPEX_DECODERS_EXPLODE_TREES_H

#include <cstdint>

#include "api/status.h"

struct TreeNode;

// Reads one implode tree description from the bit reader and builds its tree of count
// symbols. ZS_BAD_DATA when the description gives other than count lengths or a set that is
// not complete; ZS_NO_MEMORY when an allocation fails.
ZipStatus ReadExplodeTree(int32_t count, TreeNode** tree);

// Explode's slots: trees[0] literals (when present), trees[2] lengths, trees[1] distances,
// read in that order. Trees already built stay in their slots after a failure.
ZipStatus MakeExplodeTrees(bool literalTreePresent);
void FreeExplodeTrees();

#endif
