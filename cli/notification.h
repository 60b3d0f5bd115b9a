// The tool's notices as the cli's callbacks read them: an event or a progress value, and the
// answer that stops the run.
#ifndef ZIPEX_CLI_NOTIFICATION_H
#define ZIPEX_CLI_NOTIFICATION_H

#include <cstdint>

#include "api/zipex.h"
#include "tool/query.h"

// A callback's answer that stops the run: the library deletes the member it was writing and
// closes the archive.
constexpr uint16_t StopRun = 0xFFFF;

// A member event; anything else is a progress value, with the bytes still to come and the
// member's size in full.
inline bool IsEvent(const ToolNotice& notice) {
    return notice.event >= ZN_SKIPPED && notice.event <= ZN_MEMBER_DONE;
}

#endif
