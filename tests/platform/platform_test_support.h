// Helpers for the platform tests: fixture files made without the layer under test, and the
// code page and platform selections that the Linux stand-in offers (on Windows the real system
// decides, and tests that need another setting skip). Temporary and current folders come from
// the shared test support; TempDir::libraryPath spells the paths the layer takes.
#ifndef ZIPEX_TESTS_PLATFORM_PLATFORM_TEST_SUPPORT_H
#define ZIPEX_TESTS_PLATFORM_PLATFORM_TEST_SUPPORT_H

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

// Fixture files, written and read with the C library, not with the layer under test.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file; false when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string* bytes);
// A read-only file with the given contents, made with the Win32 calls directly.
void WriteReadOnlyFile(const std::string& path, const std::string& bytes);

// What the system reports at path, asked through GetFileAttributesA.
bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);
bool IsReadOnly(const std::string& path);

// Whether the system refuses to open a read-only file for writing. Windows does, and so does
// the Linux stand-in for every user; Wine run by root does not.
bool ReadOnlyFilesAreProtected(const TempDir& folder);

// Whether the file system here can hold a folder named name (left in folder). Wine cannot map
// names beyond ASCII to file names when the locale it runs in is not installed.
bool FileSystemTakesName(const TempDir& folder, const std::string& name);

// Code page selections: true when the selection is in force (always on Linux; on Windows only
// when the system's ANSI code page already is such a code page).
bool SelectDoubleByteCodePage();
bool SelectSingleByteCodePage();

// Undoes every selection of the Linux stand-in (code page, OEM conversion, platform) when the
// object goes; nothing on Windows.
class SelectionReset {
public:
    SelectionReset() = default;
    ~SelectionReset();
    SelectionReset(const SelectionReset&) = delete;
    SelectionReset& operator=(const SelectionReset&) = delete;
};

#endif
