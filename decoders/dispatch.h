// Which decoder serves which compression method.
#ifndef ZIPEX_DECODERS_DISPATCH_H
#define ZIPEX_DECODERS_DISPATCH_H

#include <cstdint>

#include "base/status.h"

// The compression methods of the ZIP format's application note that this library knows.
// Methods 2 to 5 are one method, reducing, with compression factors 1 to 4.
enum CompressionMethod : uint16_t {
    MethodStored = 0,
    MethodShrunk = 1,
    MethodReducedFactor1 = 2,
    MethodReducedFactor2 = 3,
    MethodReducedFactor3 = 4,
    MethodReducedFactor4 = 5,
    MethodImploded = 6,
    MethodTokenized = 7,  // reserved: no compressor ever wrote it
    MethodDeflated = 8,
};

// Runs the decoder of the method and stores its status; false when the method has none here.
// After ZS_BAD_DATA, DecoderFaultNoted (decoders/fault.h) names the rule the data broke.
bool DecodeMember(uint16_t method, ZipStatus* status);

// Releases what the decoders keep from one member to the next within a call (inflate's
// fixed trees); the extraction loop calls it at its end.
void DecodersEndCall();

#endif
