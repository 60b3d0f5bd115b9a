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
template <uint32_t Size>
ZipStatus Literal(CursorReader* r, History<Size>* h, bool literalTree) {
    uint8_t byte = 0;
    ZipStatus status = ZS_OK;
    if (literalTree) {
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

template <uint32_t Size, uint8_t LowBits>
ZipStatus ExplodeSymbols(History<Size>* h, bool literalTree) {
    const uint32_t minLength = literalTree ? 3 : 2;
    ZipStatus status = MakeExplodeTrees(literalTree);
    MemberCount count = MemberCountStart();
    CursorReader r{};
    CursorReaderStart(&r);
    while (status == ZS_OK && count.remaining > 0) {
        uint16_t isLiteral = 0;
        status = CursorReaderBits(&r, 1, &isLiteral);
        if (status != ZS_OK) break;
        uint32_t produced = 1;
        status = isLiteral != 0 ? Literal(&r, h, literalTree)
                                : Match<Size, LowBits>(&r, h, minLength, &produced);
        if (status == ZS_OK) status = MemberCountAdd(&count, produced);
    }
    CursorReaderStop(&r);
    FreeExplodeTrees();
    return status;
}

// The window and the trees live for the whole member; every way out releases them and makes
// the final report, whose stop request overrides any other outcome.
template <uint32_t Size, uint8_t LowBits>
ZipStatus ExplodeWith(bool literalTree) {
    History<Size> h{};
    ZipStatus status = ZS_NO_MEMORY;
    if (HistoryAlloc(&h)) {
        HistoryStart(&h);
        status = MemberRun([&h, literalTree] {
            return ExplodeSymbols<Size, LowBits>(&h, literalTree);
        });
    }
    HistoryFree(&h);
    return MemberFinalReport(status);
}

}  // namespace

ZipStatus Explode() {
    const bool literalTree = (zipContext.flags & FlagLiteralTree) != 0;
    if ((zipContext.flags & FlagBigWindow) != 0) return ExplodeWith<8192, 7>(literalTree);
    return ExplodeWith<4096, 6>(literalTree);
}
