// Notifications and progress: how the engine's events reach the host, and the countdown that
// paces the decoders' progress reports.
#ifndef ZIPEX_BASE_PROGRESS_H
#define ZIPEX_BASE_PROGRESS_H

#include <cstdint>

#include "base/context.h"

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
// A member event of the loop. Returns a countdown or ProgressStop.
int32_t ProgressEvent(MemberEvent event);
// How many times the host's callback has been called since the program started: a host may
// change anything from its callback, so what the engine found out before a call may no longer
// hold after it.
uint32_t ProgressHostCalls();

#endif
