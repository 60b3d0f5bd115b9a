#include "stream/output.h"

#include <cstring>

#include "engine/context.h"
#include "platform/file.h"
#include "stream/crc.h"

namespace {

// Room left in the window; never negative, whatever state a caller left behind.
uint32_t OutputFree() {
    return zipContext.outPtr < zipContext.outEnd ? zipContext.outEnd - zipContext.outPtr : 0;
}

}  // namespace

void OutputReset() {
    zipContext.outPtr = 0;
    zipContext.outEnd = OutputBufferSize;
}

// Appends the bytes in order and flushes each time the window becomes full; the bytes are
// moved a window's free part at a time, which puts the flushes exactly where byte-by-byte
// appending would. A failed flush ends the request: the bytes not yet appended are dropped.
ZipStatus OutputPutBytesSlow(const uint8_t* src, uint32_t n) {
    while (n > 0) {
        uint32_t run = OutputFree();
        if (run > n) run = n;
        if (run == 0) {
            // A window that was never reset has no free part; one byte still goes in and
            // flushes at once.
            const ZipStatus status = OutputPutByte(*src);
            if (status != ZS_OK) return status;
            ++src;
            --n;
            continue;
        }
        std::memcpy(zipContext.outBuffer + zipContext.outPtr, src, run);
        zipContext.outPtr += run;
        src += run;
        n -= run;
        if (zipContext.outPtr >= zipContext.outEnd) {
            const ZipStatus status = OutputFlush();
            if (status != ZS_OK) return status;
        }
    }
    return ZS_OK;
}

// The CRC and the reset come before the write, so that the CRC covers every byte handed to
// the file, also when the write fails. An empty window writes nothing.
ZipStatus OutputFlush() {
    const uint32_t count = zipContext.outPtr;
    zipContext.crc = CrcUpdate(zipContext.outBuffer, count, zipContext.crc);
    zipContext.outPtr = 0;
    if (count == 0) return ZS_OK;
    return FileWrite(zipContext.outputFile, zipContext.outBuffer, count, nullptr);
}
