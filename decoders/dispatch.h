// Which decoder serves which compression method.
#ifndef ZIPEX_DECODERS_DISPATCH_H
#define ZIPEX_DECODERS_DISPATCH_H

#include <cstdint>

#include "api/status.h"

// Runs the decoder of the method and stores its status; false when the method has none here.
bool DecodeMember(uint16_t method, ZipStatus* status);

#endif
