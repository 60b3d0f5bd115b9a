#include "base/progress.h"

#include "base/context.h"
#include "base/records.h"

namespace {
// Progress values are unsigned byte counts; the top four 32-bit values are the member events,
// so a count that would reach them is reported as the largest count below them.
constexpr int64_t LargestProgressValue = 0xFFFFFFFBLL;

uint32_t hostCalls = 0;
int64_t lastRemaining = 0;

// Consults the host once; -1 exactly when its callback answered 0xFFFF.
int32_t Notify(int32_t value1, int32_t value2) {
    if (zipContext.notifyRoutine == nullptr) return ProgressInterval;
    ++hostCalls;
    const uint32_t answer = zipContext.notifyRoutine(1, value1, value2);
    return answer == 0xFFFF ? ProgressStop : ProgressInterval;
}
}  // namespace

int32_t ProgressStart() { return ProgressInterval; }

int32_t ProgressReport(int64_t remaining) {
    if (remaining < 0) remaining = 0;
    lastRemaining = remaining;
    if (remaining > LargestProgressValue) remaining = LargestProgressValue;
    // The member's size travels with every progress value so that the host can show a share.
    uint32_t size = 0;
    if (zipContext.currentHeader != nullptr)
        size = ReadLE32(zipContext.currentHeader + CD_UNCOMPRESSED_SIZE);
    return Notify(static_cast<int32_t>(static_cast<uint32_t>(remaining)),
                  static_cast<int32_t>(size));
}

int32_t ProgressEvent(int32_t event) { return Notify(event, -1); }

uint32_t ProgressHostCalls() { return hostCalls; }

int64_t ProgressLastRemaining() { return lastRemaining; }
