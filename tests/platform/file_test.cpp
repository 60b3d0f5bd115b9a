// The file layer: opening, creating, reading, writing, seeking, stamping and deleting.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/path.h"
#ifdef _WIN32
#include "platform/win32/version.h"
#include "platform/win32/win32.h"
#else
#include "platform/posix/read_fault.h"
#endif
#include "platform_test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const std::string Digits = "0123456789";

std::string Contents(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, &bytes)) << path;
    return bytes;
}

int64_t Position(FileHandle handle) {
    int64_t position = -2;
    EXPECT_EQ(FileSeek(handle, 0, FILE_ORIGIN_CURRENT, &position), ZS_OK);
    return position;
}

// A file that is no link (Windows shows a link to a file as that file).
bool IsPlainFile(const std::string& path) {
#ifdef _WIN32
    return IsFile(path);
#else
    return S_ISREG(AttributesAt(path));
#endif
}

// A path of the given length in bytes inside folder.
std::string PathOfLength(const TempDir& folder, size_t length) {
    std::string path = folder.libraryPath("");
    EXPECT_LT(path.size(), length);
    return path + std::string(length - path.size(), 'n');
}

TEST(FileOpenTest, MissingFileFailsAndStoresNoHandle) {
    TempDir folder;
    FileHandle handle = nullptr;
    EXPECT_EQ(FileOpenRead(&handle, folder.libraryPath("missing.zip").c_str()), ZS_OPEN_FAILED);
    EXPECT_EQ(handle, FileNoHandle());
#ifdef _WIN32
    // The context record's "no file" is the system's own.
    EXPECT_EQ(FileNoHandle(), INVALID_HANDLE_VALUE);
#endif
}

TEST(FileOpenTest, PathsLongerThanTheLimitAreRefused) {
    TempDir folder;
    std::string tooLong = PathOfLength(folder, MaxPathLength + 1);
    FileHandle handle = nullptr;
    EXPECT_EQ(FileCreate(&handle, tooLong.c_str(), 0), ZS_OPEN_FAILED);
    EXPECT_EQ(handle, FileNoHandle());
    handle = nullptr;
    EXPECT_EQ(FileOpenRead(&handle, tooLong.c_str()), ZS_OPEN_FAILED);
    EXPECT_EQ(handle, FileNoHandle());
    EXPECT_EQ(FileDelete(tooLong.c_str()), ZS_DELETE_FAILED);
    // Nothing was made under a shortened name either.
    EXPECT_FALSE(IsFile(tooLong.substr(0, MaxPathLength)));
    EXPECT_FALSE(IsFile(tooLong));
}

TEST(FileOpenTest, ReadersMayShareTheFile) {
    TempDir folder;
    std::string path = folder.libraryPath("a.zip");
    WriteFileBytes(path, Digits);
    HeldFile first;
    HeldFile second;
    ASSERT_EQ(FileOpenRead(&first.handle, path.c_str()), ZS_OK);
    ASSERT_EQ(FileOpenRead(&second.handle, path.c_str()), ZS_OK);
    char byte = 0;
    EXPECT_EQ(FileRead(second.handle, &byte, 1, nullptr), ZS_OK);
    EXPECT_EQ(byte, '0');
}

// The archive stays open for reading, write sharing denied, for the whole extraction: no
// spelling of its name may then be used to overwrite or delete it.
TEST(FileOpenTest, OpenArchiveCannotBeOverwrittenUnderAnotherSpelling) {
    TempDir folder;
    CurrentFolder current(folder.path());
    ASSERT_TRUE(current.entered());
    ASSERT_TRUE(MakeFolder(folder.libraryPath("x")));
    std::string archive = folder.libraryPath("x\\a.zip");
    WriteFileBytes(archive, Digits);
    std::string forwardSlashes = archive;
    for (char& c : forwardSlashes) {
        if (c == '\\') c = '/';
    }
    const std::string spellings[] = {archive, forwardSlashes, "x\\a.zip", "x/a.zip",
                                     ".\\x\\..\\x\\a.zip"};

    HeldFile archiveFile;
    ASSERT_EQ(FileOpenRead(&archiveFile.handle, archive.c_str()), ZS_OK);
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        FileHandle output = nullptr;
        EXPECT_EQ(FileCreate(&output, spelling.c_str(), 0), ZS_OPEN_FAILED);
        EXPECT_EQ(output, FileNoHandle());
        EXPECT_EQ(FileDelete(spelling.c_str()), ZS_DELETE_FAILED);
        EXPECT_EQ(Contents(archive), Digits);
    }
    FileClose(archiveFile.handle);
    archiveFile.handle = FileNoHandle();

    // Every spelling named the archive: once it is closed, each one empties it.
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        WriteFileBytes(archive, Digits);
        HeldFile output;
        EXPECT_EQ(FileCreate(&output.handle, spelling.c_str(), 0), ZS_OK);
        FileClose(output.handle);
        output.handle = FileNoHandle();
        EXPECT_EQ(Contents(archive), "");
    }
}

