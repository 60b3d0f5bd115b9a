// Output window: stages decoded bytes in 4096 bytes, folds each full buffer into the running
// CRC-32 and writes it to the member's output file.
#ifndef ZIPEX_STREAM_OUTPUT_H
#define ZIPEX_STREAM_OUTPUT_H

#include <cstdint>

#include "api/status.h"
#include "engine/context.h"
#include "stream/copy.h"

constexpr uint32_t OutputBufferSize = 4096;

void OutputReset();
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

// n of 0 or more. A run that leaves at least one byte free is one block move; anything that
// reaches the end of the window goes the slow way, which flushes at the boundary.
inline ZipStatus OutputPutBytes(const uint8_t* src, uint32_t n) {
    if (zipContext.outPtr + n < zipContext.outEnd) {
        CopyBytes(zipContext.outBuffer + zipContext.outPtr, src, n);
        zipContext.outPtr += n;
        return ZS_OK;
    }
    return OutputPutBytesSlow(src, n);
}

#endif
