/*
 * Maps a ZIP method number to a decoder function and runs it over the current member, once the
 * hook is installed. A number the switch does not map is remembered, so that a caller can name it
 * when the member was skipped.
 */
#include "tool/library_methods.h"

#include "decoders/inflate.h"
#include "tool/bzip2_method.h"
#include "tool/hook_table.h"
#include "tool/lzma_method.h"
#include "tool/zstd_method.h"

namespace {

using MethodDecoder = ZipStatus (*)();

uint16_t methodWithoutDecoder = 0;

MethodDecoder DecoderOf(uint16_t method) {
    switch (method) {
        case MethodDeflate64: return InflateDeflate64;
        case MethodBzip2: return DecodeBzip2;
        case MethodLzma: return DecodeLzma;
        case MethodXz: return DecodeXz;
        case MethodZstd: return DecodeZstd;
        // MethodPpmd lands here too: for method 98 the hook returns false and 98 stays readable.
        default: return nullptr;
    }
}

}  // namespace

bool DecodeLibraryMethod(uint16_t method, ZipStatus* status) {
    const MethodDecoder decoder = DecoderOf(method);
    if (decoder == nullptr) {
        // *status stays unwritten on this path, and a later member that is decoded does not clear
        // the number.
        methodWithoutDecoder = method;
        return false;
    }
    *status = decoder();
    return true;
}

uint16_t ZipMethodWithoutDecoder() { return methodWithoutDecoder; }

void ZipUseLibraryMethods() { ToolHooks().decodeMethod = DecodeLibraryMethod; }
