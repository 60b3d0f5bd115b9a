// libFuzzer target: every input goes straight into one decoder as a member's compressed data
// (see decoder_harness.h). Deflated members.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/inflate.h"

namespace {

uint16_t Flags(DecoderVariant) { return 0; }

ZipStatus Run(DecoderVariant) { return Inflate(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunDecoderInput({Flags, Run}, data, size);
}
