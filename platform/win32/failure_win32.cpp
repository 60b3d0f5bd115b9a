// The system's values of a failure and what lies at a path, from the Win32 calls.
#include "platform/failure.h"

#include "platform/path.h"
#include "platform/system.h"
#include "platform/win32/win32.h"

namespace {

// Codes without a case of their own become Other; SystemFailureNow keeps the raw code beside the
// kind, so the detail is not lost.
SystemFailureKind KindOfError(DWORD error) {
    switch (error) {
    case NO_ERROR: return SystemFailureKind::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return SystemFailureKind::Missing;
    case ERROR_ACCESS_DENIED: return SystemFailureKind::Denied;
    case ERROR_SHARING_VIOLATION: return SystemFailureKind::InUse;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return SystemFailureKind::Exists;
    case ERROR_DISK_FULL: return SystemFailureKind::NoSpace;
    case ERROR_TOO_MANY_OPEN_FILES: return SystemFailureKind::TooManyFiles;
    case ERROR_FILENAME_EXCED_RANGE: return SystemFailureKind::NameTooLong;
    default: return SystemFailureKind::Other;
    }
}

PathKind KindOfAttributes(DWORD attributes) {
    // Tested first because the failure value has all bits set and would otherwise pass for a
    // device.
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Nothing;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Device;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Links come before folders: 0x410 (reparse point and directory) gives FolderLink, not Folder.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return folder ? PathKind::FolderLink : PathKind::Link;
    }
    if (folder) return PathKind::Folder;
    // Reached by files only, so a read-only folder stays Folder.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return PathKind::ReadOnlyFile;
    return PathKind::File;
}

}  // namespace

// Call it right after the failing call, since a later Win32 call may overwrite the last error.
SystemFailure SystemFailureNow() {
    const DWORD error = GetLastError();
    return {KindOfError(error), error};
}

// Lets cleanup run between a failure and its report, as FileReplaceReadOnly does when it puts
// attributes back.
void SystemFailureRestore(const SystemFailure& failure) { SetLastError(failure.code); }

// Any failed query gives Nothing, even a denied one; the last error tells which.
PathKind SystemKindAt(const char* name) { return KindOfAttributes(GetFileAttributesA(name)); }

PathKind PathKindAt(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return PathKind::Nothing;
    return SystemKindAt(name);
}

// An existing folder also gives false, with ERROR_ALREADY_EXISTS (kind Exists).
bool SystemCreateFolder(const char* name) { return CreateDirectoryA(name, nullptr) != FALSE; }

// Windows looks at each folder by its attributes.
bool SystemFoldersArePlain(const char*, size_t, bool) { return false; }