TEST(FileCreateTest, CreatesAnEmptyFileOverAnExistingOne) {
    TempDir folder;
    std::string path = folder.libraryPath("out.txt");
    WriteFileBytes(path, "old contents");
    HeldFile out;
    ASSERT_EQ(FileCreate(&out.handle, path.c_str(), 0), ZS_OK);
    int64_t end = -2;
    EXPECT_EQ(FileSeek(out.handle, 0, FILE_ORIGIN_END, &end), ZS_OK);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(FileWrite(out.handle, "new", 3, nullptr), ZS_OK);
    FileClose(out.handle);
    out.handle = FileNoHandle();
    EXPECT_EQ(Contents(path), "new");
}

// The layer keeps this rule itself, also where the system would let its user write anyway.
TEST(FileCreateTest, ReadOnlyFileIsNotOverwritten) {
    TempDir folder;
    std::string path = folder.libraryPath("locked.txt");
    WriteReadOnlyFile(path, "keep me");
    FileHandle out = nullptr;
    EXPECT_EQ(FileCreate(&out, path.c_str(), 0), ZS_OPEN_FAILED);
    EXPECT_EQ(out, FileNoHandle());
    EXPECT_EQ(Contents(path), "keep me");
}

// What lies at a member's output path decides where its data go: a missing name is created
// itself, an existing plain file gets a new file beside it (and keeps its content until
// FileReplace), anything else is refused and stays as it was, and so does what a link leads to.
TEST(FileCreateOutputTest, WhatLiesAtThePathDecides) {
    enum class Expect { Itself, Beside, Refused };
    struct Case {
        const char* what;
        std::function<bool(const TempDir&, const std::string&)> prepare;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const TempDir&, const std::string&) { return true; }, Expect::Itself},
        {"a file",
         [](const TempDir&, const std::string& path) {
             WriteFileBytes(path, "old");
             return true;
         },
         Expect::Beside},
        {"a read-only file",
         [](const TempDir&, const std::string& path) {
             WriteReadOnlyFile(path, "old");
             return true;
         },
         Expect::Refused},
        {"a folder",
         [](const TempDir&, const std::string& path) {
             return MakeFolder(path);
         },
         Expect::Refused},
#ifndef _WIN32
        {"a link to a file",
         [](const TempDir& folder, const std::string& path) {
             WriteFileBytes(folder.libraryPath("target"), "old");
             return symlink("target", SystemPath(path).c_str()) == 0;
         },
         Expect::Refused},
        {"a link to a folder",
         [](const TempDir& folder, const std::string& path) {
             return MakeFolder(folder.libraryPath("target")) &&
                    symlink("target", SystemPath(path).c_str()) == 0;
         },
         Expect::Refused},
        {"a dangling link",
         [](const TempDir&, const std::string& path) {
             return symlink("missing", SystemPath(path).c_str()) == 0;
         },
         Expect::Refused},
        {"a link to a device",
         [](const TempDir&, const std::string& path) {
             return symlink("/dev/null", SystemPath(path).c_str()) == 0;
         },
         Expect::Refused},
        {"a named pipe",
         [](const TempDir&, const std::string& path) {
             return mkfifo(SystemPath(path).c_str(), 0666) == 0;
         },
         Expect::Refused},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string path = folder.libraryPath("out.txt");
        ASSERT_TRUE(c.prepare(folder, path));
        const uint32_t attributesBefore = AttributesAt(path);
        char created[MaxPathLength + 1];
        HeldFile out;
        const ZipStatus status = FileCreateOutput(&out.handle, path.c_str(), 0, true, created);
        if (c.expect == Expect::Refused) {
            EXPECT_EQ(status, ZS_OPEN_FAILED);
            EXPECT_EQ(out.handle, FileNoHandle());
            EXPECT_EQ(AttributesAt(path), attributesBefore);
            if (IsPlainFile(path)) {
                EXPECT_EQ(Contents(path), "old");
            }
            const std::string target = folder.libraryPath("target");
            if (IsPlainFile(target)) {
                EXPECT_EQ(Contents(target), "old");
            }
            if (IsFolder(target)) {
                EXPECT_TRUE(std::filesystem::is_empty(SystemPath(target)));
            }
            continue;
        }
        ASSERT_EQ(status, ZS_OK);
        EXPECT_EQ(std::string(created) == path, c.expect == Expect::Itself) << created;
        // The new file lies in the same folder.
        EXPECT_EQ(std::string(created).rfind(folder.libraryPath(""), 0), 0u) << created;
        ASSERT_EQ(FileWrite(out.handle, "new", 3, nullptr), ZS_OK);
        FileClose(out.handle);
        out.handle = FileNoHandle();
        if (c.expect == Expect::Beside) {
            EXPECT_EQ(Contents(path), "old");
        }
        ASSERT_EQ(FileReplace(created, path.c_str()), ZS_OK);
        EXPECT_EQ(Contents(path), "new");
        EXPECT_EQ(AttributesAt(created) == NoAttributes, c.expect == Expect::Beside);
    }
}

