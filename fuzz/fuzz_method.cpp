// libFuzzer target: every input goes straight into one of the tool's decoders of the methods
// beyond the library's as a member's compressed data (see decoder_harness.h): bzip2, LZMA, xz
// or zstd through their libraries, Deflate64 through inflate's variant. Each method is a target
// of its own, built from this file with ZIPEX_FUZZ_METHOD set to the method's number. For LZMA,
// variant bit 0 sets the end-marker flag.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/dispatch.h"
#include "tool/library_methods.h"

#ifndef ZIPEX_FUZZ_METHOD
#error "ZIPEX_FUZZ_METHOD names the method this target decodes"
#endif

namespace {

constexpr uint16_t Method = ZIPEX_FUZZ_METHOD;

// General-purpose flag bit 1 of an LZMA member: the stream ends with the end marker.
uint16_t Flags(DecoderVariant variant) {
    return Method == MethodLzma && (variant.bits & 1) != 0 ? 0x0002 : 0;
}

ZipStatus Run(DecoderVariant) {
    ToolUseLibraryMethods();
    ZipStatus status = ZS_OK;
    DecodeMember(Method, &status);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return RunDecoderInput({Flags, Run}, data, size);
}
