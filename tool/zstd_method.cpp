#include "tool/zstd_method.h"

// The frame header's fields and the decoder's memory for a frame: libzstd's advanced API.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>

#include "tool/faults.h"
#include "tool/library_stream.h"
#include "tool/memory_budget.h"

namespace {

// The largest window a frame may ask for: 2^27 bytes, libzstd's own default bound.
constexpr int ZstdWindowLogMax = 27;

DecoderFault FaultOf(size_t result) {
    return ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge
               ? ToolFaultMemoryLimit
               : ToolFaultLibraryRefused;
}

// A member's zstd data are one or more frames, one after the other. Each frame's header is
// gathered before libzstd sees it: it gives the window the frame needs, which the decoder
// takes from the memory budget before libzstd allocates it.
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
        if (atFrameStart_) return GatherHeader(in, inLength, inputEnded);
        ZSTD_inBuffer input = {in, inLength, 0};
        ZSTD_outBuffer output = {out, outRoom, 0};
        const size_t result = ZSTD_decompressStream(context_, &output, &input);
        LibraryStep step = {input.pos, output.pos, LibraryState::Going, DecoderFault::None};
        if (ZSTD_isError(result)) {
            step.state = LibraryState::Bad;
            step.fault = FaultOf(result);
        } else if (result == 0) {
            atFrameStart_ = true;
            if (inputEnded && input.pos == inLength) step.state = LibraryState::Ended;
        }
        return step;
    }

private:
    // Takes the frame header's bytes, as many as ZSTD_getFrameHeader asks for, until it is
    // complete or the data end. The header then goes to libzstd, which takes it whole.
    LibraryStep GatherHeader(const uint8_t* in, size_t inLength, bool inputEnded) {
        size_t taken = 0;
        for (;;) {
            ZSTD_frameHeader header;
            const size_t wanted = ZSTD_getFrameHeader(&header, header_, gathered_);
            // A header that is complete, malformed, or cut by the end of the data is libzstd's
            // to judge.
            const bool cut = wanted > gathered_ && taken == inLength && inputEnded;
            if (wanted == 0 || ZSTD_isError(wanted) || cut) {
                if (wanted == 0 && !HoldWindow(header)) {
                    return {taken, 0, LibraryState::Bad, ToolFaultMemoryLimit};
                }
                return PassHeader(taken);
            }
            if (taken == inLength) return {taken, 0, LibraryState::Going, DecoderFault::None};
            size_t n = wanted - gathered_;
            if (n > inLength - taken) n = inLength - taken;
            std::memcpy(header_ + gathered_, in + taken, n);
            gathered_ += n;
            taken += n;
        }
    }

    // The memory libzstd takes for the frame: its window and buffers. A window past the bound
    // is left to libzstd, which refuses it.
    bool HoldWindow(const ZSTD_frameHeader& header) {
        if (header.frameType == ZSTD_skippableFrame) return true;
        if (header.windowSize > (uint64_t{1} << ZstdWindowLogMax)) return true;
        const size_t need = ZSTD_estimateDStreamSize_fromFrame(header_, gathered_);
        return ZSTD_isError(need) || share_.Hold(need);
    }

    // The gathered header goes to libzstd; taken is the part of this step's input it holds.
    LibraryStep PassHeader(size_t taken) {
        ZSTD_inBuffer input = {header_, gathered_, 0};
        ZSTD_outBuffer output = {nullptr, 0, 0};
        const size_t result = ZSTD_decompressStream(context_, &output, &input);
        atFrameStart_ = false;
        gathered_ = 0;
        if (ZSTD_isError(result)) return {taken, 0, LibraryState::Bad, FaultOf(result)};
        if (input.pos != input.size) {
            return {taken, 0, LibraryState::Bad, ToolFaultLibraryRefused};
        }
        return {taken, 0, LibraryState::Going, DecoderFault::None};
    }

    BudgetShare share_;  // given back after the destructor's ZSTD_freeDCtx freed the window
    ZSTD_DCtx* context_ = nullptr;
    bool atFrameStart_ = true;
    uint8_t header_[ZSTD_FRAMEHEADERSIZE_MAX] = {};
    size_t gathered_ = 0;
};

}  // namespace

ZipStatus DecodeZstd() {
    ZstdDecoder decoder;
    if (!decoder.Start()) return LibraryWithoutMemory();
    return DecodeThroughLibrary(decoder);
}
