// libFuzzer target: every input goes straight into one decoder as a member's compressed data
// (see decoder_harness.h). Stored members: the copy of the member's bytes, counted against its size.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/stored.h"

namespace {

uint16_t Flags(DecoderVariant) { return 0; }

ZipStatus Run(DecoderVariant) { return CopyStored(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunDecoderInput({Flags, Run}, data, size);
}
