// The compression methods the command-line tool decodes beyond the library's own set, through
// the libraries made for them (Deflate64 through inflate's variant): registered with the
// decoders' method registry by the tool, never by the exports.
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

// The method of the latest member without a decoder here: during and after a member skipped
// for its method (reason NoDecoder), that member's method.
uint16_t ToolMethodWithoutDecoder();

// Registers the methods above in the decoders' registry for the rest of the process, and the
// texts of their faults (tool/faults.h); the library's exports, in a program that never calls
// this, decode only the built-in set.
void ToolUseLibraryMethods();

#endif