// The archive, open for reading with write sharing denied, is refused under any spelling,
// as FileCreate refuses it: its name is never replaced.
TEST(FileCreateOutputTest, OpenArchiveIsRefused) {
    TempDir folder;
    const std::string archive = folder.libraryPath("a.zip");
    WriteFileBytes(archive, Digits);
    HeldFile archiveFile;
    ASSERT_EQ(FileOpenRead(&archiveFile.handle, archive.c_str()), ZS_OK);
    std::string forwardSlashes = archive;
    for (char& c : forwardSlashes) {
        if (c == '\\') c = '/';
    }
    char created[MaxPathLength + 1];
    HeldFile out;
    EXPECT_EQ(FileCreateOutput(&out.handle, forwardSlashes.c_str(), 0, true, created),
              ZS_OPEN_FAILED);
    EXPECT_EQ(Contents(archive), Digits);
    // Nor can a finished file take its place while it is open.
    const std::string other = folder.libraryPath("other.txt");
    WriteFileBytes(other, "new");
    EXPECT_EQ(FileReplace(other.c_str(), forwardSlashes.c_str()), ZS_OPEN_FAILED);
    EXPECT_EQ(Contents(archive), Digits);
    EXPECT_EQ(Contents(other), "new");
}

TEST(FileCreateTest, MemberAttributesReachTheFile) {
    struct Case {
        uint8_t dosAttributes;
        bool readOnly;
    };
    const Case cases[] = {{0x00, false}, {0x01, true}, {0x20, false},
                          {0x21, true},  {0x80, false}, {0x08, false}};
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dosAttributes));
        std::string path = folder.libraryPath("member" + std::to_string(c.dosAttributes));
        HeldFile out;
        ASSERT_EQ(FileCreate(&out.handle, path.c_str(), c.dosAttributes), ZS_OK);
        // A read-only member is still written through the handle that created it.
        EXPECT_EQ(FileWrite(out.handle, "data", 4, nullptr), ZS_OK);
        FileClose(out.handle);
        out.handle = FileNoHandle();
        EXPECT_EQ(Contents(path), "data");
        EXPECT_EQ(IsReadOnly(path), c.readOnly);
    }
}


TEST(FileReadTest, CountsUseTheLow16BitsAndShortReadsFail) {
    struct Case {
        uint32_t count;
        ZipStatus status;
        uint16_t moved;
    };
    const Case cases[] = {
        {10, ZS_OK, 10},
        {9, ZS_OK, 9},
        {11, ZS_READ_FAILED, 10},  // one byte more than is left
        {0, ZS_OK, 0},
        {0x10000, ZS_OK, 0},  // 65536 is 0 in 16 bits: nothing is read
        {0x10004, ZS_OK, 4},
        {0xFFFF, ZS_READ_FAILED, 10},
    };
    TempDir folder;
    std::string path = folder.libraryPath("digits.bin");
    WriteFileBytes(path, Digits);
    std::vector<char> buffer(0x20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        HeldFile in;
        ASSERT_EQ(FileOpenRead(&in.handle, path.c_str()), ZS_OK);
        std::fill(buffer.begin(), buffer.end(), 'x');
        uint16_t moved = 0xABCD;
        EXPECT_EQ(FileRead(in.handle, buffer.data(), c.count, &moved), c.status);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(std::string(buffer.data(), c.moved), Digits.substr(0, c.moved));
        EXPECT_EQ(buffer[c.moved], 'x');
        EXPECT_EQ(Position(in.handle), c.moved);
    }
}

TEST(FileReadTest, CountIsOptional) {
    TempDir folder;
    std::string path = folder.libraryPath("digits.bin");
    WriteFileBytes(path, Digits);
    HeldFile in;
    ASSERT_EQ(FileOpenRead(&in.handle, path.c_str()), ZS_OK);
    char buffer[16] = {};
    EXPECT_EQ(FileRead(in.handle, buffer, 4, nullptr), ZS_OK);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(FileRead(in.handle, buffer, 7, nullptr), ZS_READ_FAILED);
    EXPECT_EQ(std::string(buffer, 6), "456789");
}

