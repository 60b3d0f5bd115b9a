// One decoder run per fuzz input, set up as the extraction loop sets it up: the input's data
// as a member's compressed data in an archive file, the archive positioned at them, the
// member's sizes and flags in the context, the trees' slots empty and an output file open.
// Afterwards the run must have ended in a status the decoder may give, with nothing left
// allocated, no tree left in a slot and no file left open; a member decoded without error
// has exactly its uncompressed size and the CRC of what was written. A broken promise aborts,
// which libFuzzer reports as a crash.
//
// Input layout:
//   byte 0      the variant: bits 0 and 1 are the decoder's to read (see DecoderVariant);
//               bit 7 makes the host ask to stop at its first call
//   bytes 1-3   the member's uncompressed size, little-endian, below 1 MiB (the top four
//               bits are dropped), so that every input runs in milliseconds
//   the rest    the member's compressed data
#ifndef ZIPEX_FUZZ_DECODER_HARNESS_H
#define ZIPEX_FUZZ_DECODER_HARNESS_H

#include <cstddef>
#include <cstdint>

#include "base/status.h"

// The first byte of the input with the harness's own bit removed.
struct DecoderVariant {
    uint8_t bits;
};

// What the decoder is told about the member: its general-purpose flags follow from the variant
// (explode reads the window size and the literal tree from them), and the decoder runs.
struct DecoderUnderTest {
    uint16_t (*flagsFor)(DecoderVariant variant);
    ZipStatus (*run)(DecoderVariant variant);
};

// Runs the decoder over one input; always returns 0, as libFuzzer expects.
int RunDecoderInput(const DecoderUnderTest& decoder, const uint8_t* data, size_t size);

// Runs the decoder twice over one input, calling setUp with the run's number (0, then 1)
// before each and with 0 again after both. Besides the promises of each run, both must end
// alike: the same status and rule broken, the same output bytes and the same calls of the
// host, in order.
int CompareDecoderRuns(const DecoderUnderTest& decoder, const uint8_t* data, size_t size,
                       void (*setUp)(int run));

#endif
