// Notifications and progress: how the engine's events reach the host, and the countdown that
// paces the decoders' progress reports.
#ifndef ZIPEX_BASE_PROGRESS_H
#define ZIPEX_BASE_PROGRESS_H

#include <cstdint>

// Longest countdown between two progress reports.
constexpr int32_t ProgressInterval = 32767;
// Returned instead of a countdown when the host asked to stop.
constexpr int32_t ProgressStop = -1;

// The first countdown of a decoder's member. It does not call the host, so that a member
// without a decoder, whose events need no countdown, does without it.
[[nodiscard]] int32_t ProgressStart();
// A progress value: the member's bytes still to come (0 at the end of its data). A value below
// 0 (a last match that overshoots) is reported as 0. Returns the next countdown or ProgressStop.
int32_t ProgressReport(int64_t remaining);
// The member events, reported as value1 with value2 = -1. The public header gives the host the
// same values under the same guard, so that either may come first in a file.
#ifndef ZIPEX_MEMBER_EVENTS
#define ZIPEX_MEMBER_EVENTS
enum {
    ZN_MEMBER_DONE = -1,
    ZN_BAD_DATA = -2,
    ZN_BAD_PASSWORD = -3,
    ZN_SKIPPED = -4
};
#endif

// A member event of the loop (ZN_MEMBER_DONE to ZN_SKIPPED). Returns a countdown or ProgressStop.
int32_t ProgressEvent(int32_t event);

#endif
