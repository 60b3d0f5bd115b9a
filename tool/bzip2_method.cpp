/*
 * Decodes a bzip2 member with libbz2. DecodeBzip2 starts the stream and hands the decoder to
 * DecodeThroughLibrary; Step turns one libbz2 call into bytes consumed, bytes produced and a
 * state. The stream is kept in the decoder from step to step, so Start must succeed before the
 * first one.
 */
#include "tool/bzip2_method.h"

#include <bzlib.h>

#include "tool/faults.h"
#include "tool/library_stream.h"

namespace {

// A ZIP member's bzip2 data are one bzip2 stream, header ("BZh" and the block size) included.
class Bzip2Decoder final : public LibraryDecoder {
public:
    bool Start() { return BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
    // Also runs after a failed Start: the stream's state is then still null, and libbz2 returns an
    // error without freeing anything.
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }

    LibraryStep Step(const uint8_t* in, size_t inLength, bool, uint8_t* out,
                     size_t outRoom) override {
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        stream_.avail_in = static_cast<unsigned>(inLength);
        stream_.next_out = reinterpret_cast<char*>(out);
        stream_.avail_out = static_cast<unsigned>(outRoom);
        const int result = BZ2_bzDecompress(&stream_);
        // libbz2 counts both avail fields down: 4096 bytes offered with 96 left means 4000
        // consumed.
        LibraryStep step = {inLength - stream_.avail_in, outRoom - stream_.avail_out,
                            LibraryState::Going, DecoderFault::None};
        if (result == BZ_STREAM_END) step.state = LibraryState::Ended;
        if (result == BZ_MEM_ERROR) {
            step = {step.consumed, step.produced, LibraryState::Bad, ToolFaultMemoryLimit};
        } else if (result != BZ_OK && result != BZ_STREAM_END) {
            step = {step.consumed, step.produced, LibraryState::Bad, ToolFaultLibraryRefused};
        }
        return step;
    }

private:
    bz_stream stream_ = {};
};

}  // namespace

ZipStatus DecodeBzip2() {
    Bzip2Decoder decoder;
    if (!decoder.Start()) return LibraryWithoutMemory();
    return DecodeThroughLibrary(decoder);
}
