// Unreduce, in two stages. The member's data open with a follower set for each byte value,
// 255 down to 0: a 6-bit count and that many bytes. Each intermediate byte is then either 8
// plain bits or, where the previous intermediate byte has followers, a 0 bit and an index
// into its set (a 1 bit still announces 8 plain bits). The intermediate bytes expand into the
// output: DLE (144) followed by 0 is DLE itself; DLE followed by V starts a copy whose length
// is in V's low bits (with one more byte when they are all ones) and whose distance is in
// V's high bits and the next byte. There is no end marker: the member's size ends decoding.
#include "decoders/unreduce.h"

#include "base/alloc.h"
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

struct ReduceState {
    FollowerSet* sets;  // 256 of them
    History<WindowSize> history;
    uint32_t factor;
    uint32_t lengthMask;  // the low bits of V that hold the length
    Expansion state;
    uint8_t last;  // the previous intermediate byte
    uint8_t saved;  // V
    uint32_t length;
    MemberCount count;
};

// Reads n bits, n at most 8; bits past the member's data mean the data ran out before the
// member's size was reached.
ZipStatus ReadBits(uint8_t n, uint8_t* value) {
    uint16_t bits = 0;
    const ZipStatus status = InputGetBits(&bits, n);
    if (status != ZS_OK) return status;
    *value = static_cast<uint8_t>(bits);
    return InputPastEnd() ? ZS_BAD_DATA : ZS_OK;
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
        if (set.count > MaxFollowers) return ZS_BAD_DATA;
        set.indexWidth = IndexWidth(set.count);
        for (uint32_t i = 0; i < set.count; ++i) {
            status = ReadBits(8, &set.bytes[i]);
            if (status != ZS_OK) return status;
        }
    }
    return ZS_OK;
}

// The probabilistic stage: the next intermediate byte. An index beyond its set is invalid.
ZipStatus NextIntermediate(ReduceState* s, uint8_t* c) {
    const FollowerSet& set = s->sets[s->last];
    ZipStatus status = ZS_OK;
    uint8_t plain = 1;
    if (set.count != 0) status = ReadBits(1, &plain);
    if (status != ZS_OK) return status;
    if (plain != 0) {
        status = ReadBits(8, c);
    } else {
        uint8_t index = 0;
        status = ReadBits(set.indexWidth, &index);
        if (status == ZS_OK && index >= set.count) status = ZS_BAD_DATA;
        if (status == ZS_OK) *c = set.bytes[index];
    }
    if (status == ZS_OK) s->last = *c;
    return status;
}

// The copy DLE V [c2] c introduces: length count + 3 bytes from distance back, one at a time
// where the distance is shorter than the length.
ZipStatus Copy(ReduceState* s, uint8_t c, uint32_t* produced) {
    const uint32_t distance = ((static_cast<uint32_t>(s->saved) >> (8 - s->factor)) << 8) + c + 1;
    const uint32_t length = s->length + MinCopy;
    *produced = length;
    return HistoryCopyMatch(&s->history, distance, length);
}

// The expansion stage for one intermediate byte; *produced receives the bytes it made.
ZipStatus Expand(ReduceState* s, uint8_t c, uint32_t* produced) {
    *produced = 0;
    switch (s->state) {
        case Expansion::Literal:
            if (c == Dle) {
                s->state = Expansion::AfterDle;
                return ZS_OK;
            }
            *produced = 1;
            return HistoryPutByte(&s->history, c);
        case Expansion::AfterDle:
            if (c == 0) {
                s->state = Expansion::Literal;
                *produced = 1;
                return HistoryPutByte(&s->history, Dle);
            }
            s->saved = c;
            s->length = c & s->lengthMask;
            s->state = s->length == s->lengthMask ? Expansion::LongLength : Expansion::Distance;
            return ZS_OK;
        case Expansion::LongLength:
            s->length += c;
            s->state = Expansion::Distance;
            return ZS_OK;
        case Expansion::Distance:
            s->state = Expansion::Literal;
            return Copy(s, c, produced);
    }
    return ZS_BAD_DATA;
}

ZipStatus UnreduceBytes(ReduceState* s) {
    ZipStatus status = ReadFollowerSets(s->sets);
    s->count = MemberCountStart();
    while (status == ZS_OK && s->count.remaining > 0) {
        uint8_t c = 0;
        status = NextIntermediate(s, &c);
        uint32_t produced = 0;
        if (status == ZS_OK) status = Expand(s, c, &produced);
        if (status == ZS_OK && produced != 0) status = MemberCountAdd(&s->count, produced);
    }
    return status;
}

}  // namespace

// The sets and the window live for the whole member; every way out releases them and makes
// the final report, whose stop request overrides any other outcome.
ZipStatus Unreduce(uint32_t factor) {
    ReduceState s{};
    s.factor = factor;
    s.lengthMask = (1u << (8 - factor)) - 1;
    s.state = Expansion::Literal;
    s.sets = static_cast<FollowerSet*>(MemAlloc(256 * sizeof(FollowerSet)));
    ZipStatus status = ZS_NO_MEMORY;
    if (s.sets != nullptr && HistoryAlloc(&s.history)) {
        HistoryStart(&s.history);
        status = MemberRun([&s] { return UnreduceBytes(&s); });
    }
    HistoryFree(&s.history);
    MemFree(s.sets);
    return MemberFinalReport(status);
}
