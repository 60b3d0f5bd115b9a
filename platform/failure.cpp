#include "platform/failure.h"

#include <cerrno>

#include "platform/path.h"
#include "platform/win32.h"

SystemFailure SystemFailureNow() {
#ifdef _WIN32
    return {GetLastError(), 0};
#else
    return {GetLastError(), errno};
#endif
}

uint32_t FileAttributesOfPath(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(name);
}
