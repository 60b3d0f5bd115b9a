// The run of a member whose method a compression library decodes: the member's compressed data
// go to the library in fixed chunks through the input buffer (decrypted there when the member
// is encrypted), and what it gives back goes through the output window and the member's count,
// so that the CRC-32, the progress reports, a stop request and the member's size apply as for
// the built-in decoders. Memory stays bounded: two chunks here, and the library's own state,
// whose dictionary or window each method takes from the memory budget (tool/memory_budget.h).
#ifndef ZIPEX_TOOL_LIBRARY_STREAM_H
#define ZIPEX_TOOL_LIBRARY_STREAM_H

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "decoders/fault.h"
#include "tool/memory_budget.h"

// Where a library's decoding stands after one step.
enum class LibraryState { Going, Ended, Bad };

struct LibraryStep {
    size_t consumed;     // input bytes the library took
    size_t produced;     // output bytes it gave
    LibraryState state;  // Ended: its stream is complete; Bad: see fault
    DecoderFault fault;
};

// One library's decoder of one member. Step gives it the input at hand (inputEnded: no more
// will come after it) and room for its output.
class LibraryDecoder {
public:
    virtual ~LibraryDecoder() = default;
    virtual LibraryStep Step(const uint8_t* in, size_t inLength, bool inputEnded, uint8_t* out,
                             size_t outRoom) = 0;
};

// Runs the member through the decoder, with the final report of every decoder: ZS_OK, or
// ZS_BAD_DATA with its fault (the stream ends before the data or short of the member's size,
// gives more than the size, or the library refuses it), ZS_ABORTED, or a failed read or write.
ZipStatus DecodeThroughLibrary(LibraryDecoder& decoder);

// A library's state could not be made: the member cannot be decoded for want of memory.
ZipStatus LibraryWithoutMemory();

#endif
