/*
 * Connects further compression methods to the decoders' registry: one shared function is
 * registered for each row of a table, and when called with a method number it finds that row again
 * and runs its decoder.
 */
#include "tool/library_methods.h"

#include "decoders/dispatch.h"
#include "decoders/inflate.h"
#include "tool/bzip2_method.h"
#include "tool/faults.h"
#include "tool/lzma_method.h"
#include "tool/zstd_method.h"

namespace {

// Each method's decoder as the registry calls it.
struct LibraryDecoder {
    uint16_t method;
    ZipStatus (*decode)();
};

// Registration and dispatch both read this table, so a method without a row, such as MethodPpmd,
// is never registered.
constexpr LibraryDecoder LibraryDecoders[] = {
    {MethodDeflate64, InflateDeflate64}, {MethodBzip2, DecodeBzip2}, {MethodLzma, DecodeLzma},
    {MethodXz, DecodeXz},                {MethodZstd, DecodeZstd},
};

ZipStatus DecodeRegistered(uint16_t method) {
    for (const LibraryDecoder& decoder : LibraryDecoders) {
        if (decoder.method == method) return decoder.decode();
    }
    return ZS_BAD_DATA;  // never: only the methods above are registered with this decoder
}

}  // namespace

uint16_t ToolMethodWithoutDecoder() { return MethodLastWithoutDecoder(); }

void ToolUseLibraryMethods() {
    ToolRegisterFaultTexts();
    for (const LibraryDecoder& decoder : LibraryDecoders) {
        MethodRegister(decoder.method, DecodeRegistered);
    }
}
