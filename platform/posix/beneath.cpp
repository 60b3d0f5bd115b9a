// Resolution beneath a destination's descriptor: openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, else a walk that opens each folder from the one
// above it with O_NOFOLLOW.
#include "platform/posix/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Descriptors that name a folder only for the *at calls made from them.
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Cleared once the kernel has said it has no openat2.
bool openat2Available = true;
bool walkSelected = false;

bool IsParentPart(const char* part, size_t length) {
    return length == 2 && part[0] == '.' && part[1] == '.';
}

// The part of path that lies below the destination, or null when path is not below it.
const char* BelowRoot(const BeneathRoot& root, const char* path) {
    if (!root.named) return nullptr;
    if (root.length == 0 && path[0] == '/') return nullptr;
    if (std::strncmp(path, root.prefix, root.length) != 0) return nullptr;
    const char* below = path + root.length;
    while (*below == '/') ++below;
    return *below != '\0' ? below : nullptr;
}

int RootFolder(BeneathRoot* root) {
    if (root->folder < 0) root->folder = open(root->length == 0 ? "." : root->prefix, FolderFlags);
    return root->folder;
}

// After a failed open of part from folder: ELOOP when part is a symbolic link, else the
// failure as it was (a walk with O_NOFOLLOW and O_DIRECTORY reports a link as no folder).
void ClassifyFailure(int folder, const char* part) {
    const int failure = errno;
    struct stat info;
    if (fstatat(folder, part, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        errno = ELOOP;
        return;
    }
    errno = failure;
}

// The folders of relative (their parts separated by slashes, none of them "..") opened one
// at a time from root: a new descriptor, or -1 with errno set.
int WalkFolders(int root, char* relative) {
    int folder = root;
    for (char* part = relative; *part != '\0';) {
        char* end = std::strchr(part, '/');
        if (end != nullptr) *end = '\0';
        int next = -1;
        if (*part != '\0') {
            next = openat(folder, part, FolderFlags | O_NOFOLLOW);
            if (next < 0) ClassifyFailure(folder, part);
        } else {
            next = openat(folder, ".", FolderFlags);
        }
        if (end != nullptr) *end = '/';
        const int failure = errno;
        if (folder != root) close(folder);
        errno = failure;
        if (next < 0) return -1;
        folder = next;
        if (end == nullptr) break;
        part = end + 1;
    }
    return folder;
}

// openat2 in one call where the kernel has it; -2 when it has not or asks to be tried again
// (a rename elsewhere on the file system meanwhile), for the walk instead.
int OpenFoldersAtOnce(int root, const char* relative) {
    if (!openat2Available || walkSelected) return -2;
    open_how how = {};
    how.flags = FolderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long folder = syscall(SYS_openat2, root, relative, &how, sizeof how);
    if (folder >= 0) return static_cast<int>(folder);
    if (errno == ENOSYS || errno == EPERM) openat2Available = false;
    if (errno == ENOSYS || errno == EPERM || errno == EAGAIN) return -2;
    // RESOLVE_BENEATH refuses an absolute link with EXDEV: a link all the same.
    if (errno == EXDEV) errno = ELOOP;
    return -1;
}

int OpenFolders(int root, char* relative) {
    const int folder = OpenFoldersAtOnce(root, relative);
    if (folder != -2) return folder;
    return WalkFolders(root, relative);
}

// Splits below (in place in place->buffer) into its folders and its last part; false with
// EACCES when a part is "..".
bool SplitBelow(BeneathPlace* place, char** folders) {
    char* below = place->buffer;
    size_t length = std::strlen(below);
    while (length > 0 && below[length - 1] == '/') below[--length] = '\0';
    for (const char* part = below; *part != '\0';) {
        const char* end = std::strchr(part, '/');
        const size_t partLength = end == nullptr ? std::strlen(part) : static_cast<size_t>(end - part);
        if (IsParentPart(part, partLength)) {
            errno = EACCES;
            return false;
        }
        if (end == nullptr) break;
        part = end + 1;
    }
    char* slash = std::strrchr(below, '/');
    place->name = slash == nullptr ? below : slash + 1;
    if (slash == nullptr) {
        *folders = nullptr;
        return true;
    }
    *slash = '\0';
    *folders = below;
    return true;
}

// The place uses the root's held folder until it is released.
void Borrow(BeneathRoot* root, BeneathPlace* place) {
    ++root->heldBorrowers;
    place->borrowed = root;
    place->folder = root->held;
}

}  // namespace

void BeneathRootName(BeneathRoot* root, const char* destination) {
    BeneathRootRefresh(root);
    root->named = false;
    root->length = 0;
    root->prefix[0] = '\0';
    if (destination == nullptr) return;
    const size_t length = std::strlen(destination);
    const bool slash = length > 0 && destination[length - 1] == '/';
    if (length + 2 > sizeof root->prefix) return;
    std::memcpy(root->prefix, destination, length);
    root->length = length;
    // "" stays the current folder; any other destination ends with a slash.
    if (length > 0 && !slash) root->prefix[root->length++] = '/';
    root->prefix[root->length] = '\0';
    root->named = true;
}

void BeneathRootForgetHeld(BeneathRoot* root) {
    if (root->heldBorrowers > 0) return;
    if (root->held >= 0) close(root->held);
    root->held = -1;
    root->heldPath[0] = '\0';
}

void BeneathRootRefresh(BeneathRoot* root) {
    BeneathRootForgetHeld(root);
    if (root->folder >= 0) close(root->folder);
    root->folder = -1;
}

bool BeneathPlaceOf(BeneathRoot* root, const char* path, BeneathPlace* place) {
    place->folder = AT_FDCWD;
    place->name = path;
    place->opened = -1;
    place->borrowed = nullptr;
    const char* below = BelowRoot(*root, path);
    if (below == nullptr) return true;
    if (std::strlen(below) >= sizeof place->buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(place->buffer, below);
    char* folders = nullptr;
    if (!SplitBelow(place, &folders)) return false;
    const int top = RootFolder(root);
    if (top < 0) return false;
    place->folder = top;
    if (folders == nullptr) return true;
    if (root->held >= 0 && std::strcmp(root->heldPath, folders) == 0) {
        Borrow(root, place);
        return true;
    }
    // Copied first: the walk splits folders in place for a moment.
    char asked[sizeof root->heldPath];
    std::strcpy(asked, folders);
    const int folder = OpenFolders(top, folders);
    if (folder < 0) return false;
    // A held folder another place still uses stays; this place then owns its own.
    if (root->heldBorrowers > 0) {
        place->opened = folder;
        place->folder = folder;
        return true;
    }
    BeneathRootForgetHeld(root);
    root->held = folder;
    std::strcpy(root->heldPath, asked);
    Borrow(root, place);
    return true;
}

void BeneathPlaceRelease(BeneathPlace* place) {
    if (place->opened >= 0) close(place->opened);
    place->opened = -1;
    if (place->borrowed != nullptr) --place->borrowed->heldBorrowers;
    place->borrowed = nullptr;
}

void BeneathSelectWalk(bool walk) { walkSelected = walk; }
