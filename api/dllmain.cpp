// Entry point of zipex.dll. The library keeps no per-process or per-thread resources: the
// extraction state is static and everything else lives only inside a ZIP_Decompress call, so
// there is nothing to set up or release on attach or detach.
#include "platform/win32/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
