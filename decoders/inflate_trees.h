// Inflate's trees: the fixed literal/length and distance trees of RFC 1951, which live for
// the whole member, and the trees of a dynamic block, read from its header and freed at the
// block's end.
#ifndef ZIPEX_DECODERS_INFLATE_TREES_H
#define ZIPEX_DECODERS_INFLATE_TREES_H

#include "api/status.h"

// Inflate's slots: trees[0] and trees[2] hold the fixed literal/length and distance trees,
// trees[1] and trees[3] the trees of the current dynamic block.
ZipStatus MakeFixedTrees();
void FreeFixedTrees();
void FreeDynamicTrees();

// Reads a dynamic block's header (after its block type) into trees[1] and trees[3]. Trees
// left in the slots after a failure are freed by FreeDynamicTrees.
ZipStatus ReadDynamicTrees();

#endif
