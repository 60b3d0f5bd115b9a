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

#include "cli/extended_time.h"
#include "cli/messages.h"
#include "tool/query.h"

namespace {

// The high byte of "version made by" for Unix, whose members keep st_mode in the high 16 bits
// of the external attributes.
constexpr uint8_t MadeOnUnix = 3;
// Only read, write and execute for owner, group and others: never set-user-ID, set-group-ID
// or sticky, whoever made the archive.
constexpr mode_t PermissionBits = 0777;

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
        fputs(CannotCreateLinkLine(path, strerror(errno)).c_str(), stderr);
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
