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

void SystemFailureRestore(const SystemFailure& failure) {
    SetLastError(failure.error);
#ifndef _WIN32
    errno = failure.errnoValue;
#endif
}

bool SystemFailureIsLinkOnTheWay(const SystemFailure& failure) {
#ifdef _WIN32
    (void)failure;
    return false;
#else
    return failure.error == ERROR_STOPPED_ON_SYMLINK;
#endif
}

uint32_t FileAttributesOfPath(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(name);
}

PathKind PathKindAt(const char* path) { return PathKindOf(FileAttributesOfPath(path)); }

PathKind PathKindOf(uint32_t attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Nothing;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Device;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return folder ? PathKind::FolderLink : PathKind::Link;
    }
    if (folder) return PathKind::Folder;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return PathKind::ReadOnlyFile;
    return PathKind::File;
}
