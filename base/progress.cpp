#include "base/progress.h"

#include "base/records.h"

namespace {
uint32_t hostCalls = 0;

// Consults the host once; -1 exactly when its callback answered 0xFFFF.
int32_t Notify(const ProgressNotice& notice) {
    if (zipContext.notifyRoutine == nullptr) return ProgressInterval;
    ++hostCalls;
    const uint32_t answer = zipContext.notifyRoutine(zipContext.notifySelf, notice);
    return answer == 0xFFFF ? ProgressStop : ProgressInterval;
}

// The current member's uncompressed size: the entry's full value once the loop has one, else
// (a decoder run on its own) the header's field.
uint64_t MemberSize() {
    if (zipContext.currentEntry != nullptr) return zipContext.currentEntry->uncompressedSize;
    if (zipContext.currentHeader == nullptr) return 0;
    return ReadLE32(zipContext.currentHeader + CD_UNCOMPRESSED_SIZE);
}
}  // namespace

int32_t ProgressStart() { return ProgressInterval; }

int32_t ProgressReport(int64_t remaining) {
    if (remaining < 0) remaining = 0;
    // The member's size travels with every progress value so that the host can show a share.
    return Notify({MemberEvent::None, static_cast<uint64_t>(remaining), MemberSize()});
}

int32_t ProgressEvent(MemberEvent event) { return Notify({event, 0, 0}); }

uint32_t ProgressHostCalls() { return hostCalls; }
