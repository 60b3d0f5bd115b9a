// Shrunk members (method 1): dynamic Lempel-Ziv-Welch with codes of 9 to 13 bits, whose width
// grows and whose dictionary is partly cleared when the compressor says so.
#ifndef ZIPEX_DECODERS_UNSHRINK_H
#define ZIPEX_DECODERS_UNSHRINK_H

#include "base/status.h"

ZipStatus Unshrink();

#endif
