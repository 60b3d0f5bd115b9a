/*
 * Makes and inspects the files and folders the platform tests need, through the C library, Win32
 * or POSIX calls. Every path for <cstdio> or a POSIX call first goes through SystemPath, while the
 * Win32 calls take it as given. The writers report trouble as test failures, the queries as plain
 * return values, and WriteReadOnlyFile checks its own result with IsReadOnly.
 */
#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include "platform/win32/version.h"
#include "platform/win32/win32.h"
#else
#include <sys/stat.h>
#endif

std::string SystemPath(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    std::string result = path;
    // "out\d\a.txt" becomes "out/d/a.txt". A path already spelled with slashes comes out
    // unchanged, so converting twice does no harm.
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
#endif
}

// ASSERT_* returns from this function only: the calling test runs on after a failure here.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(SystemPath(path).c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes the buffered bytes, so a write error may show only here. Both results are
    // checked after the close, so that a failed check cannot leave the file open.
    int closed = std::fclose(file);
    ASSERT_EQ(written, bytes.size()) << path;
    ASSERT_EQ(closed, 0) << path;
}

bool ReadFileBytes(const std::string& path, std::string* bytes) {
    std::FILE* file = std::fopen(SystemPath(path).c_str(), "rb");
    if (file == nullptr) return false;
    // Reached only once the file is open: a failed open leaves the caller's string as it was.
    bytes->clear();
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
    std::fclose(file);
    return true;
}

#ifdef _WIN32
void WriteReadOnlyFile(const std::string& path, const std::string& bytes) {
    // The read-only attribute binds later opens, not the handle that creates the file, so the
    // write below still succeeds.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(wrote) << path;
    ASSERT_EQ(written, bytes.size()) << path;
    ASSERT_TRUE(IsReadOnly(path)) << path;
}

bool IsFile(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnly(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

uint32_t AttributesAt(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? NoAttributes : attributes;
}
#else
// Read-only is the owner's missing write bit, as the file layer takes it.
void WriteReadOnlyFile(const std::string& path, const std::string& bytes) {
    WriteFileBytes(path, bytes);
    // The mode changes last, since a file without write bits could not be opened for writing by an
    // ordinary user.
    ASSERT_EQ(chmod(SystemPath(path).c_str(), 0444), 0) << path;
    ASSERT_TRUE(IsReadOnly(path)) << path;
}

bool IsFile(const std::string& path) {
    struct stat info;
    // Anything but a folder counts, so a link, even one to a folder, is a file here.
    return lstat(SystemPath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return lstat(SystemPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsReadOnly(const std::string& path) {
    struct stat info;
    return lstat(SystemPath(path).c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

uint32_t AttributesAt(const std::string& path) {
    struct stat info;
    // The mode keeps its file type bits, so callers can apply S_ISREG and the like to the result.
    return lstat(SystemPath(path).c_str(), &info) == 0 ? static_cast<uint32_t>(info.st_mode)
                                                       : NoAttributes;
}
#endif

bool ReadOnlyFilesAreProtected(const TempDir& folder) {
#ifndef _WIN32
    // The file layer keeps this rule for every user; a probe would hide its failure.
    static_cast<void>(folder);
    return true;
#else
    std::string probe = folder.libraryPath("read-only-probe");
    WriteReadOnlyFile(probe, "probe");
    HANDLE file =
        CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool protectedFile = file == INVALID_HANDLE_VALUE;
    if (!protectedFile) CloseHandle(file);
    // DeleteFileA refuses a read-only file, so the attribute goes first.
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return protectedFile;
#endif
}

bool MakeFolder(const std::string& path) {
#ifdef _WIN32
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
#else
    return mkdir(SystemPath(path).c_str(), 0777) == 0;
#endif
}

bool FileSystemTakesName(const TempDir& folder, const std::string& name) {
#ifdef _WIN32
    // An existing folder makes this false too, so a second probe of the same name in the same
    // folder fails.
    return CreateDirectoryA(folder.libraryPath("probe-" + name).c_str(), nullptr) != FALSE;
#else
    return mkdir(SystemPath(folder.libraryPath("probe-" + name)).c_str(), 0777) == 0;
#endif
}

#ifdef _WIN32
bool SelectDoubleByteCodePage() {
    // The run made for the double-byte tests sets ZIPEX_REQUIRE_CP932: there a missing
    // ja_JP locale (Wine then falls back to code page 1252) is a failure, not a skip.
    if (GetACP() != 932 && std::getenv("ZIPEX_REQUIRE_CP932") != nullptr)
        ADD_FAILURE() << "ANSI code page is " << GetACP() << ", not 932";
    // ADD_FAILURE does not return, so a required run records the failure and still gets false
    // here.
    return GetACP() == 932;
}

// Not the opposite of the function above: under code page 936, 0x95 is a lead byte as well, and
// both answer false.
bool SelectSingleByteCodePage() { return !IsDBCSLeadByte(0x95); }
#endif
