// The Win32 platform the DLL runs on, as the system reports it. Windows only.
#ifndef ZIPEX_PLATFORM_WIN32_VERSION_H
#define ZIPEX_PLATFORM_WIN32_VERSION_H

bool PlatformIsNt();
bool PlatformIsVersion4();
// Whether names pass between the library and the file system unchanged (asked afresh each time).
bool PlatformKeepsNames();

#endif
