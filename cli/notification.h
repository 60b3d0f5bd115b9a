// The library's notifications as the tool's callbacks read them: an event or a progress value,
// and the answer that stops the run.
#ifndef ZIPEX_CLI_NOTIFICATION_H
#define ZIPEX_CLI_NOTIFICATION_H

#include <cstdint>

#include "api/zipex.h"

// A callback's answer that stops the run: the library deletes the member it was writing and
// closes the archive.
constexpr uint16_t StopRun = 0xFFFF;

// Events come with value2 = -1; anything else is a progress value: value1 the bytes still
// to come and value2 the member's size, both unsigned 32-bit on the wire.
inline bool IsEvent(int32_t value1, int32_t value2) {
    return value2 == -1 && value1 >= ZN_SKIPPED && value1 <= ZN_MEMBER_DONE;
}

#endif
