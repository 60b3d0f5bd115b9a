// Unreduce, in two stages. The member's data open with a follower set for each byte value,
// 255 down to 0: a 6-bit count and that many bytes. Each intermediate byte is then either 8
// plain bits or, where the previous intermediate byte has followers, a 0 bit and an index
// into its set (a 1 bit still announces 8 plain bits). The intermediate bytes expand into the
// output: DLE (144) followed by 0 is DLE itself; DLE followed by V starts a copy whose length
// is in V's low bits (with one more byte when they are all ones) and whose distance is in
// V's high bits and the next byte. There is no end marker: the member's size ends decoding.
#include "decoders/unreduce.h"

#include "base/alloc.h"
#include "decoders/cursor_reader.h"
#include "decoders/fault.h"
#include "decoders/history.h"
#include "decoders/member_run.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

constexpr uint8_t Dle = 144;
constexpr uint32_t MaxFollowers = 32;
// The longest distance, that of factor 4, for every factor.
constexpr uint32_t WindowSize = 4096;
// Every copy is at least this long.
constexpr uint32_t MinCopy = 3;

struct FollowerSet {
    uint8_t count;
    uint8_t indexWidth;  // bits of an index into the set
    uint8_t bytes[MaxFollowers];
};

enum class Expansion { Literal, AfterDle, LongLength, Distance };

// Where the expansion stands between intermediate bytes.
struct Expander {
    uint32_t factor;
    uint32_t lengthMask;  // the low bits of V that hold the length
    Expansion state;
    uint8_t saved;  // V
    uint32_t length;
};

// What a step changes: kept in locals by the cursor loop.
struct ReduceRun {
    History<WindowSize> history;
    Expander expander;
    uint8_t last;  // the previous intermediate byte
    MemberCount count;
};

struct ReduceState {
    FollowerSet* sets;  // 256 of them
    ReduceRun run;
    CursorReader reader;  // for the intermediate bytes, after the follower sets
};

// Reads n bits, n at most 8; bits past the member's data mean the data ran out before the
// member's size was reached.
ZipStatus ReadBits(uint8_t n, uint8_t* value) {
    uint16_t bits = 0;
    const ZipStatus status = InputGetBits(&bits, n);
    if (status != ZS_OK) return status;
    *value = static_cast<uint8_t>(bits);
    return InputPastEnd() ? DecoderBadData(DecoderFault::DataEndTooSoon) : ZS_OK;
}

// The bits that pick one of n bytes: the width of n - 1, and one bit for a set of one byte,
// the reading the reducing compressors' archives need.
uint8_t IndexWidth(uint32_t n) {
    uint8_t width = 1;
    while ((1u << width) < n) ++width;
    return width;
}

// The sets open the data, for 255 down to 0. A count above 32 is not in the format.
ZipStatus ReadFollowerSets(FollowerSet* sets) {
    for (int value = 255; value >= 0; --value) {
        FollowerSet& set = sets[value];
        ZipStatus status = ReadBits(6, &set.count);
        if (status != ZS_OK) return status;
        if (set.count > MaxFollowers) return DecoderBadData(DecoderFault::FollowerCount);
        set.indexWidth = IndexWidth(set.count);
        for (uint32_t i = 0; i < set.count; ++i) {
            status = ReadBits(8, &set.bytes[i]);
            if (status != ZS_OK) return status;
        }
    }
    return ZS_OK;
}

// The probabilistic stage: the next intermediate byte after last. An index beyond its set is
// invalid.
template <typename Source>
inline ZipStatus NextIntermediate(Source* in, const FollowerSet* sets, uint8_t* last) {
    const FollowerSet& set = sets[*last];
    uint16_t plain = 1;
    if (set.count != 0) {
        const ZipStatus status = in->Bits(1, &plain);
        if (status != ZS_OK) return status;
    }
    uint16_t bits;
    if (plain != 0) {
        const ZipStatus status = in->Bits(8, &bits);
        if (status != ZS_OK) return status;
        *last = static_cast<uint8_t>(bits);
        return ZS_OK;
    }
    const ZipStatus status = in->Bits(set.indexWidth, &bits);
    if (status != ZS_OK) return status;
    if (bits >= set.count) return DecoderBadData(DecoderFault::FollowerIndex);
    *last = set.bytes[bits];
    return ZS_OK;
}

