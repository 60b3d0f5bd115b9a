/*
 * Makes and inspects the files the platform tests work on, and switches the settings those tests
 * depend on. Contents are written and read through the C library after SystemPath has adapted the
 * spelling, while attributes and read-only files go through Win32 calls. Off Windows the Select
 * functions change state that lasts beyond the call, so a test declares a SelectionReset first and
 * lets its destructor restore the defaults. On Windows they only report whether the system already
 * fits.
 */
#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32.h"

std::string SystemPath(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    std::string result = path;
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
#endif
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(SystemPath(path).c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(file, nullptr) << path;
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closed before any check so that a short write does not leave the file open. The result
    // matters because buffered bytes may be written only now.
    int closed = std::fclose(file);
    ASSERT_EQ(written, bytes.size()) << path;
    ASSERT_EQ(closed, 0) << path;
}

bool ReadFileBytes(const std::string& path, std::string* bytes) {
    std::FILE* file = std::fopen(SystemPath(path).c_str(), "rb");
    if (file == nullptr) return false;
    // Cleared only after the open succeeded, so a failed call leaves the caller's string alone.
    bytes->clear();
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
    std::fclose(file);
    return true;
}

void WriteReadOnlyFile(const std::string& path, const std::string& bytes) {
    // The attribute applies to later opens; the handle that creates the file can still write to
    // it.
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
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a read-only folder in the two functions below.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnly(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ReadOnlyFilesAreProtected(const TempDir& folder) {
#ifndef _WIN32
    // The stand-in keeps this rule for every user; a probe would hide its failure.
    static_cast<void>(folder);
    return true;
#else
    std::string probe = folder.libraryPath("read-only-probe");
    WriteReadOnlyFile(probe, "probe");
    HANDLE file =
        CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool protectedFile = file == INVALID_HANDLE_VALUE;
    if (!protectedFile) CloseHandle(file);
    // The attribute has to go first, since a read-only file cannot be deleted.
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return protectedFile;
#endif
}

bool FileSystemTakesName(const TempDir& folder, const std::string& name) {
    // Creation also fails when the folder exists, so a second call with the same folder and name
    // answers false.
    return CreateDirectoryA(folder.libraryPath("probe-" + name).c_str(), nullptr) != FALSE;
}

bool SelectDoubleByteCodePage() {
#ifdef _WIN32
    // The run made for the double-byte tests sets ZIPEX_REQUIRE_CP932: there a missing
    // ja_JP locale (Wine then falls back to code page 1252) is a failure, not a skip.
    if (GetACP() != 932 && std::getenv("ZIPEX_REQUIRE_CP932") != nullptr)
        ADD_FAILURE() << "ANSI code page is " << GetACP() << ", not 932";
    return GetACP() == 932;
#else
    PosixSelectCodePage(932);
    return true;
#endif
}

bool SelectSingleByteCodePage() {
#ifdef _WIN32
    return !IsDBCSLeadByte(0x95);
#else
    PosixSelectCodePage(0);
    return true;
#endif
}

SelectionReset::~SelectionReset() {
#ifndef _WIN32
    PosixSelectCodePage(0);
    PosixSelectOemConversion(false);
    PosixSelectPlatform(VER_PLATFORM_WIN32_NT, 5, 1);
#endif
}
