/*
 * Builds the table of legacy compression variants that parameterizes tests, and turns an entry
 * into an archive member. Methods pairs each ZIP method number and its flags with a closure over
 * the matching test encoder; Encoded later runs that closure on the content and copies the number
 * and flags into the member.
 */
#include "legacy_methods.h"

#include "implode_encoder.h"
#include "reduce_encoder.h"
#include "shrink_encoder.h"

namespace zipex_test {

void PrintTo(const LegacyMethod& m, std::ostream* out) { *out << m.title; }

std::vector<LegacyMethod> Methods() {
    // The closure captures by value because it outlives this call. The longest match is 3 + 63 +
    // 255 = 321 bytes with a literal tree, and 2 + 63 + 255 = 320 without.
    auto imploded = [](const char* title, bool bigWindow, bool literalTree) {
        return LegacyMethod{title, 6, implodeFlags(bigWindow, literalTree),
                            [=](const std::vector<uint8_t>& data) {
                                return implode(data, bigWindow, literalTree);
                            },
                            literalTree ? 321 : 320};
    };
    // Factors 1 to 4 become methods 2 to 5. A higher factor leaves fewer length bits: factor 1
    // gives 127 + 255 + 3 = 385 bytes at most, factor 4 gives 15 + 255 + 3 = 273.
    auto reduced = [](const char* title, unsigned factor) {
        return LegacyMethod{title, static_cast<uint16_t>(factor + 1), 0,
                            [=](const std::vector<uint8_t>& data) { return reduce(data, factor); },
                            static_cast<int32_t>((1u << (8 - factor)) - 1 + 255 + 3)};
    };
    return {
        {"shrunk", 1, 0, [](const std::vector<uint8_t>& data) { return shrink(data); }, 7936},
        reduced("reduced, factor 1", 1),
        reduced("reduced, factor 2", 2),
        reduced("reduced, factor 3", 3),
        reduced("reduced, factor 4", 4),
        imploded("imploded 4 KiB, two trees", false, false),
        imploded("imploded 8 KiB, two trees", true, false),
        imploded("imploded 4 KiB, literal tree", false, true),
        imploded("imploded 8 KiB, literal tree", true, true),
    };
}

// Keeps the plain content in data beside the encoder's output in rawCompressed, so a test can cut
// the compressed bytes alone.
MemberSpec Encoded(const LegacyMethod& m, const std::string& name,
                   const std::vector<uint8_t>& data) {
    MemberSpec member;
    member.name = name;
    member.data = data;
    member.method = m.method;
    member.flags = m.flags;
    member.rawCompressed = m.encode(data);
    return member;
}

}  // namespace zipex_test
