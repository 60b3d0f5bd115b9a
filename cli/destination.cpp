// Making the destination folder, and saying why it cannot be made.
#include "cli/destination.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/display_escape.h"
#include "cli/messages.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes every folder of the path from its top down, each with its own mkdir, so that a
// failure is the system's errno of the one that failed: EEXIST when a file holds the name
// (as unzip says), ENOTDIR when one holds a folder above it, EROFS, EACCES. 0 when the folder
// is there.
int MakeFolders(const std::string& path) {
    int last = 0;
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        last = mkdir(part.c_str(), 0777) == 0 ? 0 : errno;
        if (last != 0 && last != EEXIST) return last;
        if (end == std::string::npos) break;
    }
    if (IsFolder(path)) return 0;
    return last != 0 ? last : ENOTDIR;
}

}  // namespace

bool DestinationPrepare(const char* directory) {
    const int error = MakeFolders(directory);
    if (error == 0) return true;
    fputs(CannotCreateFolderLine(EscapeControls(directory), strerror(error)).c_str(), stderr);
    // The engine takes the reason of the failed destination from errno.
    errno = error;
    return false;
}