// Files open for reading are read ahead in blocks; reads and seeks across block ends, past the
// end of the file and interleaved with a second file open for reading (which takes the
// read-ahead over) give the bytes and positions of plain system reads.
TEST(FileReadTest, ReadsAndSeeksAcrossBlocksAndTwoReaders) {
    TempDir folder;
    std::string big;
    for (int i = 0; i < 150000; ++i) big.push_back(static_cast<char>('a' + (i * 7 + i / 251) % 26));
    const std::string pathA = folder.libraryPath("a.bin");
    const std::string pathB = folder.libraryPath("b.bin");
    WriteFileBytes(pathA, big);
    WriteFileBytes(pathB, Digits);
    HeldFile a;
    ASSERT_EQ(FileOpenRead(&a.handle, pathA.c_str()), ZS_OK);
    std::vector<char> buffer(70000);
    auto expectRead = [&](FileHandle h, const std::string& source, int64_t at, uint32_t n) {
        SCOPED_TRACE("read of " + std::to_string(n) + " at " + std::to_string(at));
        ASSERT_EQ(FileRead(h, buffer.data(), n, nullptr), ZS_OK);
        EXPECT_EQ(std::string(buffer.data(), n), source.substr(static_cast<size_t>(at), n));
        EXPECT_EQ(Position(h), at + n);
    };
    expectRead(a.handle, big, 0, 30);
    ASSERT_EQ(FileSeek(a.handle, -7, FILE_ORIGIN_CURRENT, nullptr), ZS_OK);
    expectRead(a.handle, big, 23, 65530);  // runs over the end of the first block
    ASSERT_EQ(FileSeek(a.handle, 140000, FILE_ORIGIN_BEGIN, nullptr), ZS_OK);
    expectRead(a.handle, big, 140000, 4096);
    ASSERT_EQ(FileSeek(a.handle, 10, FILE_ORIGIN_BEGIN, nullptr), ZS_OK);
    HeldFile b;
    ASSERT_EQ(FileOpenRead(&b.handle, pathB.c_str()), ZS_OK);
    expectRead(a.handle, big, 10, 5);
    expectRead(b.handle, Digits, 0, 4);
    expectRead(a.handle, big, 15, 100);
    int64_t position = 0;
    ASSERT_EQ(FileSeek(a.handle, -6, FILE_ORIGIN_END, &position), ZS_OK);
    EXPECT_EQ(position, 150000 - 6);
    uint16_t moved = 0;
    EXPECT_EQ(FileRead(a.handle, buffer.data(), 10, &moved), ZS_READ_FAILED);
    EXPECT_EQ(moved, 6);
    EXPECT_EQ(std::string(buffer.data(), 6), big.substr(150000 - 6));
    EXPECT_EQ(FileSeek(a.handle, -1, FILE_ORIGIN_BEGIN, &position), ZS_SEEK_FAILED);
    ASSERT_EQ(FileSeek(a.handle, 200000, FILE_ORIGIN_BEGIN, nullptr), ZS_OK);
    EXPECT_EQ(FileRead(a.handle, buffer.data(), 1, &moved), ZS_READ_FAILED);
    EXPECT_EQ(moved, 0);
}

// The blocks a reader gets grow while it reads on and start small after a jump, and the
// system's file pointer is moved only when it is not where the next block begins: reads that
// go on, pass over small gaps, jump back and forth, and follow a seek from the end (which
// moves the system's pointer) give the bytes of plain system reads.
TEST(FileReadTest, GrowingBlocksJumpsAndSeeksFromTheEnd) {
    TempDir folder;
    std::string big;
    for (int i = 0; i < 400000; ++i) big.push_back(static_cast<char>('a' + (i * 11 + i / 509) % 26));
    const std::string path = folder.libraryPath("big.bin");
    WriteFileBytes(path, big);
    HeldFile file;
    ASSERT_EQ(FileOpenRead(&file.handle, path.c_str()), ZS_OK);
    struct Step {
        int64_t offset;  // FILE_ORIGIN_CURRENT, or FILE_ORIGIN_BEGIN / FILE_ORIGIN_END
        uint32_t origin;
        uint32_t count;
    };
    const Step steps[] = {
        {0, FILE_ORIGIN_BEGIN, 30},         // the first, small block
        {0, FILE_ORIGIN_CURRENT, 60000},    // on through growing blocks
        {0, FILE_ORIGIN_CURRENT, 65535},    // a read larger than a block
        {100, FILE_ORIGIN_CURRENT, 50},     // over a small gap behind the block
        {-6, FILE_ORIGIN_END, 0},           // the system's pointer goes to the end
        {126976, FILE_ORIGIN_BEGIN, 9000},  // back to where the last block ended, and on
        {5000, FILE_ORIGIN_CURRENT, 3000},
        {300000, FILE_ORIGIN_BEGIN, 30},    // a jump far ahead
        {-290000, FILE_ORIGIN_CURRENT, 20000},  // and far back
        {-20000, FILE_ORIGIN_END, 20000},   // up to the last byte
    };
    std::vector<char> buffer(70000);
    int64_t at = 0;
    for (const Step& step : steps) {
        int64_t position = 0;
        ASSERT_EQ(FileSeek(file.handle, step.offset, step.origin, &position), ZS_OK);
        at = step.origin == FILE_ORIGIN_BEGIN   ? step.offset
             : step.origin == FILE_ORIGIN_END   ? static_cast<int64_t>(big.size()) + step.offset
                                                : at + step.offset;
        SCOPED_TRACE("read of " + std::to_string(step.count) + " at " + std::to_string(at));
        ASSERT_EQ(position, at);
        ASSERT_EQ(FileRead(file.handle, buffer.data(), step.count, nullptr), ZS_OK);
        EXPECT_EQ(std::string(buffer.data(), step.count),
                  big.substr(static_cast<size_t>(at), step.count));
        at += step.count;
        EXPECT_EQ(Position(file.handle), at);
    }
}

