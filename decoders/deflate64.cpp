#include <cstdint>

#include "decoders/inflate.h"
#include "decoders/inflate_body.h"

namespace {

// Deflate64 ("enhanced deflating"): a 64 KiB window, length symbol 285 a base of 3 with 16
// extra bits (lengths 3 to 65538, longer than the window), distance symbols 30 and 31 (bases
// 32769 and 49153, 14 extra bits) reaching back to 65536. Its codes and blocks are deflate's.
// In a file of its own, so that only a program that installs it (the tool) links it.
struct Deflate64Rules {
    static constexpr uint32_t WindowSize = 65536;
    static constexpr inflate_body::LengthTableOf Lengths =
        inflate_body::LengthTableWithLast({3, 16});
    static constexpr uint16_t LastDistanceSymbol = 31;
    static constexpr uint32_t MatchLengthMax = 3 + 65535;
    // 15 + 16 + 15 + 14: more than a cursor's top-up guarantees, so a match takes a second
    // top-up between its length and its distance (see InflateCursorPath::BeforeDistance).
    static constexpr uint32_t SymbolBitsMax = 60;
};

}  // namespace

ZipStatus InflateDeflate64() { return inflate_body::InflateWith<Deflate64Rules>(); }
