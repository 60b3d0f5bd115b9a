// Reduced members (methods 2 to 5, compression factors 1 to 4): bytes coded with follower
// sets, then expanded where the escape byte DLE introduces a copy of earlier output.
#ifndef ZIPEX_DECODERS_UNREDUCE_H
#define ZIPEX_DECODERS_UNREDUCE_H

#include <cstdint>

#include "base/status.h"

// factor: 1 to 4, the method less one.
ZipStatus Unreduce(uint32_t factor);

#endif
