// libFuzzer target: every input goes straight into one of the tool's decoders through the
// compression libraries as a member's compressed data (see decoder_harness.h). Variant bits 0
// and 1 pick the method (bzip2, LZMA, xz, zstd); for LZMA, bit 2 sets the end-marker flag.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "tool/library_methods.h"

namespace {

constexpr uint16_t Methods[] = {MethodBzip2, MethodLzma, MethodXz, MethodZstd};

uint16_t MethodOf(DecoderVariant variant) { return Methods[variant.bits & 3]; }

// General-purpose flag bit 1 of an LZMA member: the stream ends with the end marker.
uint16_t Flags(DecoderVariant variant) {
    return MethodOf(variant) == MethodLzma && (variant.bits & 4) != 0 ? 0x0002 : 0;
}

ZipStatus Run(DecoderVariant variant) {
    ZipStatus status = ZS_OK;
    DecodeLibraryMethod(MethodOf(variant), &status);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunDecoderInput({Flags, Run}, data, size);
}
