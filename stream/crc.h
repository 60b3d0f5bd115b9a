// CRC-32 of the ZIP format (reflected, polynomial 0xEDB88320), without conditioning: the
// caller picks the start value and whether to complement the result.
#ifndef ZIPEX_STREAM_CRC_H
#define ZIPEX_STREAM_CRC_H

#include <cstdint>

extern const uint16_t CrcTableLow[256];
extern const uint16_t CrcTableHigh[256];

uint32_t CrcUpdateByte(uint8_t byte, uint32_t crc);
uint32_t CrcUpdate(const uint8_t* bytes, uint32_t count, uint32_t crc);

#endif
