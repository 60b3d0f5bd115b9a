// libFuzzer target: every input goes straight into one decoder as a member's compressed data
// (see decoder_harness.h). Reduced members, every factor: the variant's two bits give the
// factor less one.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/unreduce.h"

namespace {

uint16_t Flags(DecoderVariant) { return 0; }

ZipStatus Run(DecoderVariant variant) { return Unreduce(1 + (variant.bits & 3)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunDecoderInput({Flags, Run}, data, size);
}
