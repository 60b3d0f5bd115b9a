// Method 12, bzip2, through libbz2.
#ifndef ZIPEX_TOOL_BZIP2_METHOD_H
#define ZIPEX_TOOL_BZIP2_METHOD_H

#include "base/status.h"

ZipStatus DecodeBzip2();

#endif
