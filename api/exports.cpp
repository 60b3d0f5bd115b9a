// The four exported functions and the adapter through which the engine reaches the host.
#include <atomic>

#include "api/result.h"
#include "api/zipex.h"
#include "engine/context.h"
#include "engine/extract.h"
#include "engine/scan.h"

namespace {
// One extraction at a time: the context is process-wide.
std::atomic<bool> decompressRunning{false};

// What the adapter needs of the current call; kept after the call returns.
ZipNotifyProc hostNotifyProc = nullptr;
const char* hostPassword = nullptr;

// The engine's notification routine: hands value1 and value2 to the host's callback with the
// host's own password pointer, and widens its 16-bit answer (0xFFFF stays 0x0000FFFF).
uint32_t NotifyAdapter(uint32_t /*ignored*/, int32_t value1, int32_t value2) {
    if (hostNotifyProc == nullptr) return 0;
    return hostNotifyProc(1, value1, value2, hostPassword);
}
}  // namespace

extern "C" {

ZIPEX_API ZipResult ZIPEX_CALL ZIP_Decompress(const char* archivePath, const char* destination,
                                            ZipNotifyProc notify, const char* password,
                                            uint32_t options) {
    // A call from inside the callback, or from another thread meanwhile, is refused before it
    // touches anything.
    if (decompressRunning.exchange(true)) return ZR_ERROR;
    ZipStatus status = ScanArchive(archivePath);
    if (status == ZS_OK) {
        hostNotifyProc = notify;
        hostPassword = password;
        status = ExtractAll(destination, password, MakeOptions(options), NotifyAdapter);
        ContextReset();
    }
    decompressRunning.store(false);
    return StatusToResult(status);
}

ZIPEX_API uint32_t ZIPEX_CALL ZipGetVersion(void) { return 0x410; }

ZIPEX_API uint8_t ZIPEX_CALL ZipRegister(void) { return 0; }

ZIPEX_API void ZIPEX_CALL ZipUnRegister(void) {}

}  // extern "C"
