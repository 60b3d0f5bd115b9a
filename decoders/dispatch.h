// The method registry: which decoder serves which compression method. The library's own
// methods are built in; a program that links more decoders (the command-line tool) registers
// them here, and the engine looks every member's method up in this one place.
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

// A method's decoder, given the method (reducing takes its compression factor from it).
using MethodDecoder = ZipStatus (*)(uint16_t method);

// Registers the decoder of a method the built-in set lacks, for every following run of the
// process. False, changing nothing, when the method has a decoder already (built in or
// registered) or when every one of the registry's few slots is taken.
bool MethodRegister(uint16_t method, MethodDecoder decoder);
// Takes back every registered decoder: the built-in set alone decodes again.
void MethodUnregisterAll();

// Runs the decoder of the method and stores its status; false when the method has none here.
// After ZS_BAD_DATA, DecoderFaultNoted (decoders/fault.h) names the rule the data broke.
bool DecodeMember(uint16_t method, ZipStatus* status);

// The method of the latest member DecodeMember found no decoder for (0 before any).
uint16_t MethodLastWithoutDecoder();

// Releases what the decoders keep from one member to the next within a call (inflate's
// fixed trees); the extraction loop calls it at its end.
void DecodersEndCall();

#endif