// The copy DLE V [c2] c introduces: length count + 3 bytes from distance back, one at a time
// where the distance is shorter than the length.
inline ZipStatus Copy(const Expander& e, History<WindowSize>* h, uint8_t c, uint32_t* produced) {
    const uint32_t distance = ((static_cast<uint32_t>(e.saved) >> (8 - e.factor)) << 8) + c + 1;
    const uint32_t length = e.length + MinCopy;
    *produced = length;
    return HistoryCopyMatch(h, distance, length);
}

// The expansion stage for one intermediate byte; *produced receives the bytes it made.
inline ZipStatus Expand(Expander* e, History<WindowSize>* h, uint8_t c, uint32_t* produced) {
    *produced = 0;
    switch (e->state) {
        case Expansion::Literal:
            if (c == Dle) {
                e->state = Expansion::AfterDle;
                return ZS_OK;
            }
            *produced = 1;
            return HistoryPutByte(h, c);
        case Expansion::AfterDle:
            if (c == 0) {
                e->state = Expansion::Literal;
                *produced = 1;
                return HistoryPutByte(h, Dle);
            }
            e->saved = c;
            e->length = c & e->lengthMask;
            e->state = e->length == e->lengthMask ? Expansion::LongLength : Expansion::Distance;
            return ZS_OK;
        case Expansion::LongLength:
            e->length += c;
            e->state = Expansion::Distance;
            return ZS_OK;
        case Expansion::Distance:
            e->state = Expansion::Literal;
            return Copy(*e, h, c, produced);
    }
    return ZS_BAD_DATA;
}

// One intermediate byte, expanded and counted.
template <typename Source>
inline ZipStatus ReduceStep(Source* in, const FollowerSet* sets, ReduceRun* run) {
    ZipStatus status = NextIntermediate(in, sets, &run->last);
    if (status != ZS_OK) return status;
    uint32_t produced = 0;
    status = Expand(&run->expander, &run->history, run->last, &produced);
    if (status != ZS_OK || produced == 0) return status;
    return MemberCountAdd(&run->count, produced);
}

// The bits of the longest intermediate byte: a flag and 8 plain bits.
constexpr uint32_t IntermediateBitsMax = 9;

// Intermediate bytes while the cursor holds the bits of one and the member wants more, with
// the cursor and the run in locals.
ZipStatus CursorBytes(const FollowerSet* sets, InputCursor* cursor, ReduceRun* state) {
    InputCursor c = *cursor;
    ReduceRun run = *state;
    CursorBits in{&c};
    ZipStatus status;
    do {
        status = ReduceStep(&in, sets, &run);
    } while (status == ZS_OK && run.count.remaining > 0 &&
             (c.avail >= IntermediateBitsMax || InputCursorRefill(&c)));
    *cursor = c;
    *state = run;
    return status;
}

// Intermediate bytes through the cursor where the buffered data allow, one by one through the
// careful reads near their end.
ZipStatus UnreduceBytes(ReduceState* s) {
    ZipStatus status = ReadFollowerSets(s->sets);
    s->run.count = MemberCountStart();
    CursorReaderStart(&s->reader, PastEnd::BadAtOnce);
    CarefulBits careful{&s->reader};
    while (status == ZS_OK && s->run.count.remaining > 0) {
        if (CursorReaderHolds(&s->reader, IntermediateBitsMax)) {
            status = CursorBytes(s->sets, &s->reader.cursor, &s->run);
        } else {
            status = ReduceStep(&careful, s->sets, &s->run);
        }
    }
    CursorReaderStop(&s->reader);
    return status;
}

}  // namespace

// The sets and the window live for the whole member; every way out releases them and makes
// the final report, whose stop request overrides any other outcome.
ZipStatus Unreduce(uint32_t factor) {
    ReduceState s{};
    s.run.expander.factor = factor;
    s.run.expander.lengthMask = (1u << (8 - factor)) - 1;
    s.run.expander.state = Expansion::Literal;
    s.sets = static_cast<FollowerSet*>(MemAlloc(256 * sizeof(FollowerSet)));
    ZipStatus status = ZS_NO_MEMORY;
    if (s.sets != nullptr && HistoryAlloc(&s.run.history)) {
        HistoryStart(&s.run.history);
        status = MemberRun([&s] { return UnreduceBytes(&s); });
    }
    HistoryFree(&s.run.history);
    MemFree(s.sets);
    return MemberFinalReport(status);
}
