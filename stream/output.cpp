#include "stream/output.h"

#include <cstring>

#include "base/context.h"
#include "platform/file.h"
#include "stream/crc.h"

namespace {

OutputSink outputSink = nullptr;
void* outputSinkSelf = nullptr;

// Room left in the window; never negative, whatever state a caller left behind.
uint32_t OutputFree() {
    return zipContext.outPtr < zipContext.outEnd ? zipContext.outEnd - zipContext.outPtr : 0;
}

}  // namespace

void OutputSetSink(OutputSink sink, void* self) {
    outputSink = sink;
    outputSinkSelf = self;
}


void OutputReset() {
    zipContext.outPtr = 0;
    zipContext.outEnd = OutputBufferSize;
    zipContext.outPendingCount = 0;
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
            const ZipStatus status = OutputFlushWindow();
            if (status != ZS_OK) return status;
        }
    }
    return ZS_OK;
}

namespace {

// Every write of the file layer costs a system call; a member is therefore written in pieces
// of up to fifteen windows (61440 bytes, within the file layer's 16-bit counts) rather than
// one per window. The host sees the file only from its callback, so the decoders write what
// has gathered before each progress report and at the member's end (decoders/member_run.h):
// with reports some 32767 bytes apart a piece is then about eight windows, and fifteen only
// inside deflate's long stored blocks.
constexpr uint32_t OutputPendingSize = sizeof zipContext.outPending;

// The CRC and the reset come before the write, so that the CRC covers every byte handed on,
// also when the write fails.
void OutputStageWindow() {
    const uint32_t count = zipContext.outPtr;
    zipContext.crc = CrcUpdate(zipContext.outBuffer, count, zipContext.crc);
    std::memcpy(zipContext.outPending + zipContext.outPendingCount, zipContext.outBuffer, count);
    zipContext.outPendingCount += count;
    zipContext.outPtr = 0;
}

}  // namespace

// After a failed write the bytes are gone, as they are after a failed flush.
ZipStatus OutputWritePending() {
    const uint32_t count = zipContext.outPendingCount;
    zipContext.outPendingCount = 0;
    if (count == 0) return ZS_OK;
    if (outputSink != nullptr) {
        return outputSink(outputSinkSelf, zipContext.outPending, count) ? ZS_OK : ZS_WRITE_FAILED;
    }
    return FileWrite(zipContext.outputFile, zipContext.outPending, count, nullptr);
}

ZipStatus OutputFlushWindow() {
    OutputStageWindow();
    if (zipContext.outPendingCount + OutputBufferSize <= OutputPendingSize) return ZS_OK;
    return OutputWritePending();
}

// An empty window and nothing pending write nothing.
ZipStatus OutputFlush() {
    OutputStageWindow();
    return OutputWritePending();
}
