#include "cli/unix_details.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/member_times.h"
#include "platform/path.h"
#include "platform/system_path.h"
#include "platform/posix/beneath.h"
#include "platform/posix/run_paths.h"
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
// The destination: every path the tool changes below it is reached beneath a descriptor of
// it, as the engine reaches its own, so that a folder swapped for a link is never gone through.
BeneathRoot destinationRoot;

// The engine spells paths with backslashes, and a backslash of a name with its stand-in; the
// system call needs slashes and that backslash (as the engine's own Linux layer gives them).
std::string SystemPath(const char* path) {
    const size_t length = std::strlen(path);
    std::string system(length + 1, '\0');
    PathForLinux(PathSpellingWithNameBackslashes, path, &system[0], system.size());
    system.resize(length);
    return system;
}

// The destination in the system's spelling, as the engine joins names to it.
void NameDestination(const char* destination) {
    if (destination == nullptr) {
        BeneathRootName(&destinationRoot, "");
        return;
    }
    BeneathRootName(&destinationRoot, SystemPath(destination).c_str());
}

// Linux 6.6's fchmodat2 changes a mode without following a link at the name in one call (its
// number is the same on every architecture); without it the C library's fchmodat does the same
// through an O_PATH descriptor and /proc, in four calls.
constexpr long SyscallFchmodat2 = 452;
bool fchmodat2Missing = false;

