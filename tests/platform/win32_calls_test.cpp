// The Win32 behaviour the platform layer relies on. On Windows these tests describe the system;
// on Linux they hold the stand-in to the same behaviour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32.h"
#include "platform_test_support.h"

namespace {

constexpr DWORD Read = GENERIC_READ;
constexpr DWORD Write = GENERIC_WRITE;
constexpr DWORD ReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD ShareRead = FILE_SHARE_READ;
// FILE_SHARE_DELETE is in neither share constant, so a file opened with them cannot be deleted or
// replaced until its handle is closed.
constexpr DWORD ShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Answers INVALID_HANDLE_VALUE on failure. Otherwise the caller owns the handle and must close it.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD creation) {
    return CreateFileA(path.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. If the read
// fails, the caller gets an empty string.
std::string Contents(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, &bytes)) << path;
    return bytes;
}

// Sharing is checked both ways: the second open's access must be allowed by the first one's share
// mode, and the first one's access by the second one's share mode. In "denying writes to a writer"
// the second open only reads, which the first allows, but it shares reading alone while the first
// holds write access, so it is refused.
TEST(Win32SharingTest, SecondOpenMustFitTheFirst) {
    struct Case {
        const char* what;
        DWORD firstAccess;
        DWORD firstShare;
        DWORD secondAccess;
        DWORD secondShare;
        bool conflict;
    };
    const Case cases[] = {
        {"two readers", Read, ShareRead, Read, ShareRead, false},
        {"a writer while writing is denied", Read, ShareRead, Write, ShareBoth, true},
        {"a writer while writing is shared", Read, ShareBoth, Write, ShareBoth, false},
        {"denying writes to a writer", ReadWrite, ShareBoth, Read, ShareRead, true},
        {"sharing writes with a writer", ReadWrite, ShareRead, Read, ShareBoth, false},
        {"a reader of an exclusive file", Read, 0, Read, ShareBoth, true},
        {"two read-write opens denying writes", ReadWrite, ShareRead, ReadWrite, ShareRead, true},
    };
    TempDir folder;
    std::string path = folder.libraryPath("shared.bin");
    WriteFileBytes(path, "contents");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // Cleared so that an error left by an earlier call cannot satisfy the check, and read back
        // right after the open, before another call can change it.
        SetLastError(NO_ERROR);
        HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
        DWORD error = GetLastError();
        EXPECT_EQ(second == INVALID_HANDLE_VALUE, c.conflict);
        if (c.conflict) {
            EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
        }
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        // Both handles must be closed before the next case, or they would take part in its sharing
        // check.
        CloseHandle(first);
    }
}

