// Input buffer and bit reader: one member's compressed data in blocks of up to 4096 bytes,
// decrypted on arrival, delivered as bits (least significant first) or whole bytes.
#ifndef ZIPEX_STREAM_INPUT_H
#define ZIPEX_STREAM_INPUT_H

#include <cstdint>

#include "api/status.h"

constexpr uint32_t InputBufferSize = 4096;
extern const uint16_t BitMask[17];

// count: the most bytes the reader may take from the archive from the current position.
ZipStatus InputStart(uint32_t count);
// n from 0 to 16.
ZipStatus InputGetBits(uint16_t* out, uint8_t n);
ZipStatus InputGetBit(uint16_t* out);
// n bits, 16 to a unit of out.
ZipStatus InputGetBitsWide(uint16_t* out, int32_t n);
// Drops the rest of a partly used byte, then copies n whole bytes.
ZipStatus InputReadBytes(uint8_t* dst, int32_t n);
// Seeks the archive back over the buffered bytes of which nothing was taken.
ZipStatus InputGiveBack();
// True once a bit or byte from beyond the member's compressed data has been delivered: a
// decoder that needed it has met invalid data.
bool InputPastEnd();

#endif
