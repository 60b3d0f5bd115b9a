// What a decoder test's host sees, and how a member's data sit in its archive file: shared by
// the tests of the decoders.
#ifndef ZIPEX_TESTS_DECODERS_DECODER_HOST_H
#define ZIPEX_TESTS_DECODERS_DECODER_HOST_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zipex_test {

using Call = std::pair<int32_t, int32_t>;

// Every (value1, value2) the host received, in order. The call numbered stopAt (from 0) is
// answered with 0xFFFF, and with stopFinal so is the final report (value 0).
struct HostRecord {
    std::vector<Call> calls;
    int stopAt = -1;
    bool stopFinal = false;
};

inline HostRecord& hostRecord() {
    static HostRecord record;
    return record;
}

inline uint32_t recordCall(uint32_t, int32_t value1, int32_t value2) {
    HostRecord& r = hostRecord();
    r.calls.emplace_back(value1, value2);
    const bool stop = static_cast<int>(r.calls.size()) - 1 == r.stopAt || (r.stopFinal && value1 == 0);
    return stop ? 0xFFFF : 0;
}

// A local header's worth of bytes before the member, the next record's signature after it, so
// that a read outside the member's data would change what comes out.
constexpr size_t kPrefix = 30;
inline const std::vector<uint8_t> kNextRecord = {0x50, 0x4B, 0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE};

}  // namespace zipex_test

#endif
