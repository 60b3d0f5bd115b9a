// The four exported functions, and the library's session: nothing in it but the adapter through
// which the engine reaches the host.
#include <atomic>

#include "api/result.h"
#include "api/zipex.h"
#include "engine/context.h"
#include "engine/extract.h"
#include "engine/scan.h"
#include "engine/session.h"

namespace {
// One extraction at a time: the context is process-wide.
std::atomic<bool> decompressRunning{false};

// What the adapter needs of the current call; kept after the call returns.
ZipNotifyProc hostNotifyProc = nullptr;
const char* hostPassword = nullptr;

// The events the engine gives are the ones the host header names.
static_assert(static_cast<int32_t>(MemberEvent::Done) == ZN_MEMBER_DONE, "ZN_MEMBER_DONE");
static_assert(static_cast<int32_t>(MemberEvent::BadData) == ZN_BAD_DATA, "ZN_BAD_DATA");
static_assert(static_cast<int32_t>(MemberEvent::BadPassword) == ZN_BAD_PASSWORD,
              "ZN_BAD_PASSWORD");
static_assert(static_cast<int32_t>(MemberEvent::Skipped) == ZN_SKIPPED, "ZN_SKIPPED");

// Progress values are unsigned 32-bit counts; the top four 32-bit values are the member events,
// so a count that would reach them is reported as the largest count below them.
constexpr uint64_t LargestProgressValue = 0xFFFFFFFBu;
constexpr uint64_t LargestSize = 0xFFFFFFFFu;

uint32_t Clamped(uint64_t value, uint64_t largest) {
    return static_cast<uint32_t>(value < largest ? value : largest);
}

// The callback's two values for a notice: an event with -1, or the bytes still to come with
// the member's size, each fitted into 32 bits.
void HostValues(const ProgressNotice& notice, int32_t* value1, int32_t* value2) {
    if (notice.event != MemberEvent::None) {
        *value1 = static_cast<int32_t>(notice.event);
        *value2 = -1;
        return;
    }
    *value1 = static_cast<int32_t>(Clamped(notice.remaining, LargestProgressValue));
    *value2 = static_cast<int32_t>(Clamped(notice.size, LargestSize));
}

// The engine's notification routine: hands the notice to the host's callback with the host's
// own password pointer, and widens its 16-bit answer (0xFFFF stays 0x0000FFFF).
uint32_t NotifyAdapter(void* /*self*/, const ProgressNotice& notice) {
    if (hostNotifyProc == nullptr) return 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    HostValues(notice, &value1, &value2);
    return hostNotifyProc(1, value1, value2, hostPassword);
}

// The library's session: the specified loop, with every notice clamped for the host.
EngineSession LibrarySession() {
    EngineSession session = {};
    session.host.notice = NotifyAdapter;
    return session;
}
}  // namespace

extern "C" {

ZIPEX_API ZipResult ZIPEX_CALL ZIP_Decompress(const char* archivePath, const char* destination,
                                            ZipNotifyProc notify, const char* password,
                                            uint32_t options) {
    // A call from inside the callback, or from another thread meanwhile, is refused before it
    // touches anything.
    if (decompressRunning.exchange(true)) return ZR_ERROR;
    const EngineSession session = LibrarySession();
    ZipStatus status = ScanArchive(session, archivePath, nullptr);
    if (status == ZS_OK) {
        hostNotifyProc = notify;
        hostPassword = password;
        status = ExtractAll(session, destination, password, MakeOptions(options));
    }
    ContextReset();
    decompressRunning.store(false);
    return StatusToResult(status);
}

ZIPEX_API uint32_t ZIPEX_CALL ZipGetVersion(void) { return 0x410; }

ZIPEX_API uint8_t ZIPEX_CALL ZipRegister(void) { return 0; }

ZIPEX_API void ZIPEX_CALL ZipUnRegister(void) {}

}  // extern "C"
