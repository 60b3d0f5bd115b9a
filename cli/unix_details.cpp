#include "cli/unix_details.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/query.h"

namespace {

// The high byte of "version made by" for Unix, whose members keep st_mode in the high 16 bits
// of the external attributes.
constexpr uint8_t MadeOnUnix = 3;
// The extended-timestamp extra field: a flags byte, then the times it names, as signed 32-bit
// seconds since 1970 UTC, in the order modification, access, creation.
constexpr uint16_t ExtendedTimestampId = 0x5455;
constexpr uint8_t HasModificationTime = 0x01;
constexpr uint8_t HasAccessTime = 0x02;
// Only read, write and execute for owner, group and others: never set-user-ID, set-group-ID
// or sticky, whoever made the archive.
constexpr mode_t PermissionBits = 0777;

struct UnixTimes {
    bool present = false;
    time_t modified = 0;
    time_t accessed = 0;
};

struct FolderLater {
    std::string path;
    bool hasMode = false;
    mode_t mode = 0;
    timespec times[2] = {};
};

mode_t processUmask = 022;
std::vector<FolderLater> folders;

// The engine spells paths with backslashes; the system call needs slashes (as the engine's
// own Linux layer does).
std::string SystemPath(const char* path) {
    std::string system = path;
    std::replace(system.begin(), system.end(), '\\', '/');
    return system;
}

int32_t ReadSigned32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The extended timestamp of a local extra field; a field too short for what its flags name
// gives only the times that fit.
UnixTimes ExtendedTimestamp(const uint8_t* extra, uint16_t length) {
    UnixTimes times;
    size_t at = 0;
    while (at + 4 <= length) {
        const uint16_t id = Read16(extra + at);
        const size_t size = Read16(extra + at + 2);
        const uint8_t* data = extra + at + 4;
        if (at + 4 + size > length) break;
        if (id == ExtendedTimestampId && size >= 1) {
            const uint8_t flags = data[0];
            size_t next = 1;
            if ((flags & HasModificationTime) != 0 && next + 4 <= size) {
                times.present = true;
                times.modified = ReadSigned32(data + next);
                times.accessed = times.modified;
                next += 4;
            }
            if (times.present && (flags & HasAccessTime) != 0 && next + 4 <= size) {
                times.accessed = ReadSigned32(data + next);
            }
            return times;
        }
        at += 4 + size;
    }
    return times;
}

// The DOS date and time, local time, as the engine stamps files with.
time_t DosTime(uint16_t date, uint16_t time) {
    tm local = {};
    local.tm_year = ((date >> 9) & 0x7F) + 80;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = (time >> 11) & 0x1F;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    return mktime(&local);
}

// A symbolic-link member's data are its target: the file the engine wrote becomes the link.
void MakeLink(const std::string& path) {
    char target[4096];
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t length = read(fd, target, sizeof target - 1);
    close(fd);
    if (length < 0) return;
    target[length] = '\0';
    if (unlink(path.c_str()) != 0) return;
    if (symlink(target, path.c_str()) != 0) {
        fprintf(stderr, "zipex: cannot create the link %s: %s\n", path.c_str(), strerror(errno));
    }
}

void SetTimes(const std::string& path, const UnixTimes& times) {
    timespec stamps[2] = {{times.accessed, 0}, {times.modified, 0}};
    utimensat(AT_FDCWD, path.c_str(), stamps, 0);
}

void RememberFolder(const MemberWritten& member, bool unix, mode_t mode, const UnixTimes& ext) {
    FolderLater folder;
    folder.path = SystemPath(member.path);
    folder.hasMode = unix && (mode & PermissionBits) != 0;
    folder.mode = mode & PermissionBits & ~processUmask;
    time_t modified = ext.present ? ext.modified : DosTime(member.dosDate, member.dosTime);
    time_t accessed = ext.present ? ext.accessed : modified;
    folder.times[0] = {accessed, 0};
    folder.times[1] = {modified, 0};
    folders.push_back(folder);
}

void OnMemberWritten(const MemberWritten& member) {
    const bool unix = member.madeBy == MadeOnUnix;
    const mode_t mode = unix ? static_cast<mode_t>(member.externalAttributes >> 16) : 0;
    const UnixTimes times =
        unix ? ExtendedTimestamp(member.localExtra, member.localExtraLength) : UnixTimes();
    if (member.folder) {
        RememberFolder(member, unix, mode, times);
        return;
    }
    if (!unix) return;
    const std::string path = SystemPath(member.path);
    if (S_ISLNK(mode)) {
        MakeLink(path);
        return;
    }
    if ((mode & PermissionBits) != 0) chmod(path.c_str(), mode & PermissionBits & ~processUmask);
    if (times.present) SetTimes(path, times);
}

}  // namespace

void UnixDetailsInstall() {
    processUmask = umask(0);
    umask(processUmask);
    folders.clear();
    ZipSetMemberWrittenHook(OnMemberWritten);
}

// Deepest first: setting a folder's time before its subfolders' would be undone by them, and
// a folder made read-only first could not take its subfolders' times.
void UnixDetailsFinish() {
    std::sort(folders.begin(), folders.end(),
              [](const FolderLater& a, const FolderLater& b) { return a.path > b.path; });
    for (const FolderLater& folder : folders) {
        if (folder.hasMode) chmod(folder.path.c_str(), folder.mode);
        utimensat(AT_FDCWD, folder.path.c_str(), folder.times, 0);
    }
    folders.clear();
}
