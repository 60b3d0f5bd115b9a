#include "tool/zstd_method.h"

#include <zstd.h>
#include <zstd_errors.h>

#include "tool/library_stream.h"

namespace {

// The largest window a frame may ask for: 2^27 bytes, libzstd's own default bound.
constexpr int ZstdWindowLogMax = 27;

// A member's zstd data are one or more frames, one after the other.
class ZstdDecoder final : public LibraryDecoder {
public:
    bool Start() {
        context_ = ZSTD_createDCtx();
        return context_ != nullptr &&
               !ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax,
                                                    ZstdWindowLogMax));
    }
    ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

    // A frame that is complete with all the input taken ends the stream; a frame cut short by
    // the end of the data moves no further, which the caller sees as the data ending too soon.
    LibraryStep Step(const uint8_t* in, size_t inLength, bool inputEnded, uint8_t* out,
                     size_t outRoom) override {
        ZSTD_inBuffer input = {in, inLength, 0};
        ZSTD_outBuffer output = {out, outRoom, 0};
        const size_t result = ZSTD_decompressStream(context_, &output, &input);
        LibraryStep step = {input.pos, output.pos, LibraryState::Going, DecoderFault::None};
        if (ZSTD_isError(result)) {
            step.state = LibraryState::Bad;
            step.fault = ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge
                             ? DecoderFault::MemoryLimit
                             : DecoderFault::LibraryRefused;
        } else if (result == 0 && inputEnded && input.pos == inLength) {
            step.state = LibraryState::Ended;
        }
        return step;
    }

private:
    ZSTD_DCtx* context_ = nullptr;
};

}  // namespace

ZipStatus DecodeZstd() {
    ZstdDecoder decoder;
    if (!decoder.Start()) return LibraryWithoutMemory();
    return DecodeThroughLibrary(decoder);
}
