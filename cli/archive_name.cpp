#include "cli/archive_name.h"

#include <sys/stat.h>

namespace {

// A link counts as what it points at, as opening the archive takes it.
bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string ArchiveAsUnzipFinds(const char* given) {
    const std::string path = given;
    if (IsRegularFile(path)) return path;
    for (const char* suffix : {".zip", ".ZIP"}) {
        if (IsRegularFile(path + suffix)) return path + suffix;
    }
    return path;
}
