// File access on Linux: a handle is a descriptor. Every file below the run's destination is
// opened, created, renamed and deleted beneath a descriptor of it (run_paths.h). The rules the
// engine relies on are kept here by name: the archive guard (no file open for reading is
// written over, however its path is spelled), links never followed, devices and other special
// files refused, read-only files refused unless the run replaces them (even for root, whom
// the system would let write).
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/path.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/run_paths.h"
#include "platform/system.h"

namespace {

constexpr uint8_t DosReadOnly = 0x01;
constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Read-only is the owner's missing write bit.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

// A member marked read-only comes out read-only.
ZipStatus MarkCreated(int fd, const struct stat& info, uint8_t attributes) {
    if ((attributes & DosReadOnly) == 0) return ZS_OK;
    if (fchmod(fd, info.st_mode & ~WriteBits & 07777) != 0) return PosixRefuse(fd, errno);
    return ZS_OK;
}

// A new file that nothing of its name preceded; O_EXCL refuses a link of the name, even a
// dangling one, rather than create a file at its far end.
ZipStatus FileCreateNew(FileHandle* handle, const char* path, uint8_t attributes) {
    *handle = FileNoHandle();
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return ZS_OPEN_FAILED;
    const int fd = PosixOpenAt(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return ZS_OPEN_FAILED;
    struct stat info;
    if (PosixKeepRegularFile(fd, &info) != ZS_OK || MarkCreated(fd, info, attributes) != ZS_OK) {
        return ZS_OPEN_FAILED;
    }
    PosixGuardAdd(fd, info);
    *handle = PosixHandleOf(fd);
    FileForgetHandle(*handle);
    return ZS_OK;
}

// Opens the existing file at name for writing, as it stands: refused when it is no regular
// file, read-only, or guarded as the archive. The file is not changed.
int FileOpenExistingForWriting(const char* name) {
    const int fd = PosixOpenAt(name, O_RDWR | O_NOFOLLOW, 0);
    if (fd < 0) return -1;
    struct stat info;
    if (PosixKeepRegularFile(fd, &info) != ZS_OK) return -1;
    const int refusal = IsReadOnly(info) ? EACCES : PosixGuardHolds(info) ? EBUSY : 0;
    if (refusal == 0) return fd;
    PosixRefuse(fd, refusal);
    return -1;
}

// Why what lies at a name must not even be opened for writing: a link would be followed, a
// device may act on an open alone, a read-only file is not to be changed. 0 when it may.
int CreateRefusal(PathKind existing) {
    if (existing == PathKind::Device) return ENODEV;
    if (PathKindIsSpecial(existing) || existing == PathKind::ReadOnlyFile) return EACCES;
    if (existing == PathKind::Folder) return EISDIR;
    return 0;
}

// Whether the existing file at path could be written as it stands; nothing is changed.
bool FileMayBeReplaced(const char* path, PathKind existing) {
    if (existing != PathKind::File) return false;
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return false;
    const int fd = FileOpenExistingForWriting(name);
    if (fd < 0) return false;
    close(fd);
    return true;
}


// Why the file at a place may not be renamed, replaced or deleted: 0 when it may. A folder is
// never replaced; a read-only file only once made writable; the archive never.
int ChangeRefusal(const BeneathPlace& at, bool replaced) {
    struct stat info;
    if (fstatat(at.folder, at.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (replaced && S_ISDIR(info.st_mode)) return EISDIR;
    if (replaced && !S_ISLNK(info.st_mode) && IsReadOnly(info)) return EACCES;
    if (!S_ISLNK(info.st_mode) && PosixGuardHolds(info)) return EBUSY;
    return 0;
}

// renameat replaces the name itself: a link of the new name is replaced, never followed.
int MoveBetween(const BeneathPlace& from, const BeneathPlace& to) {
    int refusal = ChangeRefusal(from, false);
    if (refusal != 0) return refusal;
    struct stat existing;
    if (fstatat(to.folder, to.name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        refusal = ChangeRefusal(to, true);
        if (refusal != 0) return refusal;
    }
    if (renameat(from.folder, from.name, to.folder, to.name) != 0) return errno;
    return 0;
}

bool FileMove(const char* from, const char* to) {
    PosixPlace source;
    if (!PosixPlaceOf(from, &source)) return false;
    PosixPlace target;
    if (!PosixPlaceOf(to, &target)) {
        PosixPlaceRelease(&source);
        return false;
    }
    const int refusal = MoveBetween(source.at, target.at);
    PosixPlaceRelease(&target);
    PosixPlaceRelease(&source);
    errno = refusal;
    return refusal == 0;
}

// The owner's write bit given or taken away; a link is left as it is (a mode change would
// reach the file it leads to).
bool FileSetReadOnly(const char* name, bool readOnly) {
    PosixPlace place;
    if (!PosixPlaceOf(name, &place)) return false;
    struct stat info;
    bool done = fstatat(place.at.folder, place.at.name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (done && !S_ISLNK(info.st_mode)) {
        const mode_t mode = info.st_mode & 07777;
        done = fchmodat(place.at.folder, place.at.name,
                        readOnly ? (mode & ~WriteBits) : (mode | S_IWUSR), 0) == 0;
    }
    PosixPlaceRelease(&place);
    return done;
}

int DeleteAt(const BeneathPlace& at) {
    struct stat info;
    if (fstatat(at.folder, at.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISLNK(info.st_mode) && PosixGuardHolds(info)) return EBUSY;
    if (unlinkat(at.folder, at.name, 0) != 0) return errno;
    return 0;
}

}  // namespace

ZipStatus SystemCreateNew(FileHandle* handle, const char* path, uint8_t attributes) {
    return FileCreateNew(handle, path, attributes);
}

bool SystemMayBeReplaced(const char* path, PathKind existing) {
    return FileMayBeReplaced(path, existing);
}

bool SystemNameTaken() { return errno == EEXIST; }

// A member named after something that is no file (a link, a folder, a device, a named pipe)
// is refused rather than opened.
ZipStatus FileCreate(FileHandle* handle, const char* path, uint8_t attributes) {
    *handle = FileNoHandle();
    const int refusal = CreateRefusal(PathKindAt(path));
    if (refusal != 0) {
        errno = refusal;
        return ZS_OPEN_FAILED;
    }
    if (FileCreateNew(handle, path, attributes) == ZS_OK) return ZS_OK;
    if (errno != EEXIST) return ZS_OPEN_FAILED;
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return ZS_OPEN_FAILED;
    const int fd = FileOpenExistingForWriting(name);
    if (fd < 0) return ZS_OPEN_FAILED;
    struct stat info;
    if (ftruncate(fd, 0) != 0 || fstat(fd, &info) != 0) return PosixRefuse(fd, errno);
    if (MarkCreated(fd, info, attributes) != ZS_OK) return ZS_OPEN_FAILED;
    PosixGuardAdd(fd, info);
    *handle = PosixHandleOf(fd);
    FileForgetHandle(*handle);
    return ZS_OK;
}

ZipStatus FileReplace(const char* created, const char* path) {
    if (std::strcmp(created, path) == 0) return ZS_OK;
    char from[MaxPathLength + 1];
    char to[MaxPathLength + 1];
    if (!NameForSystem(from, created) || !NameForSystem(to, path)) return ZS_OPEN_FAILED;
    return FileMove(from, to) ? ZS_OK : ZS_OPEN_FAILED;
}

ZipStatus FileReplaceReadOnly(const char* created, const char* path) {
    char to[MaxPathLength + 1];
    if (std::strcmp(created, path) == 0 || !NameForSystem(to, path)) {
        return FileReplace(created, path);
    }
    if (SystemKindAt(to) != PathKind::ReadOnlyFile) return FileReplace(created, path);
    if (!FileSetReadOnly(to, false)) return ZS_OPEN_FAILED;
    if (FileReplace(created, path) == ZS_OK) return ZS_OK;
    const SystemFailure failure = SystemFailureNow();
    FileSetReadOnly(to, true);
    SystemFailureRestore(failure);
    return ZS_OPEN_FAILED;
}

// A read-only file gets its owner's write bit first, as Windows clears the attribute.
ZipStatus FileDelete(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return ZS_DELETE_FAILED;
    FileSetReadOnly(name, false);
    PosixPlace place;
    if (!PosixPlaceOf(name, &place)) return ZS_DELETE_FAILED;
    const int refusal = DeleteAt(place.at);
    PosixPlaceRelease(&place);
    errno = refusal;
    return refusal == 0 ? ZS_OK : ZS_DELETE_FAILED;
}

