// Helpers for the platform tests: fixture files made without the layer under test, and the
// code page the system runs with (Windows only). Temporary and current folders come from
// the shared test support; TempDir::libraryPath spells the paths the layer takes.
#ifndef ZIPEX_TESTS_PLATFORM_PLATFORM_TEST_SUPPORT_H
#define ZIPEX_TESTS_PLATFORM_PLATFORM_TEST_SUPPORT_H

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "tests/support/test_files.h"

using zipex_test::CurrentFolder;
using zipex_test::TempDir;

// Closes a handle of the file layer when the object goes.
struct HeldFile {
    FileHandle handle = FileNoHandle();
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { FileClose(handle); }
};

// A layer path (backslashes) in the spelling <cstdio> and std::filesystem take.
std::string SystemPath(const std::string& path);

// A folder made with the system's call directly; false when it was not made.
bool MakeFolder(const std::string& path);

// Fixture files, written and read with the C library, not with the layer under test.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file; false when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string* bytes);
// A read-only file with the given contents, made with the system's calls directly.
void WriteReadOnlyFile(const std::string& path, const std::string& bytes);

// What the system reports at path, asked directly (a link is judged by itself).
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
bool IsReadOnly(const std::string& path);
// The attributes of what lies at path, a link judged by itself: GetFileAttributesA on Windows,
// lstat's mode on Linux; NoAttributes when nothing is there.
constexpr uint32_t NoAttributes = 0xFFFFFFFF;
uint32_t AttributesAt(const std::string& path);

// Whether the system refuses to open a read-only file for writing. Windows does; Wine run by
// root does not. On Linux the file layer refuses for every user.
bool ReadOnlyFilesAreProtected(const TempDir& folder);

// Whether the file system here can hold a folder named name (left in folder). Wine cannot map
// names beyond ASCII to file names when the locale it runs in is not installed.
bool FileSystemTakesName(const TempDir& folder, const std::string& name);

// The system's ANSI code page, on Windows (under Wine, LANG=ja_JP.UTF-8 gives 932): true when
// it is such a code page. Linux names are bytes and know none.
#ifdef _WIN32
bool SelectDoubleByteCodePage();
bool SelectSingleByteCodePage();
#endif

#endif