int ChangeModeNoFollow(int folder, const char* name, mode_t mode) {
    if (!fchmodat2Missing) {
        if (syscall(SyscallFchmodat2, folder, name, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
        if (errno == ENOSYS) fchmodat2Missing = true;
        // A filter that refuses unknown calls says EPERM; a real refusal says it again below.
        if (errno != ENOSYS && errno != EPERM) return -1;
    }
    return fchmodat(folder, name, mode, AT_SYMLINK_NOFOLLOW);
}

// A mode change that never reaches through a symbolic link: a link at the name (put there
// since the member was written) is left alone. Where the system cannot change a mode without
// following (no /proc), the name is looked at first.
void ChangeMode(const BeneathPlace& place, mode_t mode) {
    if (ChangeModeNoFollow(place.folder, place.name, mode) == 0) return;
    if (errno != EOPNOTSUPP && errno != ENOTSUP) return;
    struct stat info;
    if (fstatat(place.folder, place.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISLNK(info.st_mode)) fchmodat(place.folder, place.name, mode, 0);
}

// The mode of a member just put in place, beneath the run's destination: in the folder its way
// reached, which the run still holds. enginePath is in the engine's spelling.
void ChangeModeOfMember(const char* enginePath, mode_t mode) {
    PosixPlace place;
    if (!PosixPlaceOf(enginePath, &place)) return;
    ChangeMode(place.at, mode);
    PosixPlaceRelease(&place);
}

// A folder's times, beneath the destination; a link at its name keeps what it leads to as it is.
void SetFolderTimes(const FolderLater& folder) {
    BeneathPlace place;
    if (!BeneathPlaceOf(&destinationRoot, folder.path.c_str(), &place)) return;
    if (folder.hasMode) ChangeMode(place, folder.mode);
    utimensat(place.folder, place.name, folder.times, AT_SYMLINK_NOFOLLOW);
    BeneathPlaceRelease(&place);
}

// DOS date 0 (day 0 of month 0) is what writers put where they knew no time. It is taken as
// the first day the format can name: as an invalid date it would leave the file with the time
// of its extraction.
constexpr uint16_t DosDateOfNoTime = 0;
constexpr uint16_t DosDate1980January1 = (1 << 5) | 1;

uint16_t UsableDosDate(uint16_t date) {
    return date == DosDateOfNoTime ? DosDate1980January1 : date;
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

// The longest target a symbolic link may have here: PATH_MAX counts the NUL.
constexpr uint32_t LinkTargetMax = PATH_MAX - 1;
static_assert(LinkTargetMax < SpecialDataKept, "the tool keeps more than the longest target");

// Names tried for a new link beside the member's name, as the engine names its new files.
unsigned besideSerial = 0;
constexpr int BesideAttempts = 64;

bool IsLinkMember(void* /*self*/, uint8_t madeBy, uint32_t externalAttributes) {
    return madeBy == MadeOnUnix && S_ISLNK(static_cast<mode_t>(externalAttributes >> 16));
}

MemberOutcome Refused(MemberReason reason, int errnoValue = 0) {
    MemberOutcome outcome = {};
    outcome.reason = reason;
    outcome.system = {errnoValue == 0 ? SystemFailureKind::None : SystemFailureKind::Other,
                      static_cast<uint32_t>(errnoValue)};
    return outcome;
}

// A target is used whole or not at all: one cut at a NUL or at the system's limit would be
// another link than the archive's.
MemberReason TargetProblem(const uint8_t* data, uint32_t length, bool whole) {
    if (!whole || length > LinkTargetMax) return MemberReason::LinkTargetTooLong;
    if (length == 0) return MemberReason::LinkTargetEmpty;
    if (std::memchr(data, '\0', length) != nullptr) return MemberReason::LinkTargetHasNul;
    return MemberReason::None;
}

// Makes the link under a free name in place's folder, written into beside; errno is set when
// it fails.
bool LinkBeside(const std::string& target, const BeneathPlace& place, std::string* beside) {
    for (int attempt = 0; attempt < BesideAttempts; ++attempt) {
        char name[16];
        snprintf(name, sizeof name, "~zx%04X.tmp", besideSerial++ & 0xFFFF);
        *beside = name;
        if (symlinkat(target.c_str(), place.folder, name) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// The link made in place's folder, renamed over place's name; whatever fails removes it again.
MemberOutcome LinkInto(const std::string& target, const BeneathPlace& place) {
    std::string beside;
    if (!LinkBeside(target, place, &beside)) return Refused(MemberReason::LinkFailed, errno);
    if (renameat(place.folder, beside.c_str(), place.folder, place.name) != 0) {
        const int renameErrno = errno;
        unlinkat(place.folder, beside.c_str(), 0);
        return Refused(MemberReason::LinkFailed, renameErrno);
    }
    return {};
}

// A symbolic-link member's data are its target. The link is made beside the member's name
// and renamed over it, so that whatever fails leaves what was there as it was; both happen in
// the folder reached beneath the destination, never through a link on the way.
MemberOutcome MakeLink(void* /*self*/, const char* enginePath, const uint8_t* data,
                       uint32_t length, bool whole) {
    const MemberReason problem = TargetProblem(data, length, whole);
    if (problem != MemberReason::None) return Refused(problem);
    const std::string target(reinterpret_cast<const char*>(data), length);
    BeneathPlace place;
    if (!BeneathPlaceOf(&destinationRoot, SystemPath(enginePath).c_str(), &place)) {
        if (errno == ELOOP) return Refused(MemberReason::LinkInTheWay);
        return Refused(MemberReason::LinkFailed, errno);
    }
    const MemberOutcome outcome = LinkInto(target, place);
    BeneathPlaceRelease(&place);
    return outcome;
}

// The times the member's extra fields give, whatever system made the archive: the local extra
// field the loop read, and the central one when the scan kept it.
UnixTimes TimesOfExtraFields(const ToolSession& session, const MemberWritten& member) {
    MemberExtraFields fields;
    fields.local = member.localExtra;
    fields.localLength = member.localExtraLength;
    fields.central = ToolCurrentMemberExtra(session, &fields.centralLength);
    return MemberTimes(fields);
}

void RememberFolder(const ToolSession& session, const MemberWritten& member, bool unix,
                    mode_t mode) {
    FolderLater folder;
    folder.path = SystemPath(member.path);
    folder.hasMode = unix && (mode & PermissionBits) != 0;
    folder.mode = mode & PermissionBits & ~processUmask;
    const UnixTimes extra = TimesOfExtraFields(session, member);
    time_t modified = extra.present ? extra.modified
                                    : DosTime(UsableDosDate(member.dosDate), member.dosTime);
    time_t accessed = extra.present ? extra.accessed : modified;
    folder.times[0] = {accessed, 0};
    folder.times[1] = {modified, 0};
    folders.push_back(folder);
}

// The hooks' self is the run's session.
void OnMemberWritten(void* self, const MemberWritten& member) {
    const bool unix = member.madeBy == MadeOnUnix;
    const mode_t mode = unix ? static_cast<mode_t>(member.externalAttributes >> 16) : 0;
    if (member.folder) {
        RememberFolder(*static_cast<const ToolSession*>(self), member, unix, mode);
        return;
    }
    if (!unix) return;
    // A link member was made by MakeLink; chmod would reach through the link to what it leads
    // to.
    if (S_ISLNK(mode)) return;
    if ((mode & PermissionBits) != 0) {
        ChangeModeOfMember(member.path, mode & PermissionBits & ~processUmask);
    }
}

// The valid fields of a DOS time of day, which the engine's stamp requires too.
bool DosTimeOfDayIsValid(uint16_t time) {
    return (time >> 11) <= 23 && ((time >> 5) & 0x3F) <= 59 && (time & 0x1F) * 2 <= 59;
}

// A file's times, stamped by the engine as it closes the file: those of its extra fields, else
// 1980-01-01 for a DOS date of 0, which the engine would leave unstamped; else false, for the
// engine's stamp of the DOS date and time.
bool FileTimes(void* self, const MemberWritten& member, int64_t* modified, int64_t* accessed) {
    const UnixTimes times = TimesOfExtraFields(*static_cast<const ToolSession*>(self), member);
    if (times.present) {
        *modified = times.modified;
        *accessed = times.accessed;
        return true;
    }
    if (member.dosDate != DosDateOfNoTime || !DosTimeOfDayIsValid(member.dosTime)) return false;
    *modified = DosTime(UsableDosDate(member.dosDate), member.dosTime);
    *accessed = *modified;
    return true;
}

}  // namespace

void UnixDetailsInstall(ToolSession& session, const char* destination) {
    NameDestination(destination);
    processUmask = umask(0);
    umask(processUmask);
    folders.clear();
    ToolSetMemberWrittenHook(session, OnMemberWritten, &session);
    ToolSetFileTimeQuery(session, FileTimes, &session);
    ToolSetSpecialOutput(session, IsLinkMember, MakeLink, nullptr);
}

// Deepest first: setting a folder's time before its subfolders' would be undone by them, and
// a folder made read-only first could not take its subfolders' times.
void UnixDetailsFinish() {
    std::sort(folders.begin(), folders.end(),
              [](const FolderLater& a, const FolderLater& b) { return a.path > b.path; });
    for (const FolderLater& folder : folders) SetFolderTimes(folder);
    folders.clear();
    BeneathRootRefresh(&destinationRoot);
}

namespace {

template <typename T>
void Put(std::string* bytes, const T& value) {
    bytes->append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool Get(const std::string& bytes, size_t* at, T* value) {
    if (bytes.size() - *at < sizeof *value) return false;
    std::memcpy(value, bytes.data() + *at, sizeof *value);
    *at += sizeof *value;
    return true;
}

}  // namespace

// Both processes are the same program on the same machine: the fields go as they lie in memory.
std::string UnixDetailsTakeFolders() {
    std::string bytes;
    for (const FolderLater& folder : folders) {
        Put(&bytes, static_cast<uint32_t>(folder.path.size()));
        bytes += folder.path;
        Put(&bytes, folder.hasMode);
        Put(&bytes, folder.mode);
        Put(&bytes, folder.times);
    }
    folders.clear();
    return bytes;
}

bool UnixDetailsAddFolders(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        FolderLater folder;
        uint32_t length = 0;
        if (!Get(bytes, &at, &length) || bytes.size() - at < length) return false;
        folder.path = bytes.substr(at, length);
        at += length;
        if (!Get(bytes, &at, &folder.hasMode) || !Get(bytes, &at, &folder.mode) ||
            !Get(bytes, &at, &folder.times)) {
            return false;
        }
        folders.push_back(folder);
    }
    return true;
}
