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

// A literal: a symbol of the literal tree, or 8 plain bits.
template <uint32_t Size, bool LiteralTree>
ZipStatus Literal(CursorReader* r, History<Size>* h) {
    uint8_t byte = 0;
    ZipStatus status = ZS_OK;
    if (LiteralTree) {
        status = CursorReaderExplodeSymbol(r, ExplodeSlot(ExplodeTree::Literals), &byte);
    } else {
        uint16_t bits = 0;
        status = CursorReaderBits(r, 8, &bits);
        byte = static_cast<uint8_t>(bits);
    }
    if (status != ZS_OK) return status;
    return HistoryPutByte(h, byte);
}

// A match: low distance bits, high distance bits, length; *length receives its length.
template <uint32_t Size, uint8_t LowBits>
ZipStatus Match(CursorReader* r, History<Size>* h, uint32_t minLength, uint32_t* length) {
    uint16_t low = 0;
    ZipStatus status = CursorReaderBits(r, LowBits, &low);
    uint8_t high = 0;
    if (status == ZS_OK) {
        status = CursorReaderExplodeSymbol(r, ExplodeSlot(ExplodeTree::Distances), &high);
    }
    uint8_t code = 0;
    if (status == ZS_OK) {
        status = CursorReaderExplodeSymbol(r, ExplodeSlot(ExplodeTree::Lengths), &code);
    }
    uint16_t extra = 0;
    if (status == ZS_OK && code == LongLengthCode) status = CursorReaderBits(r, 8, &extra);
    if (status != ZS_OK) return status;
    const uint32_t distance = ((static_cast<uint32_t>(high) << LowBits) | low) + 1;
    *length = code + extra + minLength;
    return HistoryCopyMatch(h, distance, *length);
}

// One step read by the reads that may reach the end of the buffered data.
template <uint32_t Size, uint8_t LowBits, bool LiteralTree>
ZipStatus CarefulStep(CursorReader* r, History<Size>* h, uint32_t* produced) {
    constexpr uint32_t minLength = LiteralTree ? 3 : 2;
    uint16_t isLiteral = 0;
    const ZipStatus status = CursorReaderBits(r, 1, &isLiteral);
    if (status != ZS_OK) return status;
    if (isLiteral != 0) return Literal<Size, LiteralTree>(r, h);
    return Match<Size, LowBits>(r, h, minLength, produced);
}

// The trees of one member, taken from their slots once.
struct ExplodeTrees {
    const TreeNode* literals;
    const TreeNode* distances;
    const TreeNode* lengths;
};

// The longest step: its flag, the low distance bits, two codes of up to 16 bits and the 8
// bits of a long length (a literal takes at most 1 + 16).
constexpr uint32_t StepBitsMax = 1 + 7 + 16 + 16 + 8;

inline uint32_t TakeBits(InputCursor* cursor, uint32_t n) {
    const uint32_t value = static_cast<uint32_t>(cursor->bits) & ((1u << n) - 1);
    cursor->bits >>= n;
    cursor->avail -= n;
    return value;
}

// A symbol of a tree, walked one bit per node through the cursor's bits: a 0 bit takes the
// first child, a 1 bit the second. Every explode tree is complete and no code is shorter than
// one bit, so the root's children both exist; the loop is unrolled by two to halve its jumps.
inline ZipStatus TakeSymbol(InputCursor* cursor, const TreeNode* tree, uint32_t* symbol) {
    uint64_t bits = cursor->bits;
    size_t ref = TreeChildRef(tree, 0, static_cast<size_t>(bits & 1u));
    while (!TreeRefIsLeaf(static_cast<uint32_t>(ref))) {
        ref = TreeChildRef(tree, ref, static_cast<size_t>((bits >> 1) & 1u));
        if (TreeRefIsLeaf(static_cast<uint32_t>(ref))) break;
        bits >>= 2;
        ref = TreeChildRef(tree, ref, static_cast<size_t>(bits & 1u));
    }
    const uint32_t used = TreeRefLength(static_cast<uint32_t>(ref));
    cursor->bits >>= used;
    cursor->avail -= used;
    if (TreeRefIsMissing(static_cast<uint32_t>(ref))) {
        return DecoderBadData(DecoderFault::MissingCode);
    }
    *symbol = static_cast<uint8_t>(TreeRefSymbol(static_cast<uint32_t>(ref)));
    return ZS_OK;
}

// One step whose bits the cursor is known to hold.
template <uint32_t Size, uint8_t LowBits, bool LiteralTree>
inline ZipStatus FastStep(InputCursor* cursor, History<Size>* h, const ExplodeTrees& trees,
                          uint32_t* produced) {
    constexpr uint32_t minLength = LiteralTree ? 3 : 2;
    ZipStatus status = ZS_OK;
    if (TakeBits(cursor, 1) != 0) {
        uint32_t byte;
        if (LiteralTree) {
            status = TakeSymbol(cursor, trees.literals, &byte);
            if (status != ZS_OK) return status;
        } else {
            byte = TakeBits(cursor, 8);
        }
        return HistoryPutByte(h, static_cast<uint8_t>(byte));
    }
    const uint32_t low = TakeBits(cursor, LowBits);
    uint32_t high = 0;
    uint32_t code = 0;
    status = TakeSymbol(cursor, trees.distances, &high);
    if (status == ZS_OK) status = TakeSymbol(cursor, trees.lengths, &code);
    if (status != ZS_OK) return status;
    const uint32_t extra = code == LongLengthCode ? TakeBits(cursor, 8) : 0;
    const uint32_t distance = ((high << LowBits) | low) + 1;
    *produced = code + extra + minLength;
    return HistoryCopyMatch(h, distance, *produced);
}

// Steps while the cursor holds the bits of a whole step and the member wants more, with the
// cursor, the window's position and the count in locals.
template <uint32_t Size, uint8_t LowBits, bool LiteralTree>
ZipStatus FastSteps(InputCursor* cursor, History<Size>* history, const ExplodeTrees& trees,
                    MemberCount* counted) {
    InputCursor c = *cursor;
    History<Size> h = *history;
    MemberCount count = *counted;
    ZipStatus status;
    do {
        uint32_t produced = 1;
        status = FastStep<Size, LowBits, LiteralTree>(&c, &h, trees, &produced);
        if (status == ZS_OK) status = MemberCountAdd(&count, produced);
    } while (status == ZS_OK && count.remaining > 0 &&
             (c.avail >= StepBitsMax || InputCursorRefill(&c)));
    *cursor = c;
    *history = h;
    *counted = count;
    return status;
}

template <uint32_t Size, uint8_t LowBits, bool LiteralTree>
ZipStatus ExplodeSymbols(History<Size>* h) {
    ZipStatus status = MakeExplodeTrees(LiteralTree);
    const ExplodeTrees trees{ExplodeSlot(ExplodeTree::Literals),
                             ExplodeSlot(ExplodeTree::Distances),
                             ExplodeSlot(ExplodeTree::Lengths)};
    MemberCount count = MemberCountStart();
    CursorReader r{};
    CursorReaderStart(&r);
    while (status == ZS_OK && count.remaining > 0) {
        if (CursorReaderHolds(&r, StepBitsMax)) {
            status = FastSteps<Size, LowBits, LiteralTree>(&r.cursor, h, trees, &count);
            continue;
        }
        uint32_t produced = 1;
        status = CarefulStep<Size, LowBits, LiteralTree>(&r, h, &produced);
        if (status == ZS_OK) status = MemberCountAdd(&count, produced);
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