#ifndef _WIN32
// Bytes that cannot be read (a damaged sector, made by the Linux platform's test selector) matter
// only to a read that asks for them: a block read ahead over them is read again for exactly
// the bytes asked for. Each row reads count bytes at offset, through a read-ahead that starts
// afresh, or goes on from the row before.
TEST(FileReadTest, UnreadableBytesPastTheRequestChangeNothing) {
    TempDir folder;
    std::string big;
    for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>('a' + (i * 13 + i / 307) % 26));
    const std::string path = folder.libraryPath("faulty.bin");
    WriteFileBytes(path, big);
    constexpr int64_t FaultStart = 10000;
    constexpr int64_t FaultEnd = 10100;
    struct Row {
        int64_t offset;
        uint32_t count;
        bool fails;
    };
    const Row rows[] = {
        {0, 100, false},          // a jump's block of 4 KiB, clear of the fault
        {100, 9000, false},       // growing blocks run into it: the read is tried again
        {9100, 900, false},       // up to the last byte before it
        {9990, 10, false},        // just before it, from a block that starts here
        {9995, 6, true},          // its first byte
        {10050, 10, true},        // inside it
        {10099, 1, true},         // its last byte
        {10100, 20000, false},    // from the byte after it on
        {FaultStart - 4096, 4096, false},  // a block that ends where it starts
        {0, 10000, false},        // one long read up to it
    };
    HeldFile file;
    ASSERT_EQ(FileOpenRead(&file.handle, path.c_str()), ZS_OK);
    PosixSelectReadFault(FaultStart, FaultEnd);
    std::vector<char> buffer(70000);
    for (const Row& row : rows) {
        SCOPED_TRACE("read of " + std::to_string(row.count) + " at " + std::to_string(row.offset));
        ASSERT_EQ(FileSeek(file.handle, row.offset, FILE_ORIGIN_BEGIN, nullptr), ZS_OK);
        const ZipStatus status = FileRead(file.handle, buffer.data(), row.count, nullptr);
        if (row.fails) {
            EXPECT_EQ(status, ZS_READ_FAILED);
            continue;
        }
        ASSERT_EQ(status, ZS_OK);
        EXPECT_EQ(std::string(buffer.data(), row.count),
                  big.substr(static_cast<size_t>(row.offset), row.count));
        EXPECT_EQ(Position(file.handle), row.offset + row.count);
    }
    // Small reads that go on one after the other up to the fault, as a scan reads records.
    ASSERT_EQ(FileSeek(file.handle, 0, FILE_ORIGIN_BEGIN, nullptr), ZS_OK);
    int64_t at = 0;
    while (at + 30 <= FaultStart) {
        ASSERT_EQ(FileRead(file.handle, buffer.data(), 30, nullptr), ZS_OK) << at;
        ASSERT_EQ(std::string(buffer.data(), 30), big.substr(static_cast<size_t>(at), 30));
        at += 30;
    }
    EXPECT_EQ(FileRead(file.handle, buffer.data(), 30, nullptr), ZS_READ_FAILED);
    PosixSelectReadFault(0, 0);
}
#endif

