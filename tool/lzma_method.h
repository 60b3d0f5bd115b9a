// Methods 14, LZMA, and 95, xz, through liblzma.
#ifndef ZIPEX_TOOL_LZMA_METHOD_H
#define ZIPEX_TOOL_LZMA_METHOD_H

#include "base/status.h"

ZipStatus DecodeLzma();
ZipStatus DecodeXz();

#endif
