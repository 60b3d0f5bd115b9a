#include "tool/lzma_method.h"

#include <lzma.h>

#include <cstring>

#include "base/context.h"
#include "tool/faults.h"
#include "tool/library_stream.h"
#include "tool/memory_budget.h"

namespace {

// General-purpose flag bit 1 of an LZMA member: its stream ends with the end marker. Without
// it the member's size says where the stream ends.
constexpr uint16_t FlagLzmaEndMarker = 0x0002;

// The ZIP LZMA header: the LZMA SDK's version (2 bytes), the size of the properties (2 bytes,
// little-endian, always 5), then the properties: the lc/lp/pb byte and the dictionary size.
constexpr size_t LzmaVersionAndSize = 4;
constexpr size_t LzmaPropertiesSize = 5;
constexpr size_t LzmaHeaderSize = LzmaVersionAndSize + LzmaPropertiesSize;
// The .lzma header liblzma's decoder reads: the properties and the uncompressed size as 8
// little-endian bytes, all ones for "ended by the end marker".
constexpr size_t AloneHeaderSize = LzmaPropertiesSize + 8;

LibraryStep Fault(size_t consumed, size_t produced, DecoderFault fault) {
    return LibraryStep{consumed, produced, LibraryState::Bad, fault};
}

DecoderFault FaultOf(lzma_ret result) {
    switch (result) {
        case LZMA_MEM_ERROR:
        case LZMA_MEMLIMIT_ERROR: return ToolFaultMemoryLimit;
        case LZMA_BUF_ERROR: return DecoderFault::DataEndTooSoon;
        default: return ToolFaultLibraryRefused;
    }
}

// A decoder starts with a memory limit below any dictionary's need. liblzma stops with
// LZMA_MEMLIMIT_ERROR where its next dictionary would pass the limit, before it takes it, and
// tells the memory it needs: the decoder's share of the budget grows to that, and decoding goes
// on where it stopped. A need beyond the whole budget stays the memory-limit error.
constexpr uint64_t StartingMemoryLimit = 1;

lzma_ret CodeWithinBudget(lzma_stream* stream, BudgetShare* share, lzma_action action) {
    for (;;) {
        const lzma_ret result = lzma_code(stream, action);
        if (result != LZMA_MEMLIMIT_ERROR) return result;
        const uint64_t need = lzma_memusage(stream);
        if (need <= share->Held() || !share->Hold(need) ||
            lzma_memlimit_set(stream, need) != LZMA_OK) {
            return LZMA_MEMLIMIT_ERROR;
        }
    }
}

// One call of lzma_code over the input and output at hand.
LibraryStep Code(lzma_stream* stream, BudgetShare* share, const uint8_t* in, size_t inLength,
                 bool inputEnded, uint8_t* out, size_t outRoom) {
    stream->next_in = in;
    stream->avail_in = inLength;
    stream->next_out = out;
    stream->avail_out = outRoom;
    const lzma_ret result = CodeWithinBudget(stream, share, inputEnded ? LZMA_FINISH : LZMA_RUN);
    const size_t consumed = inLength - stream->avail_in;
    const size_t produced = outRoom - stream->avail_out;
    if (result == LZMA_STREAM_END) {
        return LibraryStep{consumed, produced, LibraryState::Ended, DecoderFault::None};
    }
    if (result != LZMA_OK) return Fault(consumed, produced, FaultOf(result));
    return LibraryStep{consumed, produced, LibraryState::Going, DecoderFault::None};
}

// A member's xz data are one .xz stream, integrity check included.
class XzDecoder final : public LibraryDecoder {
public:
    bool Start() {
        return lzma_stream_decoder(&stream_, StartingMemoryLimit, 0) == LZMA_OK;
    }
    ~XzDecoder() override { lzma_end(&stream_); }

    LibraryStep Step(const uint8_t* in, size_t inLength, bool inputEnded, uint8_t* out,
                     size_t outRoom) override {
        return Code(&stream_, &share_, in, inLength, inputEnded, out, outRoom);
    }

private:
    BudgetShare share_;  // given back after the destructor's lzma_end freed the dictionary
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// An LZMA member: the ZIP LZMA header, gathered first, becomes the .lzma header of liblzma's
// decoder, which then takes the raw stream.
class LzmaDecoder final : public LibraryDecoder {
public:
    ~LzmaDecoder() override { lzma_end(&stream_); }

    LibraryStep Step(const uint8_t* in, size_t inLength, bool inputEnded, uint8_t* out,
                     size_t outRoom) override {
        if (gathered_ < LzmaHeaderSize) return Gather(in, inLength);
        return Code(&stream_, &share_, in, inLength, inputEnded, out, outRoom);
    }

private:
    LibraryStep Gather(const uint8_t* in, size_t inLength) {
        size_t n = LzmaHeaderSize - gathered_;
        if (n > inLength) n = inLength;
        std::memcpy(header_ + gathered_, in, n);
        gathered_ += n;
        if (gathered_ < LzmaHeaderSize) {
            return LibraryStep{n, 0, LibraryState::Going, DecoderFault::None};
        }
        const size_t propertiesSize = header_[2] | (header_[3] << 8);
        if (propertiesSize != LzmaPropertiesSize) {
            return Fault(n, 0, ToolFaultLibraryRefused);
        }
        const lzma_ret result = StartDecoder();
        if (result != LZMA_OK) return Fault(n, 0, FaultOf(result));
        return LibraryStep{n, 0, LibraryState::Going, DecoderFault::None};
    }

    // The decoder, given the .lzma header made from the ZIP one and the member's size.
    lzma_ret StartDecoder() {
        lzma_ret result = lzma_alone_decoder(&stream_, StartingMemoryLimit);
        if (result != LZMA_OK) return result;
        uint8_t alone[AloneHeaderSize];
        std::memcpy(alone, header_ + LzmaVersionAndSize, LzmaPropertiesSize);
        const bool endMarker = (zipContext.flags & FlagLzmaEndMarker) != 0;
        const uint64_t size = endMarker ? UINT64_MAX : zipContext.uncompressedSize;
        for (size_t i = 0; i < 8; ++i) {
            alone[LzmaPropertiesSize + i] = static_cast<uint8_t>(size >> (8 * i));
        }
        stream_.next_in = alone;
        stream_.avail_in = sizeof alone;
        // The header gives no output, but liblzma takes input only with room for some.
        uint8_t room[1];
        stream_.next_out = room;
        stream_.avail_out = sizeof room;
        result = CodeWithinBudget(&stream_, &share_, LZMA_RUN);
        if (result == LZMA_OK && (stream_.avail_in != 0 || stream_.avail_out == 0)) {
            result = LZMA_PROG_ERROR;
        }
        return result;
    }

    BudgetShare share_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    uint8_t header_[LzmaHeaderSize] = {};
    size_t gathered_ = 0;
};

}  // namespace

ZipStatus DecodeLzma() {
    LzmaDecoder decoder;
    return DecodeThroughLibrary(decoder);
}

ZipStatus DecodeXz() {
    XzDecoder decoder;
    if (!decoder.Start()) return LibraryWithoutMemory();
    return DecodeThroughLibrary(decoder);
}