TEST(FileReadTest, NoHandleReadsNothing) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    uint16_t moved = 0xABCD;
    EXPECT_EQ(FileRead(FileNoHandle(), buffer, 4, &moved), ZS_OK);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(FileWriteTest, CountsUseTheLow16Bits) {
    struct Case {
        uint32_t count;
        uint16_t moved;
    };
    const Case cases[] = {{5, 5}, {0, 0}, {0x10000, 0}, {0x10003, 3}};
    const std::string source(0x10010, 'w');
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::string path = folder.libraryPath("out" + std::to_string(c.count));
        HeldFile out;
        ASSERT_EQ(FileCreate(&out.handle, path.c_str(), 0), ZS_OK);
        uint16_t moved = 0xABCD;
        EXPECT_EQ(FileWrite(out.handle, source.data(), c.count, &moved), ZS_OK);
        EXPECT_EQ(moved, c.moved);
        FileClose(out.handle);
        out.handle = FileNoHandle();
        EXPECT_EQ(Contents(path), source.substr(0, c.moved));
    }
}

TEST(FileWriteTest, WriteThroughAReadHandleFails) {
    TempDir folder;
    std::string path = folder.libraryPath("digits.bin");
    WriteFileBytes(path, Digits);
    HeldFile in;
    ASSERT_EQ(FileOpenRead(&in.handle, path.c_str()), ZS_OK);
    uint16_t moved = 0;
    EXPECT_EQ(FileWrite(in.handle, "abc", 3, &moved), ZS_WRITE_FAILED);
    EXPECT_EQ(moved, 0xFFFF);
    FileClose(in.handle);
    in.handle = FileNoHandle();
    EXPECT_EQ(Contents(path), Digits);
}

TEST(FileSeekTest, TargetsFromEveryOrigin) {
    constexpr int64_t FourGigabytes = int64_t{1} << 32;
    struct Case {
        uint32_t origin;
        int64_t offset;
        ZipStatus status;
        int64_t position;  // -1 on failure
    };
    // Each case starts at position 50 of a file of 100 bytes.
    const Case cases[] = {
        {FILE_ORIGIN_BEGIN, 10, ZS_OK, 10},
        {FILE_ORIGIN_CURRENT, -4, ZS_OK, 46},
        {FILE_ORIGIN_CURRENT, 4, ZS_OK, 54},
        {FILE_ORIGIN_CURRENT, -50, ZS_OK, 0},
        {FILE_ORIGIN_END, 0, ZS_OK, 100},
        {FILE_ORIGIN_END, -1, ZS_OK, 99},
        {FILE_ORIGIN_BEGIN, -1, ZS_SEEK_FAILED, -1},
        {FILE_ORIGIN_CURRENT, -51, ZS_SEEK_FAILED, -1},
        {FILE_ORIGIN_END, -101, ZS_SEEK_FAILED, -1},
        {FILE_ORIGIN_BEGIN, 150, ZS_OK, 150},
        // The low half of this position is the value SetFilePointer fails with.
        {FILE_ORIGIN_BEGIN, FourGigabytes - 1, ZS_OK, FourGigabytes - 1},
        {FILE_ORIGIN_BEGIN, FourGigabytes + 16, ZS_OK, FourGigabytes + 16},
        {FILE_ORIGIN_CURRENT, FourGigabytes, ZS_OK, FourGigabytes + 50},
        {FILE_ORIGIN_CURRENT, 0xFFFFFFFFll, ZS_OK, FourGigabytes + 49},
    };
    TempDir folder;
    std::string path = folder.libraryPath("hundred.bin");
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
    WriteFileBytes(path, bytes);
    HeldFile in;
    ASSERT_EQ(FileOpenRead(&in.handle, path.c_str()), ZS_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin << " offset " << c.offset);
        int64_t start = 0;
        ASSERT_EQ(FileSeek(in.handle, 50, FILE_ORIGIN_BEGIN, &start), ZS_OK);
        ASSERT_EQ(start, 50);
        int64_t position = -2;
        EXPECT_EQ(FileSeek(in.handle, c.offset, c.origin, &position), c.status);
        EXPECT_EQ(position, c.position);
        int64_t now = c.status == ZS_OK ? c.position : 50;  // a refused seek does not move
        EXPECT_EQ(Position(in.handle), now);
        char byte = 0;
        uint16_t moved = 0xABCD;
        ZipStatus read = FileRead(in.handle, &byte, 1, &moved);
        if (now < 100) {
            EXPECT_EQ(read, ZS_OK);
            EXPECT_EQ(byte, static_cast<char>(now));
        } else {
            EXPECT_EQ(read, ZS_READ_FAILED);  // past the end: the next read fails
            EXPECT_EQ(moved, 0);
        }
    }
}

