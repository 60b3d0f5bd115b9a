// Explode. Two general-purpose flag bits choose the variant: bit 1 an 8 KiB window with 7 low
// distance bits (else 4 KiB and 6), bit 2 a literal tree and a minimum match length of 3 (else
// literals are 8 plain bits and the minimum is 2). After the tree descriptions every step
// starts with one bit: 1 a literal, 0 a match of the low distance bits, the high distance bits
// and the length, each from its tree, the length code 63 followed by 8 more bits. There is no
// end marker: the member's size ends decoding.
#include "decoders/explode.h"

#include <cstdint>

#include "base/context.h"
#include "decoders/cursor_reader.h"
#include "decoders/explode_trees.h"
#include "decoders/fault.h"
#include "decoders/history.h"
#include "decoders/member_run.h"
#include "decoders/trees.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

constexpr uint16_t FlagBigWindow = 0x0002;
constexpr uint16_t FlagLiteralTree = 0x0004;
constexpr uint8_t LongLengthCode = 63;

// The trees of one member, taken from their slots once.
struct ExplodeTrees {
    const TreeNode* literals;
    const TreeNode* distances;
    const TreeNode* lengths;
};

// Each part of the format is written once, over a bit source (decoders/cursor_reader.h): the
// cursor, in a loop that keeps the bits of a whole step at hand, or the careful reads near the
// end of the buffered data.

// A literal: a symbol of the literal tree, or 8 plain bits.
template <bool LiteralTree, typename Source, uint32_t Size>
inline ZipStatus ExplodeLiteral(Source* in, History<Size>* h, const ExplodeTrees& trees) {
    uint16_t byte;
    const ZipStatus status =
        LiteralTree ? in->Symbol(trees.literals, false, &byte) : in->Bits(8, &byte);
    if (status != ZS_OK) return status;
    return HistoryPutByte(h, static_cast<uint8_t>(byte));
}

// A match: the low distance bits, the high distance bits from their tree, the length code
// from its tree, 8 more bits after the length code 63; *length receives its length.
template <uint8_t LowBits, bool LiteralTree, typename Source, uint32_t Size>
inline ZipStatus ExplodeMatch(Source* in, History<Size>* h, const ExplodeTrees& trees,
                              uint32_t* length) {
    constexpr uint32_t minLength = LiteralTree ? 3 : 2;
    uint16_t low;
    ZipStatus status = in->Bits(LowBits, &low);
    if (status != ZS_OK) return status;
    uint16_t high;
    status = in->Symbol(trees.distances, false, &high);
    if (status != ZS_OK) return status;
    uint16_t code;
    status = in->Symbol(trees.lengths, false, &code);
    if (status != ZS_OK) return status;
    uint16_t extra = 0;
    if (code == LongLengthCode) {
        status = in->Bits(8, &extra);
        if (status != ZS_OK) return status;
    }
    const uint32_t distance = ((static_cast<uint32_t>(high) << LowBits) | low) + 1;
    *length = code + extra + minLength;
    return HistoryCopyMatch(h, distance, *length);
}

// One step, a flag bit and the literal or match it announces, counted.
template <uint8_t LowBits, bool LiteralTree, typename Source, uint32_t Size>
inline ZipStatus ExplodeStep(Source* in, History<Size>* h, const ExplodeTrees& trees,
                             MemberCount* count) {
    uint16_t isLiteral;
    ZipStatus status = in->Bits(1, &isLiteral);
    if (status != ZS_OK) return status;
    uint32_t produced = 1;
    if (isLiteral != 0) {
        status = ExplodeLiteral<LiteralTree>(in, h, trees);
    } else {
        status = ExplodeMatch<LowBits, LiteralTree>(in, h, trees, &produced);
    }
    if (status != ZS_OK) return status;
    return MemberCountAdd(count, produced);
}

// The longest step: its flag, the low distance bits, two codes of up to 16 bits and the 8
// bits of a long length (a literal takes at most 1 + 16).
constexpr uint32_t StepBitsMax = 1 + 7 + 16 + 16 + 8;

// Steps while the cursor holds the bits of a whole step and the member wants more, with the
// cursor, the window's position and the count in locals.
template <uint32_t Size, uint8_t LowBits, bool LiteralTree>
ZipStatus CursorSteps(InputCursor* cursor, History<Size>* history, const ExplodeTrees& trees,
                      MemberCount* counted) {
    InputCursor c = *cursor;
    History<Size> h = *history;
    MemberCount count = *counted;
    CursorBits in{&c};
    ZipStatus status;
    do {
        status = ExplodeStep<LowBits, LiteralTree>(&in, &h, trees, &count);
    } while (status == ZS_OK && count.remaining > 0 &&
             (c.avail >= StepBitsMax || InputCursorRefill(&c)));
    *cursor = c;
    *history = h;
    *counted = count;
    return status;
}

// Steps through the cursor where the buffered data allow, one by one through the careful
// reads near their end.
template <uint32_t Size, uint8_t LowBits, bool LiteralTree>
ZipStatus ExplodeSymbols(History<Size>* h) {
    ZipStatus status = MakeExplodeTrees(LiteralTree);
    const ExplodeTrees trees{ExplodeSlot(ExplodeTree::Literals),
                             ExplodeSlot(ExplodeTree::Distances),
                             ExplodeSlot(ExplodeTree::Lengths)};
    MemberCount count = MemberCountStart();
    CursorReader r{};
    CursorReaderStart(&r, PastEnd::BadAtOnce);
    CarefulBits careful{&r};
    while (status == ZS_OK && count.remaining > 0) {
        if (CursorReaderHolds(&r, StepBitsMax)) {
            status = CursorSteps<Size, LowBits, LiteralTree>(&r.cursor, h, trees, &count);
        } else {
            status = ExplodeStep<LowBits, LiteralTree>(&careful, h, trees, &count);
        }
    }
    CursorReaderStop(&r);
    FreeExplodeTrees();
    return status;
}

// The window and the trees live for the whole member; every way out releases them and makes
// the final report, whose stop request overrides any other outcome.
template <uint32_t Size, uint8_t LowBits, bool LiteralTree>
ZipStatus ExplodeWith() {
    History<Size> h{};
    ZipStatus status = ZS_NO_MEMORY;
    if (HistoryAlloc(&h)) {
        HistoryStart(&h);
        status = MemberRun([&h] { return ExplodeSymbols<Size, LowBits, LiteralTree>(&h); });
    }
    HistoryFree(&h);
    return MemberFinalReport(status);
}

}  // namespace

ZipStatus Explode() {
    const bool literalTree = (zipContext.flags & FlagLiteralTree) != 0;
    if ((zipContext.flags & FlagBigWindow) != 0) {
        return literalTree ? ExplodeWith<8192, 7, true>() : ExplodeWith<8192, 7, false>();
    }
    return literalTree ? ExplodeWith<4096, 6, true>() : ExplodeWith<4096, 6, false>();
}
