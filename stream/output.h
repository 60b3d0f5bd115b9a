// Output window: stages decoded bytes in 4096 bytes, folds each full buffer into the running
// CRC-32 and hands it on to the member's output file. Full windows gather into writes of up
// to fifteen; the decoders write what has gathered before every progress report and at the
// end of a member, so that the host never sees the file lag behind the complete windows.
#ifndef ZIPEX_STREAM_OUTPUT_H
#define ZIPEX_STREAM_OUTPUT_H

#include <cstdint>

#include "base/context.h"
#include "base/status.h"
#include "stream/copy.h"

void OutputReset();

// Where the gathered bytes go instead of the member's output file: the command-line tool's
// test and pipe modes take a member's bytes without any file. Returns false when the bytes
// could not be taken, which counts as a failed write. Null (the default): the output file.
// self is handed back to the sink with every call.
using OutputSink = bool (*)(void* self, const uint8_t* bytes, uint32_t count);
void OutputSetSink(OutputSink sink, void* self);
ZipStatus OutputPutBytesSlow(const uint8_t* src, uint32_t n);
// The decoder's final flush of a member: CRC, reset, then write everything staged; returns
// the write's status.
ZipStatus OutputFlush();
// The flush of a full window inside a put: CRC and reset as OutputFlush, but the bytes are
// written only once enough full windows have gathered to make one large write.
ZipStatus OutputFlushWindow();
// Writes the full windows gathered so far, and nothing of the window being filled; returns
// the write's status (ZS_OK when none had gathered). After a failure they are gone.
ZipStatus OutputWritePending();

// The window is never left full: the byte that fills it triggers the flush. Inline, since
// the decoders call it for every literal.
inline ZipStatus OutputPutByte(uint8_t byte) {
    zipContext.outBuffer[zipContext.outPtr] = byte;
    ++zipContext.outPtr;
    if (zipContext.outPtr >= zipContext.outEnd) return OutputFlushWindow();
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
