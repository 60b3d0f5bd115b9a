// The system's own word on a failed call, kept for a report of why something failed.
#ifndef ZIPEX_PLATFORM_FAILURE_H
#define ZIPEX_PLATFORM_FAILURE_H

#include <cstdint>

struct SystemFailure {
    uint32_t error;  // GetLastError()
    int errnoValue;  // errno where the system's calls set it (POSIX), else 0
};

// The values of the call that failed last; to be taken right after it, before another call.
SystemFailure SystemFailureNow();
// Sets the system's values back to a failure taken earlier, after calls that tidied up.
void SystemFailureRestore(const SystemFailure& failure);

// The failure of the latest folder creation that did not succeed (DirCreate): the walk up to
// a missing parent makes further calls that overwrite the system's own values.
SystemFailure DirLastCreateFailure();

// True for the failure of a call whose way below the run's destination held a symbolic link
// (see PathSelectDestination): nothing was made or changed. Never on Windows, whose rules the
// loop's own checks keep.
bool SystemFailureIsLinkOnTheWay(const SystemFailure& failure);

// The file system's attributes of what lies at path (INVALID_FILE_ATTRIBUTES for nothing); a
// symbolic link reports its own.
uint32_t FileAttributesOfPath(const char* path);

// What lies at a path, the path itself and not what a link there leads to. A link (on
// Windows, any reparse point) that leads to a folder is a FolderLink.
enum class PathKind { Nothing, File, ReadOnlyFile, Folder, Link, FolderLink, Device };
PathKind PathKindAt(const char* path);
// The same from attributes already read (FileAttributesOfPath).
PathKind PathKindOf(uint32_t attributes);

#endif
