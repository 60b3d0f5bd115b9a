/*
 * Gives tests one set of file helpers over two platform branches, Win32 and POSIX: temporary and
 * current folders that are undone by destructors, whole-file reading and writing, sorted listings,
 * attributes, links and pipes. Paths are built by joinPath, while listings use '/' on both
 * platforms. In the Windows branch links and pipes are made by a Unix shell reached through Wine
 * and noted in a process-wide list, which the destructor of TempDir consults before it deletes its
 * folder. Reading, writing and attribute changes throw on failure; queries answer with false, -1
 * or nullopt.
 */
#include "test_files.h"

#include "corpus_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include "platform/win32/win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace zipex_test {

namespace {

std::string nativeSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '/', pathSeparator());
    return path;
}

// Cuts at the last separator of either kind: "a/b/c" gives "a/b". Both "name" and "/name" give an
// empty string, which callers take as no parent to create.
std::string parentOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// The generator is static, so successive calls continue one sequence instead of seeding anew. Its
// 64 bits become 16 hex digits, which with the terminator take 17 of the 20 bytes.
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
    // The root comes first, since a folder without read permission could not be iterated at all.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        // Changing permissions follows a link, so links are skipped to leave their targets,
        // perhaps outside root, alone. A folder gets its permissions here before the increment
        // descends into it.
        if (!it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

#ifdef _WIN32

// Declared early for the destructor of TempDir; the definition further down needs the Wine
// helpers.
void removeSpecialFilesBelow(const std::string& root);

// Appends paths relative to root, joined by '/', with a trailing '/' on folders. Relative is empty
// at the top call and grows by one name per level. A folder that cannot be searched adds nothing
// and raises no error.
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
        // A link to a folder is listed, not entered: what it leads to is not below root.
        const DWORD folderOnly = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if ((found.dwFileAttributes & folderOnly) == FILE_ATTRIBUTE_DIRECTORY) {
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

// Yields the same form of paths as the Windows branch. An error ends the listing of that folder
// quietly, keeping what was found so far.
void listBelow(const std::string& root, const std::string& relative, bool withFolders,
               std::vector<std::string>& out) {
    std::error_code ec;
    const fs::path folder = relative.empty() ? fs::path(root) : fs::path(root) / relative;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = relative.empty() ? name : relative + "/" + name;
        std::error_code typeError;
        // is_directory follows links, so the second test is what keeps a link to a folder from
        // being entered; it is listed like a file, and a cycle of links cannot cause endless
        // recursion.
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
    // mkdir also fails when the folder is already there, for instance made by another process
    // since the caller looked; that counts as success.
    return ::mkdir(path.c_str(), 0777) == 0 || folderExists(path);
}

#endif

std::vector<std::string> sortedListing(const std::string& root, bool withFolders) {
    std::vector<std::string> out;
    listBelow(root, std::string(), withFolders, out);
    // The system returns entries in no dependable order. Sorting by bytes makes listings
    // comparable and puts a folder "a/" ahead of its content "a/b".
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

// Only relative has its '/' converted; base is kept as given. An empty base adds no separator, so
// a relative path stays relative. On POSIX both "/tmp" and "/tmp/" joined with "a/b" give
// "/tmp/a/b".
std::string joinPath(const std::string& base, const std::string& relative) {
    if (base.empty()) {
        return nativeSeparators(relative);
    }
#ifdef _WIN32
    // The last byte may be the second half of a double-byte character (0x5C in code page 932).
    const char* end = base.c_str() + base.size();
    // CharPrevA steps back over a whole character. After a double-byte one, last is end - 2, so
    // its second byte is not mistaken for a separator.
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
        // create_directory returns false when the name is taken, and another name is tried. Only a
        // folder created by this very call is adopted, because the destructor deletes it with
        // everything inside.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

// The order matters: links and pipes that Windows calls may not see go first, then permissions are
// opened up, then the tree is removed. The error code keeps a failed removal from throwing out of
// the destructor.
TempDir::~TempDir() {
#ifdef _WIN32
    removeSpecialFilesBelow(path_);
#endif
    const fs::path root(path_);
    makeWritable(root);
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string TempDir::file(const std::string& relative) const { return joinPath(path_, relative); }

// Joins with a backslash on every platform and leaves relative as it is, unlike file().
std::string TempDir::libraryPath(const std::string& relative) const {
    return path_ + "\\" + relative;
}

namespace {

bool enterFolder(const std::string& path) {
#ifdef _WIN32
    return SetCurrentDirectoryA(path.c_str()) != FALSE;
#else
    return ::chdir(path.c_str()) == 0;
#endif
}

}  // namespace

std::string currentFolder() {
    char path[4096];
#ifdef _WIN32
    const DWORD length = GetCurrentDirectoryA(sizeof path, path);
    // The call returns 0 on failure and the size it needs when the buffer is too small; both
    // become an empty string.
    return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
#else
    return ::getcwd(path, sizeof path) == nullptr ? std::string() : std::string(path);
#endif
}

// The old folder is recorded before the change. If it cannot be told, the folder is not changed,
// since there would be no way back. Failures are reported to GoogleTest without throwing, so the
// test body still runs.
CurrentFolder::CurrentFolder(const std::string& path) : previous_(currentFolder()) {
    if (previous_.empty()) {
        ADD_FAILURE() << "cannot tell the current folder";
        return;
    }
    entered_ = enterFolder(path);
    if (!entered_) ADD_FAILURE() << "cannot make " << path << " the current folder";
}

CurrentFolder::~CurrentFolder() {
    // Goes back only if the constructor did change folders. The current folder belongs to the
    // whole process, so nested objects must end in reverse order of their creation.
    if (entered_ && !enterFolder(previous_)) {
        ADD_FAILURE() << "cannot make " << previous_ << " the current folder again";
    }
}

void makeRemovable(const std::string& path) { makeWritable(fs::path(path)); }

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
    // fread returns 0 both at the end and on an error; only ferror tells them apart. It is asked
    // before fclose, after which the stream may not be used, and the throw waits until the file is
    // closed.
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

// Creates missing parent folders and replaces any earlier content. Empty bytes leave an empty
// file.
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
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
    // The close comes before the check, so the stream is released on failure too.
    const bool closed = std::fclose(f) == 0;
    if (written != bytes.size() || !closed) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Works from the outermost missing folder inwards: for "a/b/c" with only "a" present, the call for
// "a/b" returns after making it, then "a/b/c" is made. An empty path or an existing folder ends
// the recursion.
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

// Lists whatever is not entered as a folder, links and pipes included. An empty folder leaves no
// trace here; listEntries shows it.
std::vector<std::string> listFiles(const std::string& root) { return sortedListing(root, false); }

// Returns -1 for a missing path, a folder or a size that cannot be read, so 0 means an existing
// empty file.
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
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder.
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
    // For a missing path, wanted was computed from the invalid value; the test of a comes first,
    // so it is never applied.
    if (a == INVALID_FILE_ATTRIBUTES || !SetFileAttributesA(path.c_str(), wanted)) {
        throw std::runtime_error("cannot change the attributes of " + path);
    }
}

#else

// stat follows links: a link to a regular file counts as a file, a dangling link as absent.
// Folders and pipes give false.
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
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 stand for January 2024.
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Looks at the owner's write bit alone, not at whether this process could write; root may write
// regardless. A missing path gives false.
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
    // Read-only clears all three write bits, while the way back sets only the owner's: 0666
    // becomes 0444, then 0644.
    const mode_t mode = readOnly ? (st.st_mode & ~writeBits) : (st.st_mode | S_IWUSR);
    // st_mode also carries the file type; the mask passes on just the permission and special bits.
    if (::chmod(path.c_str(), mode & 07777) != 0) {
        throw std::runtime_error("cannot change the mode of " + path);
    }
}

#endif

#ifdef _WIN32

namespace {

// Wine's own export that spells a Windows path as the Unix path it stands for; absent on
// Windows proper.
using UnixFileNameProc = char*(__cdecl*)(const wchar_t*);

// Returns nullopt on Windows proper, where the export is missing. The functions that make links
// and pipes then return false, so callers must be ready for that.
std::optional<std::string> unixPath(const std::string& path) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC proc = kernel == nullptr ? nullptr : GetProcAddress(kernel, "wine_get_unix_file_name");
    if (proc == nullptr) return std::nullopt;
    auto toUnix = reinterpret_cast<UnixFileNameProc>(reinterpret_cast<void (*)()>(proc));
    wchar_t wide[1024];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 1024) == 0) return std::nullopt;
    char* unix = toUnix(wide);
    if (unix == nullptr) return std::nullopt;
    std::string result = unix;
    // The string was allocated on the process heap by the export, so it is copied first and then
    // released there.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Wine starts a Unix program given by its Unix path, but its process cannot be waited for
// from the Windows side: the shell leaves a marker file once the commands have succeeded, and
// the marker is awaited instead. Only single-quote-free words reach the script.
bool runUnixShell(const std::string& script) {
    const std::string marker = (fs::temp_directory_path() / uniqueName("zipex-done")).string();
    const std::optional<std::string> unixMarker = unixPath(marker);
    if (!unixMarker) return false;
    // The && ties the marker to success, and ": >" creates it empty. For a pipe the shell gets:
    // mkfifo '/tmp/p' && : > '/tmp/marker'.
    std::string commandLine = "/bin/sh -c \"" + script + " && : > '" + *unixMarker + "'\"";
    // CreateProcessA takes a writable command line, so it gets a terminated copy instead of the
    // string's own buffer.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Looks up to 400 times, 50 ms apart, about 20 seconds in all. A command that fails leaves no
    // marker, so it costs the full wait before false is returned.
    for (int waited = 0; waited < 400; ++waited) {
        if (GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileA(marker.c_str());
            return true;
        }
        Sleep(50);
    }
    return false;
}

std::string quoted(const std::string& word) { return "'" + word + "'"; }

// Links and pipes that Windows programs under Wine cannot always see (a dangling link) or
// remove; TempDir removes the ones below it with the Unix rm.
std::vector<std::string>& specialFiles() {
    static std::vector<std::string> paths;
    return paths;
}

// Appends the quoted Unix form of path as the command's last word, so command must be complete up
// to there, such as ln -s 'target'. The path is registered for later removal only once the shell
// has succeeded.
bool makeSpecial(const std::string& path, const std::string& command) {
    const std::optional<std::string> unix = unixPath(path);
    if (!unix || !runUnixShell(command + " " + quoted(*unix))) return false;
    specialFiles().push_back(path);
    return true;
}

// Collects the registered paths that start with root into one rm command, since each shell run
// means a new process and a wait for its marker. Other paths stay registered for the TempDir they
// belong to. With nothing to remove, no shell is started.
void removeSpecialFilesBelow(const std::string& root) {
    std::string script;
    std::vector<std::string> kept;
    for (const std::string& path : specialFiles()) {
        const std::optional<std::string> unix = unixPath(path);
        if (path.compare(0, root.size(), root) != 0 || !unix) {
            kept.push_back(path);
            continue;
        }
        script += (script.empty() ? "rm -f " : " ") + quoted(*unix);
    }
    specialFiles() = kept;
    if (!script.empty()) runUnixShell(script);
}

}  // namespace

// The target goes into the link exactly as given, without translation to a Unix path, so relative
// and dangling targets can be made.
bool makeSymlink(const std::string& target, const std::string& link) {
    return makeSpecial(link, "ln -s " + quoted(target));
}

bool makeHardLink(const std::string& existing, const std::string& link) {
    // Unlike a symlink's target, the existing file must be found by ln itself, so its path is
    // translated.
    const std::optional<std::string> from = unixPath(existing);
    return from && makeSpecial(link, "ln " + quoted(*from));
}

bool makeFifo(const std::string& path) { return makeSpecial(path, "mkfifo"); }

std::optional<std::string> linkTarget(const std::string&) { return std::nullopt; }

#else

bool makeSymlink(const std::string& target, const std::string& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool makeHardLink(const std::string& existing, const std::string& link) {
    return ::link(existing.c_str(), link.c_str()) == 0;
}

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }

std::optional<std::string> linkTarget(const std::string& path) {
    char text[4096];
    const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
    if (n < 0) return std::nullopt;
    // readlink adds no terminator, so the string is built from the returned length.
    return std::string(text, static_cast<size_t>(n));
}

#endif

// Gives the full path of a corpus file, or nullopt when it is not there, which leaves the caller
// to decide what a missing corpus means.
std::optional<std::string> corpusFile(const std::string& name) {
    std::string folder = kCorpusFolder;
#ifdef _WIN32
    // A Windows build run under Wine sees the Linux root folder as drive Z:.
    if (!folder.empty() && folder.front() == '/' && !folderExists(folder)) {
        // Thus "/data/corpus" becomes "Z:/data/corpus". A folder that is found as written keeps
        // its spelling.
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
