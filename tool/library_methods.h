// The compression methods the command-line tool decodes beyond the library's own set, through
// the libraries made for them (Deflate64 through inflate's variant): installed into the
// engine's hooks, never into the exports.
#ifndef ZIPEX_TOOL_LIBRARY_METHODS_H
#define ZIPEX_TOOL_LIBRARY_METHODS_H

#include <cstdint>

#include "base/status.h"

// The methods' numbers in the ZIP format's application note. Deflate64 has no library of its
// own: the decoders' inflate decodes it as a variant.
enum LibraryMethod : uint16_t {
    MethodDeflate64 = 9,
    MethodBzip2 = 12,
    MethodLzma = 14,
    MethodZstd = 93,
    MethodXz = 95,
    MethodPpmd = 98,  // named only: not decoded
};

// Runs the method's decoder over the current member and stores its status; false when the
// tool has no decoder for it either.
bool DecodeLibraryMethod(uint16_t method, ZipStatus* status);

// The method of the latest member the tool had no decoder for either: during and after a
// member skipped for its method (reason NoDecoder), that member's method.
uint16_t ZipMethodWithoutDecoder();

// Installs DecodeLibraryMethod as the engine's decoder of last resort for the following runs.
void ZipUseLibraryMethods();

#endif
