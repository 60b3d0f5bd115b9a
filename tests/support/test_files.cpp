#include "test_files.h"

#include "corpus_folder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace zipex_test {

namespace {

std::string nativeSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '/', pathSeparator());
    return path;
}

std::string parentOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string uniqueName(const std::string& prefix) {
    static std::mt19937_64 generator{std::random_device{}() ^
                                     static_cast<uint64_t>(std::time(nullptr))};
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%016llx",
                  static_cast<unsigned long long>(generator()));
    return prefix + "-" + suffix;
}

// Gives the owner every permission on everything below root, so that read-only files and
// folders (which would refuse deletion on Windows, or of their contents on Linux) can go.
void makeWritable(const fs::path& root) {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (!it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

#ifdef _WIN32

void listBelow(const std::string& root, const std::string& relative, bool withFolders,
               std::vector<std::string>& out) {
    const std::string folder = relative.empty() ? root : joinPath(root, relative);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(joinPath(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = relative.empty() ? name : relative + "/" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (withFolders) {
                out.push_back(path + "/");
            }
            listBelow(root, path, withFolders, out);
        } else {
            out.push_back(path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool makeOneFolder(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

#else

void listBelow(const std::string& root, const std::string& relative, bool withFolders,
               std::vector<std::string>& out) {
    std::error_code ec;
    const fs::path folder = relative.empty() ? fs::path(root) : fs::path(root) / relative;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = relative.empty() ? name : relative + "/" + name;
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            if (withFolders) {
                out.push_back(path + "/");
            }
            listBelow(root, path, withFolders, out);
        } else {
            out.push_back(path);
        }
    }
}

bool makeOneFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || folderExists(path);
}

#endif

std::vector<std::string> sortedListing(const std::string& root, bool withFolders) {
    std::vector<std::string> out;
    listBelow(root, std::string(), withFolders, out);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

char pathSeparator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string joinPath(const std::string& base, const std::string& relative) {
    if (base.empty()) {
        return nativeSeparators(relative);
    }
#ifdef _WIN32
    // The last byte may be the second half of a double-byte character (0x5C in code page 932).
    const char* end = base.c_str() + base.size();
    const char* last = CharPrevA(base.c_str(), end);
    const bool hasSeparator = last == end - 1 && (*last == '/' || *last == '\\');
#else
    const bool hasSeparator = base.back() == '/';
#endif
    return base + (hasSeparator ? "" : std::string(1, pathSeparator())) +
           nativeSeparators(relative);
}

TempDir::TempDir(const std::string& prefix) {
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / uniqueName(prefix);
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
    const fs::path root(path_);
    makeWritable(root);
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string TempDir::file(const std::string& relative) const { return joinPath(path_, relative); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

std::string readTextFile(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string parent = parentOf(path);
    if (!parent.empty()) {
        makeFolders(parent);
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    const bool closed = std::fclose(f) == 0;
    if (written != bytes.size() || !closed) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void makeFolders(const std::string& path) {
    if (path.empty() || folderExists(path)) {
        return;
    }
    const std::string parent = parentOf(path);
    // Stop at a root ("/", "C:") whose parent is itself or empty.
    if (!parent.empty() && parent != path && parent.back() != ':') {
        makeFolders(parent);
    }
    if (!makeOneFolder(path)) {
        throw std::runtime_error("cannot create folder " + path);
    }
}

std::vector<std::string> listFiles(const std::string& root) { return sortedListing(root, false); }

int64_t fileSize(const std::string& path) {
    if (!fileExists(path)) return -1;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

std::vector<std::string> listEntries(const std::string& root) {
    return sortedListing(root, true);
}

#ifdef _WIN32

bool fileExists(const std::string& path) {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::string& path) {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The conversion Windows itself offers for showing a file time (FileTimeToLocalFileTime, with
// the bias now in force), the counterpart of LocalFileTimeToFileTime that sets it.
std::optional<LocalTime> fileModifiedLocal(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    FILETIME local;
    SYSTEMTIME t;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !FileTimeToSystemTime(&local, &t)) {
        return std::nullopt;
    }
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

bool isReadOnly(const std::string& path) {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

void setReadOnly(const std::string& path, bool readOnly) {
    const DWORD a = attributesOf(path);
    const DWORD wanted = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~FILE_ATTRIBUTE_READONLY);
    if (a == INVALID_FILE_ATTRIBUTES || !SetFileAttributesA(path.c_str(), wanted)) {
        throw std::runtime_error("cannot change the attributes of " + path);
    }
}

#else

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<LocalTime> fileModifiedLocal(const std::string& path) {
    struct stat st;
    struct tm t;
    if (::stat(path.c_str(), &st) != 0 || ::localtime_r(&st.st_mtime, &t) == nullptr) {
        return std::nullopt;
    }
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

bool isReadOnly(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

void setReadOnly(const std::string& path, bool readOnly) {
    struct stat st;
    const mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
    if (::stat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot query " + path);
    }
    const mode_t mode = readOnly ? (st.st_mode & ~writeBits) : (st.st_mode | S_IWUSR);
    if (::chmod(path.c_str(), mode & 07777) != 0) {
        throw std::runtime_error("cannot change the mode of " + path);
    }
}

#endif

std::optional<std::string> corpusFile(const std::string& name) {
    std::string folder = kCorpusFolder;
#ifdef _WIN32
    // A Windows build run under Wine sees the Linux root folder as drive Z:.
    if (!folder.empty() && folder.front() == '/' && !folderExists(folder)) {
        folder = "Z:" + folder;
    }
#endif
    const std::string path = joinPath(folder, name);
    if (!fileExists(path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace zipex_test
