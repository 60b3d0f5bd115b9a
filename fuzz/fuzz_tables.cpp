// libFuzzer target: every input goes straight into inflate or explode as a member's compressed
// data (see decoder_harness.h), twice: once with the trees' look-up tables and once with every
// tree walked one bit per node from its root. Both runs must give the same status and rule
// broken, the same bytes and the same reports. Variant bit 2 picks explode, whose window and
// literal tree then follow from bits 0 and 1 as in its own target; without it the member is
// deflated.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/explode.h"
#include "decoders/inflate.h"
#include "decoders/trees.h"

namespace {

constexpr uint8_t ExplodeBit = 4;

uint16_t Flags(DecoderVariant variant) {
    if ((variant.bits & ExplodeBit) == 0) return 0;
    return static_cast<uint16_t>((variant.bits & 3) << 1);
}

ZipStatus Run(DecoderVariant variant) {
    return (variant.bits & ExplodeBit) != 0 ? Explode() : Inflate();
}

// Run 0 with the tables the builder chooses, run 1 without any.
void UseTables(int run) { TreeSetTableBitsLimit(run == 0 ? TreeTableBitsLarge : 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return CompareDecoderRuns({Flags, Run}, data, size, UseTables);
}
