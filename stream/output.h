// Output window: stages decoded bytes in 4096 bytes, folds each full buffer into the running
// CRC-32 and writes it to the member's output file.
#ifndef ZIPEX_STREAM_OUTPUT_H
#define ZIPEX_STREAM_OUTPUT_H

#include <cstdint>

#include "api/status.h"

constexpr uint32_t OutputBufferSize = 4096;

void OutputReset();
ZipStatus OutputPutByte(uint8_t byte);
// n of 0 or more. Bulk copy when at least one byte stays free, else OutputPutBytesSlow.
ZipStatus OutputPutBytes(const uint8_t* src, uint32_t n);
ZipStatus OutputPutBytesSlow(const uint8_t* src, uint32_t n);
// CRC, reset, then write; returns the write's status.
ZipStatus OutputFlush();

#endif
