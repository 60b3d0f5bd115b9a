// Method 93, Zstandard, through libzstd.
#ifndef ZIPEX_TOOL_ZSTD_METHOD_H
#define ZIPEX_TOOL_ZSTD_METHOD_H

#include "base/status.h"

ZipStatus DecodeZstd();

#endif
