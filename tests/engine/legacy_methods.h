// The legacy methods as the engine's tests use them: every method and variant with the test
// encoder that writes it, and the member of an archive it gives.
#ifndef ZIPEX_TESTS_ENGINE_LEGACY_METHODS_H
#define ZIPEX_TESTS_ENGINE_LEGACY_METHODS_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace zipex_test {

struct LegacyMethod {
    const char* title;
    uint16_t method;
    uint16_t flags;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> encode;
    int32_t longestStep;  // the most bytes one code or match produces
};

void PrintTo(const LegacyMethod& m, std::ostream* out);

// Shrunk, reduced with each factor, imploded in each of the four variants.
std::vector<LegacyMethod> Methods();

// data, compressed by the method's encoder, as the member name.
MemberSpec Encoded(const LegacyMethod& m, const std::string& name,
                   const std::vector<uint8_t>& data);

}  // namespace zipex_test

#endif
