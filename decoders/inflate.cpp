#include "decoders/inflate.h"

#include <cstdint>

#include "decoders/inflate_body.h"

namespace {

// Deflate: a 32 KiB window, length symbol 285 the single length 258, distance symbols up to 29.
// The longest match fits in the window many times over.
struct DeflateRules {
    static constexpr uint32_t WindowSize = 32768;
    static constexpr inflate_body::LengthTableOf Lengths =
        inflate_body::LengthTableWithLast({258, 0});
    static constexpr uint16_t LastDistanceSymbol = 29;
    static constexpr uint32_t MatchLengthMax = 258;
    // A literal/length code with its extra bits, a distance code with its own: 15 + 5 + 15 + 13.
    static constexpr uint32_t SymbolBitsMax = 48;
};

}  // namespace

ZipStatus Inflate() { return inflate_body::InflateWith<DeflateRules>(); }