TEST(FileSeekTest, NegativeSkipFromBeyondFourGigabytesComesBack) {
    constexpr int64_t Target = (int64_t{1} << 32) + 16;
    TempDir folder;
    std::string path = folder.libraryPath("digits.bin");
    WriteFileBytes(path, Digits);
    HeldFile in;
    ASSERT_EQ(FileOpenRead(&in.handle, path.c_str()), ZS_OK);
    int64_t position = 0;
    ASSERT_EQ(FileSeek(in.handle, Target, FILE_ORIGIN_BEGIN, &position), ZS_OK);
    ASSERT_EQ(position, Target);
    EXPECT_EQ(FileSeek(in.handle, -(Target - 3), FILE_ORIGIN_CURRENT, &position), ZS_OK);
    EXPECT_EQ(position, 3);
    char byte = 0;
    EXPECT_EQ(FileRead(in.handle, &byte, 1, nullptr), ZS_OK);
    EXPECT_EQ(byte, '3');
}

TEST(FileSeekTest, PositionIsOptional) {
    TempDir folder;
    std::string path = folder.libraryPath("digits.bin");
    WriteFileBytes(path, Digits);
    HeldFile in;
    ASSERT_EQ(FileOpenRead(&in.handle, path.c_str()), ZS_OK);
    EXPECT_EQ(FileSeek(in.handle, 7, FILE_ORIGIN_BEGIN, nullptr), ZS_OK);
    EXPECT_EQ(FileSeek(in.handle, -8, FILE_ORIGIN_CURRENT, nullptr), ZS_SEEK_FAILED);
    EXPECT_EQ(Position(in.handle), 7);
}

TEST(FileDeleteTest, DeletesReadOnlyFiles) {
    TempDir folder;
    std::string path = folder.libraryPath("locked.txt");
    WriteReadOnlyFile(path, "x");
    EXPECT_EQ(FileDelete(path.c_str()), ZS_OK);
    EXPECT_FALSE(IsFile(path));
}

TEST(FileDeleteTest, MissingFileFails) {
    TempDir folder;
    EXPECT_EQ(FileDelete(folder.libraryPath("missing.txt").c_str()), ZS_DELETE_FAILED);
}

TEST(FileDeleteTest, OpenFileIsNotDeleted) {
    TempDir folder;
    std::string path = folder.libraryPath("out.txt");
    HeldFile out;
    ASSERT_EQ(FileCreate(&out.handle, path.c_str(), 0), ZS_OK);
    EXPECT_EQ(FileDelete(path.c_str()), ZS_DELETE_FAILED);
    EXPECT_TRUE(IsFile(path));
    FileClose(out.handle);
    out.handle = FileNoHandle();
    EXPECT_EQ(FileDelete(path.c_str()), ZS_OK);
    EXPECT_FALSE(IsFile(path));
}

// ---------------------------------------------------------------------------------------------
// Time stamps

constexpr uint16_t DosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

constexpr uint16_t DosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

#ifdef _WIN32
constexpr int64_t TicksPerSecond = 10000000;
constexpr int64_t SecondsFrom1601To1970 = 11644473600;

