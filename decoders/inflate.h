// Deflated members (method 8, RFC 1951): stored, fixed-code and dynamic-code blocks.
#ifndef ZIPEX_DECODERS_INFLATE_H
#define ZIPEX_DECODERS_INFLATE_H

#include "base/status.h"

// Decodes the current member, reading compressedSize and uncompressedSize from the context.
ZipStatus Inflate();

#endif
