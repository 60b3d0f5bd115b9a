// Deflated members (method 8, RFC 1951): stored, fixed-code and dynamic-code blocks; and
// Deflate64 members (method 9), their variant.
#ifndef ZIPEX_DECODERS_INFLATE_H
#define ZIPEX_DECODERS_INFLATE_H

#include "base/status.h"

// Decodes the current member, reading compressedSize and uncompressedSize from the context.
ZipStatus Inflate();

// The same for a Deflate64 member (method 9): deflate with a 64 KiB window, longer matches and
// two more distance codes. The method table leaves method 9 without a decoder; the
// command-line tool installs this one through its hooks.
ZipStatus InflateDeflate64();

#endif
