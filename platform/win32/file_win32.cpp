// File access over the Win32 file calls: opening, creating and replacing files, and the
// system's calls beneath the shared read-ahead (system.h).
#include "platform/file.h"

#include <cstring>

#include "platform/failure.h"
#include "platform/path.h"
#include "platform/system.h"
#include "platform/win32/version.h"
#include "platform/win32/win32.h"

namespace {

// DOS attribute bits that have a Win32 attribute of the same value.
constexpr uint8_t KeptDosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                      FILE_ATTRIBUTE_ARCHIVE;

// 0 is a plain file. The volume-label bit (0x08) and the two bits DOS leaves undefined (0x40,
// 0x80) have no file meaning and are dropped.
DWORD DosAttributesToFileAttributes(uint8_t attributes) {
    if (attributes == 0) return FILE_ATTRIBUTE_NORMAL;
    return attributes & KeptDosAttributes;
}

// Windows refuses to replace a read-only file. The attribute is tested here as well, so that
// the rule holds where the system would let a privileged user write anyway (Wine run as root,
// which keeps the attribute in the Unix mode bits).
bool AttributesAreReadOnly(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool FileAttributesAreSpecial(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0;
}

// Opens path with the given access and creation; the handle, or FileNoHandle(), goes to
// *handle in every case.
ZipStatus FileOpen(FileHandle* handle, const char* path, DWORD access, DWORD creation,
                   DWORD attributes) {
    *handle = FileNoHandle();
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return ZS_OPEN_FAILED;
    *handle = CreateFileA(name, access, FILE_SHARE_READ, nullptr, creation, attributes, nullptr);
    if (*handle == FileNoHandle()) return ZS_OPEN_FAILED;
    FileForgetHandle(*handle);
    return ZS_OK;
}

// The attributes of what lies at path; INVALID_FILE_ATTRIBUTES when nothing does. A symbolic
// link reports its own attributes, not those of what it points to.
DWORD FileAttributesAt(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(name);
}

// Windows NT opens a symbolic link itself, not what it points to, when asked to; Windows 95
// and 98 know no links and no such flag.
DWORD FileNoFollow() { return PlatformIsNt() ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

// A handle on anything but a disk file (a device such as NUL, a pipe) is closed and refused.
ZipStatus FileKeepDiskOnly(FileHandle* handle) {
    if (GetFileType(*handle) == FILE_TYPE_DISK) return ZS_OK;
    CloseHandle(*handle);
    *handle = FileNoHandle();
    return ZS_OPEN_FAILED;
}

// A new file that nothing of its name preceded; a link of the name, even a dangling one,
// makes it fail rather than be followed.
ZipStatus FileCreateNew(FileHandle* handle, const char* path, uint8_t attributes) {
    const ZipStatus status =
        FileOpen(handle, path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                 DosAttributesToFileAttributes(attributes) | FileNoFollow());
    if (status != ZS_OK) return status;
    return FileKeepDiskOnly(handle);
}

// Whether the existing file at path could be written as it stands: not read-only, a disk file,
// and not held open by anyone who denies write sharing (the archive). Opening it for writing
// without truncation asks the system exactly that, and changes nothing.
bool FileMayBeReplaced(const char* path, PathKind existing) {
    if (existing != PathKind::File) return false;
    FileHandle probe;
    if (FileOpen(&probe, path, GENERIC_WRITE, OPEN_EXISTING,
                 FILE_ATTRIBUTE_NORMAL | FileNoFollow()) != ZS_OK) {
        return false;
    }
    if (FileKeepDiskOnly(&probe) != ZS_OK) return false;
    CloseHandle(probe);
    return true;
}

// Names beside a file are tried in turn until one is free.
constexpr int BesideAttempts = 64;

bool FileNameTaken() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}


// Renames the file at path (a system name) to a free name beside it, given in aside.
bool FileMoveAside(const char* path, char* aside) {
    for (int attempt = 0; attempt < BesideAttempts; ++attempt) {
        if (!FileNameBeside(path, FileBesideSerial(), aside)) return false;
        if (MoveFileA(path, aside)) return true;
        if (!FileNameTaken()) return false;
    }
    return false;
}

// Without MoveFileExA (Windows 95 and 98) the old file is first moved aside, the new one takes
// its name, and only then is the old one deleted: when the new file cannot take the name, the
// old one gets it back, so that neither is lost.
bool FileReplaceInSteps(const char* from, const char* to) {
    char aside[MaxPathLength + 1];
    if (!FileMoveAside(to, aside)) return false;
    if (!MoveFileA(from, to)) {
        MoveFileA(aside, to);
        return false;
    }
    SetFileAttributesA(aside, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(aside);
    return true;
}

using MoveFileExProc = decltype(&MoveFileExA);

// MoveFileExA replaces a file in one step, but Windows 95 and 98 do not have it (at most as a
// stub that fails), so it is looked up at run time rather than imported.
MoveFileExProc FileMoveFileEx() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return nullptr;
    FARPROC proc = GetProcAddress(kernel, "MoveFileExA");
    return reinterpret_cast<MoveFileExProc>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

ZipStatus SystemCreateNew(FileHandle* handle, const char* path, uint8_t attributes) {
    return FileCreateNew(handle, path, attributes);
}

bool SystemMayBeReplaced(const char* path, PathKind existing) {
    return FileMayBeReplaced(path, existing);
}

bool SystemNameTaken() { return FileNameTaken(); }

// A member named after a device (NUL.txt, docs\aux, COM1) would open the device, not a file
// in the destination: its data would go there and the member would look extracted.
ZipStatus FileCreate(FileHandle* handle, const char* path, uint8_t attributes) {
    const DWORD existing = FileAttributesAt(path);
    if (FileAttributesAreSpecial(existing) || AttributesAreReadOnly(existing)) {
        *handle = FileNoHandle();
        return ZS_OPEN_FAILED;
    }
    ZipStatus status = FileOpen(handle, path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                                DosAttributesToFileAttributes(attributes) | FileNoFollow());
    if (status != ZS_OK) return status;
    return FileKeepDiskOnly(handle);
}

ZipStatus FileReplace(const char* created, const char* path) {
    if (std::strcmp(created, path) == 0) return ZS_OK;
    char from[MaxPathLength + 1];
    char to[MaxPathLength + 1];
    if (!NameForSystem(from, created) || !NameForSystem(to, path)) return ZS_OPEN_FAILED;
    const MoveFileExProc moveFileEx = FileMoveFileEx();
    if (moveFileEx != nullptr) {
        if (moveFileEx(from, to, MOVEFILE_REPLACE_EXISTING)) return ZS_OK;
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return ZS_OPEN_FAILED;
    }
    return FileReplaceInSteps(from, to) ? ZS_OK : ZS_OPEN_FAILED;
}

ZipStatus FileReplaceReadOnly(const char* created, const char* path) {
    char to[MaxPathLength + 1];
    if (std::strcmp(created, path) == 0 || !NameForSystem(to, path)) {
        return FileReplace(created, path);
    }
    const DWORD before = GetFileAttributesA(to);
    if (!AttributesAreReadOnly(before)) return FileReplace(created, path);
    if (!SetFileAttributesA(to, before & ~FILE_ATTRIBUTE_READONLY)) return ZS_OPEN_FAILED;
    if (FileReplace(created, path) == ZS_OK) return ZS_OK;
    const SystemFailure failure = SystemFailureNow();
    SetFileAttributesA(to, before);
    SystemFailureRestore(failure);
    return ZS_OPEN_FAILED;
}

// A read-only, hidden or system file must lose its attributes before it can be deleted. If the
// attributes cannot be cleared, the deletion fails on its own and says so.
ZipStatus FileDelete(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return ZS_DELETE_FAILED;
    SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(name)) return ZS_DELETE_FAILED;
    return ZS_OK;
}
