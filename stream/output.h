// Output window: stages decoded bytes in 4096 bytes, folds each full buffer into the running
// CRC-32 and writes it to the member's output file.
#ifndef ZIPEX_STREAM_OUTPUT_H
#define ZIPEX_STREAM_OUTPUT_H

#include <cstdint>

#include "api/status.h"
#include "engine/context.h"

constexpr uint32_t OutputBufferSize = 4096;

void OutputReset();
// n of 0 or more. Bulk copy when at least one byte stays free, else OutputPutBytesSlow.
ZipStatus OutputPutBytes(const uint8_t* src, uint32_t n);
ZipStatus OutputPutBytesSlow(const uint8_t* src, uint32_t n);
// CRC, reset, then write; returns the write's status.
ZipStatus OutputFlush();

// The window is never left full: the byte that fills it triggers the flush. Inline, since
// the decoders call it for every literal.
inline ZipStatus OutputPutByte(uint8_t byte) {
    zipContext.outBuffer[zipContext.outPtr] = byte;
    ++zipContext.outPtr;
    if (zipContext.outPtr >= zipContext.outEnd) return OutputFlush();
    return ZS_OK;
}

#endif