int64_t Ticks(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

// Seconds since 1970 of the local wall-clock time a FILETIME shows.
int64_t LocalSeconds(const FILETIME& universal) {
    FILETIME local;
    EXPECT_TRUE(FileTimeToLocalFileTime(&universal, &local));
    return Ticks(local) / TicksPerSecond - SecondsFrom1601To1970;
}
#else
// Central European time, one hour ahead of UTC in winter and two in summer, so that a stamp
// that ignored the time zone or summer time would be seen.
class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char* zone) {
        const char* old = std::getenv("TZ");
        hadZone_ = old != nullptr;
        if (hadZone_) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneGuard() {
        if (hadZone_) {
            setenv("TZ", previous_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string previous_;
};
#endif

TEST(FileTimeTest, CloseStampsTheDosDateAndTimeAsLocalTime) {
    struct Case {
        const char* when;
        uint16_t date;
        uint16_t time;
        int64_t localSeconds;  // the same wall-clock time, counted in seconds since 1970
        int64_t zoneOffset;    // seconds ahead of UTC in Central Europe on that date
    };
    const Case cases[] = {
        {"1980-01-01 00:00:00", DosDate(1980, 1, 1), DosTime(0, 0, 0), 315532800, 3600},
        {"2000-02-29 12:00:00", DosDate(2000, 2, 29), DosTime(12, 0, 0), 951825600, 3600},
        {"2023-06-15 13:45:58", DosDate(2023, 6, 15), DosTime(13, 45, 58), 1686836758, 7200},
    };
#ifndef _WIN32
    TimeZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
#endif
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        std::string path = folder.libraryPath("stamped.txt");
        HeldFile out;
        ASSERT_EQ(FileCreate(&out.handle, path.c_str(), 0), ZS_OK);
        ASSERT_EQ(FileWrite(out.handle, "x", 1, nullptr), ZS_OK);
        EXPECT_EQ(FileCloseWithTime(out.handle, c.date, c.time), ZS_OK);
        out.handle = FileNoHandle();

#ifdef _WIN32
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME created{}, accessed{}, written{};
        BOOL got = GetFileTime(file, &created, &accessed, &written);
        CloseHandle(file);
        ASSERT_TRUE(got);
        EXPECT_EQ(LocalSeconds(written), c.localSeconds);
        EXPECT_EQ(LocalSeconds(accessed), c.localSeconds);
        EXPECT_EQ(LocalSeconds(created), c.localSeconds);
#else
        // Linux keeps no creation time to set; the universal time must honour the zone.
        struct stat info;
        ASSERT_EQ(stat(SystemPath(path).c_str(), &info), 0);
        EXPECT_EQ(static_cast<int64_t>(info.st_mtime), c.localSeconds - c.zoneOffset);
        EXPECT_EQ(static_cast<int64_t>(info.st_atime), c.localSeconds - c.zoneOffset);
#endif
        ASSERT_EQ(FileDelete(path.c_str()), ZS_OK);
    }
}

TEST(FileTimeTest, InvalidDateStillCloses) {
    const uint16_t dates[] = {0x0000, DosDate(1981, 2, 30), DosDate(1980, 13, 1)};
    TempDir folder;
    std::string path = folder.libraryPath("unstamped.txt");
    for (uint16_t date : dates) {
        SCOPED_TRACE(date);
        HeldFile out;
        ASSERT_EQ(FileCreate(&out.handle, path.c_str(), 0), ZS_OK);
        EXPECT_EQ(FileCloseWithTime(out.handle, date, 0), ZS_OK);
        out.handle = FileNoHandle();
        // An open file could not be deleted.
        EXPECT_EQ(FileDelete(path.c_str()), ZS_OK);
    }
}


// ---------------------------------------------------------------------------------------------
// Names on their way to the file system

#ifdef _WIN32
TEST(FileNameTest, HighBytesReachTheFileSystemUnchanged) {
    ASSERT_TRUE(PlatformKeepsNames());
    // A name of the ANSI code page in use: caf\xE9 (café) in a single-byte one, where OEM
    // conversion would make it caf\x82; a kanji in a double-byte one.
    const bool singleByte = SelectSingleByteCodePage();
    const std::string name = singleByte ? "caf\xE9" : "\x95\x5C";
    TempDir folder;
    if (!FileSystemTakesName(folder, name)) GTEST_SKIP() << "no such names here";
    std::string path = folder.libraryPath(name + ".txt");
    HeldFile out;
    ASSERT_EQ(FileCreate(&out.handle, path.c_str(), 0), ZS_OK);
    FileClose(out.handle);
    out.handle = FileNoHandle();
    EXPECT_TRUE(IsFile(path));
    if (singleByte) {
        EXPECT_FALSE(IsFile(folder.libraryPath("caf\x82.txt")));
    }
}
#else
// Linux names are bytes: whatever bytes a name holds (Latin-1, where OEM conversion would make
// caf\xE9 caf\x82; UTF-8; bytes no character set gives) are the file's name, for every call.
TEST(FileNameTest, HighBytesReachTheFileSystemUnchanged) {
    struct Case {
        const char* name;
        const char* notMade;  // what a conversion would have made of it, or null
    };
    const Case cases[] = {
        {"caf\xE9", "caf\x82"},
        {"caf\xC3\xA9", nullptr},
        {"\x95\x80\xFF", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string path = folder.libraryPath(std::string(c.name) + ".txt");
        const std::string inFolder = folder.path() + "/" + c.name + ".txt";
        HeldFile out;
        ASSERT_EQ(FileCreate(&out.handle, path.c_str(), 0), ZS_OK);
        ASSERT_EQ(FileWrite(out.handle, "bytes", 5, nullptr), ZS_OK);
        FileClose(out.handle);
        out.handle = FileNoHandle();
        struct stat info;
        EXPECT_EQ(stat(inFolder.c_str(), &info), 0);
        if (c.notMade != nullptr) {
            EXPECT_NE(stat((folder.path() + "/" + c.notMade + ".txt").c_str(), &info), 0);
        }
        // The only entry of the folder, byte for byte.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{std::string(c.name) + ".txt"});
        EXPECT_EQ(PathKindAt(path.c_str()), PathKind::File);
        HeldFile in;
        ASSERT_EQ(FileOpenRead(&in.handle, path.c_str()), ZS_OK);
        char bytes[5] = {};
        EXPECT_EQ(FileRead(in.handle, bytes, 5, nullptr), ZS_OK);
        EXPECT_EQ(std::string(bytes, 5), "bytes");
        FileClose(in.handle);
        in.handle = FileNoHandle();
        EXPECT_EQ(FileDelete(path.c_str()), ZS_OK);
        EXPECT_NE(stat(inFolder.c_str(), &info), 0);
    }
}
#endif

}  // namespace
