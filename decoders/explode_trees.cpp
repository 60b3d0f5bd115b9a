#include "decoders/explode_trees.h"

#include "base/alloc.h"
#include "base/context.h"
#include "decoders/fault.h"
#include "decoders/trees.h"
#include "stream/input.h"

namespace {

// An implode tree description holds at most 256 lengths.
constexpr int32_t ExplodeDescriptionMax = 256;

// Description bytes, each: the code length minus one in the low four bits, the number of
// consecutive symbols with that length minus one in the high four. Symbols count from 0.
// described receives the number of lengths; more than the array holds is bad data.
ZipStatus ReadExplodeLengths(CodeLengthEntry* entries, int32_t* described) {
    uint16_t byteCount;
    ZipStatus status = InputGetBits(&byteCount, 8);
    if (status != ZS_OK) return status;
    int32_t n = 0;
    for (int32_t i = 0; i <= byteCount; ++i) {
        uint16_t lengthLess1;
        uint16_t runLess1;
        status = InputGetBits(&lengthLess1, 4);
        if (status == ZS_OK) status = InputGetBits(&runLess1, 4);
        if (status != ZS_OK) return status;
        if (n + runLess1 + 1 > ExplodeDescriptionMax) {
            return DecoderBadData(DecoderFault::TreeDescriptionSize);
        }
        for (int32_t k = 0; k <= runLess1; ++k, ++n) {
            entries[n].symbol = static_cast<uint8_t>(n);
            entries[n].length = static_cast<uint8_t>(lengthLess1 + 1);
        }
    }
    *described = n;
    return InputPastEnd() ? DecoderBadData(DecoderFault::DataEndTooSoon) : ZS_OK;
}

// Only a description of exactly count lengths forming a complete code can be walked safely.
ZipStatus CheckExplodeLengths(const CodeLengthEntry* entries, int32_t described,
                              int32_t count) {
    if (described != count) return DecoderBadData(DecoderFault::TreeDescriptionSize);
    if (CodeLengthsShape(entries, count, ExplodeMaxCodeLength) != CodeLengthShape::Complete) {
        return DecoderBadData(DecoderFault::TreeLengths);
    }
    return ZS_OK;
}

}  // namespace

ZipStatus ReadExplodeTree(int32_t count, TreeNode** tree) {
    *tree = nullptr;
    auto* entries = static_cast<CodeLengthEntry*>(
        MemAlloc(ExplodeDescriptionMax * sizeof(CodeLengthEntry)));
    if (entries == nullptr) return ZS_NO_MEMORY;
    int32_t described = 0;
    ZipStatus status = ReadExplodeLengths(entries, &described);
    if (status == ZS_OK) status = CheckExplodeLengths(entries, described, count);
    if (status == ZS_OK) {
        *tree = BuildTree(entries, count);
        if (*tree == nullptr) status = ZS_NO_MEMORY;
    }
    MemFree(entries);
    return status;
}

ZipStatus MakeExplodeTrees(bool literalTreePresent) {
    ZipStatus status = ZS_OK;
    if (literalTreePresent) {
        status = ReadExplodeTree(256, &ExplodeSlot(ExplodeTree::Literals));
    }
    if (status == ZS_OK) status = ReadExplodeTree(64, &ExplodeSlot(ExplodeTree::Lengths));
    if (status == ZS_OK) status = ReadExplodeTree(64, &ExplodeSlot(ExplodeTree::Distances));
    return status;
}

void FreeExplodeTrees() {
    FreeTreeSlot(&ExplodeSlot(ExplodeTree::Distances));
    FreeTreeSlot(&ExplodeSlot(ExplodeTree::Lengths));
    FreeTreeSlot(&ExplodeSlot(ExplodeTree::Literals));
}
