// libFuzzer target: every input goes straight into one decoder as a member's compressed data
// (see decoder_harness.h). Imploded members, in all four variants: the variant's bit 0 gives
// the 8 KiB window (general-purpose bit 1), bit 1 the literal tree (general-purpose bit 2).
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/explode.h"

namespace {

uint16_t Flags(DecoderVariant variant) {
    return static_cast<uint16_t>((variant.bits & 3) << 1);
}

ZipStatus Run(DecoderVariant) { return Explode(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunDecoderInput({Flags, Run}, data, size);
}
