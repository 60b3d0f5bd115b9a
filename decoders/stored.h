// Stored members (method 0): the data are the content, byte for byte.
#ifndef ZIPEX_DECODERS_STORED_H
#define ZIPEX_DECODERS_STORED_H

#include "base/status.h"

ZipStatus CopyStored();

#endif
