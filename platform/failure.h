// The system's own word on a failed call, kept for a report of why something failed.
#ifndef ZIPEX_PLATFORM_FAILURE_H
#define ZIPEX_PLATFORM_FAILURE_H

#include <cstdint>

// What a failure was, in words every system has; the system's own code says more.
enum class SystemFailureKind : uint8_t {
    None,          // no failure was recorded
    Missing,       // nothing of that name, or a folder on the way missing
    Denied,        // no right to do it, or the file is read-only
    InUse,         // another holds the file open in a way that forbids it (the archive)
    Exists,        // something of that name is there already
    NoSpace,       // the disk or the quota is full
    TooManyFiles,  // no more open files
    NameTooLong,
    LinkOnTheWay,  // a folder on the way below the run's destination is a symbolic link
    Other,
};

struct SystemFailure {
    SystemFailureKind kind;
    uint32_t code;  // the system's own: GetLastError() on Windows, errno on Linux; 0 for none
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

// What lies at a path, the path itself and not what a link there leads to. A link (on
// Windows, any reparse point) that leads to a folder is a FolderLink. A device is anything
// that is neither a file, a folder nor a link (on Linux also a named pipe or a socket).
enum class PathKind { Nothing, File, ReadOnlyFile, Folder, Link, FolderLink, Device };
PathKind PathKindAt(const char* path);

// True for what must never be written through or into: a symbolic link or junction, or a
// device.
bool PathKindIsSpecial(PathKind kind);

#endif
