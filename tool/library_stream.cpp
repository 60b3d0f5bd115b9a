#include "tool/library_stream.h"

#include "decoders/member_run.h"
#include "tool/faults.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

// The chunks between the input buffer, the library and the output window.
constexpr uint32_t InputChunk = 16384;
constexpr uint32_t OutputChunk = 32768;

// The member's compressed bytes still in the archive, fed chunk by chunk.
struct Feed {
    uint64_t left;  // not yet read from the archive
    uint32_t held;  // read into the chunk
    uint32_t taken;  // of those, taken by the library
    uint8_t chunk[InputChunk];
};

ZipStatus FeedRefill(Feed* feed) {
    const uint32_t n = feed->left < InputChunk ? static_cast<uint32_t>(feed->left) : InputChunk;
    const ZipStatus status = InputReadBytes(feed->chunk, static_cast<int32_t>(n));
    if (status != ZS_OK) return status;
    feed->left -= n;
    feed->held = n;
    feed->taken = 0;
    return ZS_OK;
}

// The feed and the output chunk live in the caller's frame, one member's at a time.
ZipStatus StreamMember(LibraryDecoder& decoder, Feed& feed, uint8_t (&out)[OutputChunk]) {
    ZipStatus status = MemberInputSize(&feed.left);
    if (status != ZS_OK) return status;
    feed.held = feed.taken = 0;
    MemberCount count = MemberCountStart();
    for (;;) {
        if (feed.taken == feed.held && feed.left > 0) {
            status = FeedRefill(&feed);
            if (status != ZS_OK) return status;
        }
        const bool ended = feed.left == 0;
        const uint32_t at = feed.taken;
        const LibraryStep step = decoder.Step(feed.chunk + at, feed.held - at, ended, out,
                                              OutputChunk);
        feed.taken += static_cast<uint32_t>(step.consumed);
        if (step.produced > 0) {
            const uint32_t produced = static_cast<uint32_t>(step.produced);
            status = OutputPutBytes(out, produced);
            if (status != ZS_OK) return status;
            status = MemberCountAdd(&count, produced);
            if (status != ZS_OK) return status;
        }
        if (step.state == LibraryState::Bad) return DecoderBadData(step.fault);
        if (step.state == LibraryState::Ended) {
            return count.remaining > 0 ? DecoderBadData(DecoderFault::EndsShortOfSize) : ZS_OK;
        }
        if (step.consumed == 0 && step.produced == 0) {
            // With all the data given, a library that moves no further needs bytes the member
            // does not have; with data still at hand, one that takes none of it is stuck on it.
            const bool allGiven = ended && feed.taken == feed.held;
            return DecoderBadData(allGiven ? DecoderFault::DataEndTooSoon : ToolFaultLibraryRefused);
        }
    }
}

}  // namespace

ZipStatus DecodeThroughLibrary(LibraryDecoder& decoder) {
    Feed feed;
    uint8_t out[OutputChunk];
    return MemberFinalReport(
        MemberRun([&decoder, &feed, &out] { return StreamMember(decoder, feed, out); }));
}

ZipStatus LibraryWithoutMemory() { return MemberFinalReport(ZS_NO_MEMORY); }