// CREATE_ALWAYS empties an existing file, so the sharing check has to come before the truncation.
// This is the case of an output path that names the archive being read.
TEST(Win32SharingTest, RefusedCreationLeavesTheFileIntact) {
    TempDir folder;
    std::string path = folder.libraryPath("a.zip");
    WriteFileBytes(path, "archive bytes");
    HANDLE archive = Open(path, Read, ShareRead, OPEN_EXISTING);
    ASSERT_NE(archive, INVALID_HANDLE_VALUE);
    SetLastError(NO_ERROR);
    HANDLE output = Open(path, ReadWrite, ShareRead, CREATE_ALWAYS);
    EXPECT_EQ(output, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(archive);
    EXPECT_EQ(Contents(path), "archive bytes");
}

// The same delete is tried twice, with the handle open and after it is closed, which shows that
// the open handle alone caused the refusal.
TEST(Win32SharingTest, OpenFileCannotBeDeleted) {
    TempDir folder;
    std::string path = folder.libraryPath("a.zip");
    WriteFileBytes(path, "archive bytes");
    HANDLE archive = Open(path, Read, ShareRead, OPEN_EXISTING);
    ASSERT_NE(archive, INVALID_HANDLE_VALUE);
    SetLastError(NO_ERROR);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(archive);
    EXPECT_EQ(Contents(path), "archive bytes");
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(IsFile(path));
}

TEST(Win32ReadOnlyTest, ReadOnlyFileRefusesWritingAndDeletion) {
    TempDir folder;
    std::string path = folder.libraryPath("locked.txt");
    WriteReadOnlyFile(path, "keep me");
    SetLastError(NO_ERROR);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    // The attribute gives ERROR_ACCESS_DENIED, unlike the ERROR_SHARING_VIOLATION of a file held
    // open, so callers can tell the two refusals apart.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Only the opens for writing depend on this probe. The refused deletion above and the reading
    // below are expected on every system.
    if (ReadOnlyFilesAreProtected(folder)) {
        SetLastError(NO_ERROR);
        EXPECT_EQ(Open(path, Write, ShareRead, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        SetLastError(NO_ERROR);
        EXPECT_EQ(Open(path, ReadWrite, ShareRead, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Reached after the refused CREATE_ALWAYS, so it also shows that the attempt did not empty the
    // file.
    EXPECT_EQ(Contents(path), "keep me");
    HANDLE reader = Open(path, Read, ShareRead, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

    // Clearing the attribute is what makes the deletion below possible.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(IsReadOnly(path));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(IsFile(path));
}

TEST(Win32OpenTest, FoldersAndTrailingSeparatorsDoNotOpen) {
    TempDir folder;
    std::string file = folder.libraryPath("file.txt");
    WriteFileBytes(file, "x");
    EXPECT_EQ(Open(folder.path(), Read, ShareRead, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(file + "\\", Read, ShareRead, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS would normally make a missing file. The next check asks for the name without
    // its backslash, to see that no file "new" was made on the way to the failure.
    EXPECT_EQ(Open(folder.libraryPath("new\\"), ReadWrite, ShareRead, CREATE_ALWAYS),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileAttributesA(folder.libraryPath("new").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Open(folder.libraryPath("missing"), Read, ShareRead, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
}

// SetFilePointer returns only the low 32 bits of the new position, and one valid low half equals
// INVALID_SET_FILE_POINTER. The last error decides, so it has to be cleared before the call.
TEST(Win32SeekTest, FailureValueIsToldApartByTheLastError) {
    TempDir folder;
    std::string path = folder.libraryPath("file.bin");
    WriteFileBytes(path, "0123456789");
    HANDLE file = Open(path, Read, ShareRead, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    LONG high = 0;
    SetLastError(NO_ERROR);
    // Moves to 4294967295 (0xFFFFFFFF with a high half of 0). The return value looks like a
    // failure, but the last error stays NO_ERROR, so the move succeeded.
    EXPECT_EQ(SetFilePointer(file, static_cast<LONG>(0xFFFFFFFFu), &high, FILE_BEGIN),
              INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_EQ(high, 0);

    high = 1;
    // High half 1 and low half 16 make the position 4294967296 + 16 = 4294967312. Being past the
    // end of the ten-byte file is no error for a seek.
    EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);

    high = -1;
    SetLastError(NO_ERROR);
    // With a high half of -1 the two halves form the 64-bit value -5, a position before the start
    // of the file.
    EXPECT_EQ(SetFilePointer(file, -5, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    char byte = 0;
    // Starts at 99 so that the 0 checked below must have been written by ReadFile.
    DWORD moved = 99;
    EXPECT_TRUE(ReadFile(file, &byte, 1, &moved, nullptr));  // beyond the end: nothing, no error
    EXPECT_EQ(moved, 0u);
    CloseHandle(file);
}

TEST(Win32VersionTest, VersionInfoOf148BytesReportsNt) {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    // 148 is the full size of OSVERSIONINFOA: five DWORDs (20 bytes) and a text of 128 chars. The
    // caller must set it before the call, because GetVersionExA checks it.
    info.dwOSVersionInfoSize = 148;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    // GetVersion keeps the major version in its lowest byte, so the two calls must agree on it.
    EXPECT_EQ(info.dwMajorVersion, GetVersion() & 0xFF);
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);  // the high bit marks platforms other than NT
    // A size smaller than the structure must be refused with an error.
    info.dwOSVersionInfoSize = 100;
    SetLastError(NO_ERROR);
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Win32CharTest, DoubleByteWalks) {
    SelectionReset reset;
    if (!SelectDoubleByteCodePage()) GTEST_SKIP() << "needs the ANSI code page 932";
    // The offsets are 'a' at 0, the double-byte character at 1 and 2, a real backslash at 3, 'b'
    // at 4 and the NUL at 5. A step forward from 1 therefore lands on 3, and a step back from 3
    // lands on 1.
    const char s[] = "a\x95\x5C\\b";
    EXPECT_EQ(CharNextA(s), s + 1);
    EXPECT_EQ(CharNextA(s + 1), s + 3);
    EXPECT_EQ(CharNextA(s + 5), s + 5);  // the NUL is not passed
    EXPECT_EQ(CharPrevA(s, s + 3), s + 1);
    EXPECT_EQ(CharPrevA(s, s + 4), s + 3);
    // At the start of the string the walk stays put, so a backward loop has to test for the start
    // itself.
    EXPECT_EQ(CharPrevA(s, s), s);
    // Backwards from inside the text, the walk starts from the front: 0x5C here is a trail byte.
    const char twice[] = "\x95\x5C\x95\x5C";
    EXPECT_EQ(CharPrevA(twice, twice + 4), twice + 2);
    EXPECT_EQ(CharPrevA(twice, twice + 2), twice);
}

TEST(Win32CharTest, SingleByteWalks) {
    SelectionReset reset;
    if (!SelectSingleByteCodePage()) GTEST_SKIP() << "needs a single-byte ANSI code page";
    // The bytes that form one character in code page 932 are two here, so steps from offset 1
    // forward and from offset 3 back both land on 2.
    const char s[] = "a\x95\x5C";
    EXPECT_EQ(CharNextA(s + 1), s + 2);
    EXPECT_EQ(CharPrevA(s, s + 3), s + 2);
}

TEST(Win32StringTest, CopyConcatenateCompareMeasure) {
    char buffer[32] = "garbage";
    EXPECT_EQ(lstrcpyA(buffer, "dest"), buffer);
    EXPECT_EQ(lstrcatA(buffer, "\\a.txt"), buffer);
    EXPECT_STREQ(buffer, "dest\\a.txt");
    // "dest" has 4 characters and "\\a.txt" has 6. The terminator is not counted.
    EXPECT_EQ(lstrlenA(buffer), 10);
    EXPECT_EQ(lstrcmpiA("DEST\\A.TXT", buffer), 0);
    // Ignoring case does not make a slash equal to a backslash.
    EXPECT_NE(lstrcmpiA("dest/a.txt", buffer), 0);
}

}  // namespace

namespace {

// CREATE_NEW makes a file only where nothing of the name exists.
TEST(Win32CreateNewTest, RefusesAnExistingFile) {
    TempDir folder;
    const std::string path = folder.libraryPath("new.txt");
    HANDLE first = Open(path, ReadWrite, ShareRead, CREATE_NEW);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Closed before the file is rewritten, since this handle does not share writing.
    CloseHandle(first);
    WriteFileBytes(path, "kept");
    SetLastError(NO_ERROR);
    // No handle is open at this point, so the refusal comes from the file's existence alone, and
    // "kept" below shows that it was not emptied.
    EXPECT_EQ(Open(path, ReadWrite, ShareRead, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Contents(path), "kept");
}

// MoveFileA never replaces; MoveFileExA with MOVEFILE_REPLACE_EXISTING does, unless the file
// it would replace is open without FILE_SHARE_DELETE. (A read-only file is refused by the file
// layer itself before it comes to this: Wine run as root would replace it.)
TEST(Win32MoveFileTest, ReplacesOnlyWhenAskedAndAllowed) {
    struct Case {
        const char* what;
        // Chooses MoveFileExA with MOVEFILE_REPLACE_EXISTING over plain MoveFileA.
        bool replace;
        bool targetHeldOpen;
        bool moved;
    };
    const Case cases[] = {
        {"MoveFileA onto an existing file", false, false, false},
        {"MoveFileExA onto an existing file", true, false, true},
        {"MoveFileExA onto a file held open", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so none sees the files another one left behind.
        TempDir folder;
        const std::string from = folder.libraryPath("new.txt");
        const std::string to = folder.libraryPath("old.txt");
        WriteFileBytes(from, "new");
        WriteFileBytes(to, "old");
        HANDLE held = c.targetHeldOpen ? Open(to, Read, ShareRead, OPEN_EXISTING)
                                       : INVALID_HANDLE_VALUE;
        const BOOL moved = c.replace
                               ? MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)
                               : MoveFileA(from.c_str(), to.c_str());
        // Closed only after the move was tried, so the handle was in force for it, and before the
        // checks read the target.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(moved != FALSE, c.moved);
        // A refused move must change nothing: the target still holds "old" and the source is still
        // there. After a successful one the target holds "new" and the source name is gone.
        EXPECT_EQ(Contents(to), c.moved ? "new" : "old");
        EXPECT_EQ(GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES, c.moved);
    }
}

// MoveFileA onto a free name renames.
TEST(Win32MoveFileTest, RenamesOntoAFreeName) {
    TempDir folder;
    const std::string from = folder.libraryPath("a.txt");
    const std::string to = folder.libraryPath("b.txt");
    WriteFileBytes(from, "moved");
    ASSERT_TRUE(MoveFileA(from.c_str(), to.c_str()));
    EXPECT_EQ(Contents(to), "moved");
    // The old name must be gone; a copy would pass the contents check above but not this one.
    EXPECT_EQ(GetFileAttributesA(from.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
