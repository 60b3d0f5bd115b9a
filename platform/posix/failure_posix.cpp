// The system's values of a failure (errno) and what lies at a path, from fstatat.
#include "platform/failure.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/path.h"
#include "platform/posix/run_paths.h"
#include "platform/system.h"

namespace {

// ELOOP is what the resolution beneath the destination gives for a link on the way; the file
// layer never opens a path's last part in a way that gives it for anything else but a race.
SystemFailureKind KindOfErrno(int error) {
    switch (error) {
    case 0: return SystemFailureKind::None;
    case ENOENT:
    case ENOTDIR: return SystemFailureKind::Missing;
    case EACCES:
    case EPERM:
    case EROFS: return SystemFailureKind::Denied;
    case EBUSY:
    case ETXTBSY: return SystemFailureKind::InUse;
    case EEXIST: return SystemFailureKind::Exists;
    case ENOSPC:
    case EDQUOT: return SystemFailureKind::NoSpace;
    case EMFILE:
    case ENFILE: return SystemFailureKind::TooManyFiles;
    case ENAMETOOLONG: return SystemFailureKind::NameTooLong;
    case ELOOP: return SystemFailureKind::LinkOnTheWay;
    default: return SystemFailureKind::Other;
    }
}

// A symbolic link is judged by itself: a link, and a folder link when it leads to one.
PathKind KindOfLink(const BeneathPlace& at) {
    struct stat target;
    const bool toFolder = fstatat(at.folder, at.name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    return toFolder ? PathKind::FolderLink : PathKind::Link;
}

PathKind KindAtPlace(const BeneathPlace& at) {
    struct stat info;
    if (fstatat(at.folder, at.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return PathKind::Nothing;
    if (S_ISLNK(info.st_mode)) return KindOfLink(at);
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    if (!S_ISREG(info.st_mode)) return PathKind::Device;
    return (info.st_mode & S_IWUSR) == 0 ? PathKind::ReadOnlyFile : PathKind::File;
}

}  // namespace

SystemFailure SystemFailureNow() {
    const int error = errno;
    return {KindOfErrno(error), static_cast<uint32_t>(error)};
}

void SystemFailureRestore(const SystemFailure& failure) { errno = static_cast<int>(failure.code); }

PathKind SystemKindAt(const char* name) {
    PosixPlace place;
    if (!PosixPlaceOf(name, &place)) return PathKind::Nothing;
    const PathKind kind = KindAtPlace(place.at);
    PosixPlaceRelease(&place);
    return kind;
}

PathKind PathKindAt(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return PathKind::Nothing;
    return SystemKindAt(name);
}

// The run's destination is reached beneath, never through a link: a part below the last folder
// has them all as its place's folder. Only paths below the destination, which start names.
bool SystemFoldersArePlain(const char* name, size_t start, bool last) {
    char probe[MaxPathLength + 3];
    const size_t length = std::strlen(name);
    if (length + 3 > sizeof probe || start > length) return false;
    std::memcpy(probe, name, length + 1);
    if (last) std::memcpy(probe + length, "\\x", 3);
    PosixPlace place;
    if (!PosixPlaceOf(probe, &place)) return false;
    const bool below = place.at.folder != AT_FDCWD;
    PosixPlaceRelease(&place);
    return below;
}

bool SystemCreateFolder(const char* name) {
    PosixPlace place;
    if (!PosixPlaceOf(name, &place)) return false;
    const bool made = mkdirat(place.at.folder, place.at.name, 0777) == 0;
    PosixPlaceRelease(&place);
    return made;
}
