// Contents for the round trips of the legacy methods' tests: empty, one byte, a long run,
// text, binary records, pseudo-random bytes, more than 64 KiB, and a large alphabet that fills
// an LZW dictionary over and over. Each is made afresh from a fixed seed.
#ifndef ZIPEX_TESTS_SUPPORT_SAMPLE_CONTENTS_H
#define ZIPEX_TESTS_SUPPORT_SAMPLE_CONTENTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace zipex_test {

struct SampleContent {
    std::string name;
    std::vector<uint8_t> data;
};

const std::vector<SampleContent>& sampleContents();
// The data of the content of that name; std::out_of_range when there is none.
const std::vector<uint8_t>& sampleContent(const std::string& name);

}  // namespace zipex_test

#endif
