// File access shared by the systems: the read-ahead of the file open for reading (the archive),
// which the decoders read in small pieces, seeking back and forth between records, and the
// reads, writes, seeks and closes over the system's calls (system.h). Each operation reports
// its outcome as a ZipStatus. Nothing is allocated; the one buffer is the read-ahead's.
#include "platform/file.h"

#include <cstring>

#include "platform/path.h"
#include "platform/system.h"

namespace {

// Reads and writes use only the low 16 bits of a count.
constexpr uint32_t CountMask = 0xFFFF;
// The count reported after a read or write that the system refused.
constexpr uint16_t FailedCount = 0xFFFF;

// The most recently opened file for reading is read ahead in blocks: its reads and seeks then
// cost a system call only when they leave the block. position is the file position its
// caller sees; the system's own position matters only when a block is read.
struct FileReadAhead {
    FileHandle handle = FileNoHandle();
    int64_t position = 0;
    int64_t blockStart = 0;  // file position of block[0]
    uint32_t blockLength = 0;
    uint32_t lastFill = 0;        // the bytes the latest fill asked for
    int64_t systemPosition = -1;  // where the system's file pointer is; -1: not known
    uint8_t block[65536];
};

// What a fill asks for after a jump: room for a local header and the start of its data. Most
// members of an archive are smaller than this.
constexpr uint32_t JumpFill = 4096;

FileReadAhead readAhead;

// A handle closed behind the file layer's back may come back as the value of a new file: it
// must not find the old file's block.
void FileForgetReusedHandle(FileHandle handle) {
    if (handle == readAhead.handle) readAhead.handle = FileNoHandle();
}

bool FileIsReadAhead(FileHandle handle) {
    return handle != FileNoHandle() && handle == readAhead.handle;
}

// How much the next fill reads. A reader that goes on where the block ends, or passes over
// less than a block's worth behind it (a walk over small members), reads on in blocks twice
// as large as before, up to the whole buffer; one that jumps (to the local header of a large
// member, or to a member of its own among those that other processes extract from the same
// archive) reads a small block first, so that a jump copies a few KiB, not 64 KiB, of which
// it would use only the first.
uint32_t FileNextFillLength() {
    const int64_t blockEnd = readAhead.blockStart + readAhead.blockLength;
    const bool onward = readAhead.lastFill != 0 && readAhead.position >= blockEnd &&
                        readAhead.position - blockEnd < readAhead.lastFill;
    if (!onward) return JumpFill;
    const uint32_t doubled = 2 * readAhead.lastFill;
    return doubled < sizeof readAhead.block ? doubled : sizeof readAhead.block;
}

// Reads the block of length bytes that starts at the caller's position. At the end of the
// file it holds what there is, possibly nothing. The system's file pointer is moved only when
// it is not there already (a block that follows the previous one).
bool FileFillReadAhead(uint32_t length) {
    readAhead.blockStart = readAhead.position;
    readAhead.blockLength = 0;
    readAhead.lastFill = length;
    if (readAhead.systemPosition != readAhead.position) {
        readAhead.systemPosition = -1;
        if (!SystemSeek(readAhead.handle, readAhead.position, FILE_ORIGIN_BEGIN, nullptr)) {
            return false;
        }
    }
    readAhead.systemPosition = -1;
    uint32_t moved = 0;
    if (!SystemRead(readAhead.handle, readAhead.block, length, &moved)) return false;
    readAhead.blockLength = moved;
    readAhead.systemPosition = readAhead.position + moved;
    return true;
}

// A block for a read that still asks for asked bytes. A block that cannot be read is read
// again for exactly those bytes: a fault in bytes past them (behind the end record, in a
// member's data that are passed over) must not fail a read that never asked for them.
bool FileFillFor(uint32_t asked) {
    const uint32_t length = FileNextFillLength();
    if (FileFillReadAhead(length)) return true;
    return asked < length && FileFillReadAhead(asked);
}

// Bytes of the block from the caller's position on; 0 when the position lies outside it.
uint32_t FileReadAheadHeld() {
    const int64_t offset = readAhead.position - readAhead.blockStart;
    if (offset < 0 || offset >= readAhead.blockLength) return 0;
    return readAhead.blockLength - static_cast<uint32_t>(offset);
}

// As a ReadFile at the caller's position: fewer bytes than wanted only at the end of the file
// (moved tells how many), false when the system refuses.
bool FileReadThroughAhead(uint8_t* buffer, uint32_t wanted, uint32_t* moved) {
    *moved = 0;
    while (*moved < wanted) {
        uint32_t held = FileReadAheadHeld();
        if (held == 0) {
            if (!FileFillFor(wanted - *moved)) return false;
            held = FileReadAheadHeld();
            if (held == 0) return true;
        }
        const uint32_t take = held < wanted - *moved ? held : wanted - *moved;
        const int64_t offset = readAhead.position - readAhead.blockStart;
        std::memcpy(buffer + *moved, readAhead.block + offset, take);
        *moved += take;
        readAhead.position += take;
    }
    return true;
}

// A file that gives up its read-ahead to another goes on with plain reads: the system's
// position must then be the one its caller sees.
void FileDetachReadAhead() {
    if (readAhead.handle == FileNoHandle()) return;
    static_cast<void>(SystemSeek(readAhead.handle, readAhead.position, FILE_ORIGIN_BEGIN, nullptr));
    readAhead.handle = FileNoHandle();
}

ZipStatus FileSeekReadAhead(int64_t offset, uint32_t origin, int64_t* newPosition) {
    int64_t target = 0;
    if (origin == FILE_ORIGIN_END) {
        readAhead.systemPosition = -1;  // moved to the end, or not at all
        int64_t end = 0;
        target = SystemSeek(readAhead.handle, 0, FILE_ORIGIN_END, &end) ? end + offset : -1;
    } else {
        target = (origin == FILE_ORIGIN_CURRENT ? readAhead.position : 0) + offset;
    }
    if (target < 0) {
        if (newPosition != nullptr) *newPosition = -1;
        return ZS_SEEK_FAILED;
    }
    readAhead.position = target;
    if (newPosition != nullptr) *newPosition = target;
    return ZS_OK;
}

}  // namespace

// Other readers are welcome, writers are not: nobody can change the archive while it is read.
ZipStatus FileOpenRead(FileHandle* handle, const char* path) {
    *handle = FileNoHandle();
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return ZS_OPEN_FAILED;
    const ZipStatus status = SystemOpenRead(handle, name);
    if (status != ZS_OK) return status;
    FileForgetReusedHandle(*handle);
    FileDetachReadAhead();
    readAhead.handle = *handle;
    readAhead.position = 0;
    readAhead.blockStart = 0;
    readAhead.blockLength = 0;
    readAhead.lastFill = 0;
    readAhead.systemPosition = 0;
    return ZS_OK;
}

void FileForgetHandle(FileHandle handle) { FileForgetReusedHandle(handle); }

// A read that stops at the end of the file is a failure: callers ask only for bytes that must
// be there.
ZipStatus FileRead(FileHandle handle, void* buffer, uint32_t count, uint16_t* countRead) {
    if (handle == FileNoHandle()) {
        if (countRead != nullptr) *countRead = 0;
        return ZS_OK;
    }
    const uint32_t wanted = count & CountMask;
    uint32_t moved = 0;
    const bool done = FileIsReadAhead(handle)
                          ? FileReadThroughAhead(static_cast<uint8_t*>(buffer), wanted, &moved)
                          : SystemRead(handle, buffer, wanted, &moved);
    if (countRead != nullptr) *countRead = done ? static_cast<uint16_t>(moved) : FailedCount;
    if (!done || moved != wanted) return ZS_READ_FAILED;
    return ZS_OK;
}

ZipStatus FileWrite(FileHandle handle, const void* buffer, uint32_t count,
                    uint16_t* countWritten) {
    const uint32_t wanted = count & CountMask;
    uint32_t moved = 0;
    const bool done = SystemWrite(handle, buffer, wanted, &moved);
    if (countWritten != nullptr) *countWritten = done ? static_cast<uint16_t>(moved) : FailedCount;
    if (!done || moved != wanted) return ZS_WRITE_FAILED;
    return ZS_OK;
}

ZipStatus FileSeek(FileHandle handle, int64_t offset, uint32_t origin, int64_t* newPosition) {
    if (FileIsReadAhead(handle)) return FileSeekReadAhead(offset, origin, newPosition);
    int64_t position = -1;
    const bool done = SystemSeek(handle, offset, origin, &position);
    if (newPosition != nullptr) *newPosition = done ? position : -1;
    return done ? ZS_OK : ZS_SEEK_FAILED;
}

// The member's data is already on disk: a time stamp that cannot be set is not worth failing
// the member for, and a close cannot be retried.
ZipStatus FileCloseWithTime(FileHandle handle, uint16_t dosDate, uint16_t dosTime) {
    if (handle == FileNoHandle()) return ZS_OK;
    if (FileIsReadAhead(handle)) readAhead.handle = FileNoHandle();
    SystemStampDos(handle, dosDate, dosTime);
    SystemClose(handle);
    return ZS_OK;
}

ZipStatus FileCloseWithUnixTime(FileHandle handle, int64_t modified, int64_t accessed) {
    if (handle == FileNoHandle()) return ZS_OK;
    if (FileIsReadAhead(handle)) readAhead.handle = FileNoHandle();
    SystemStampUnix(handle, modified, accessed);
    SystemClose(handle);
    return ZS_OK;
}

// Nothing was written through this handle, so a failed close loses nothing.
void FileClose(FileHandle handle) {
    if (handle == FileNoHandle()) return;
    if (FileIsReadAhead(handle)) readAhead.handle = FileNoHandle();
    SystemClose(handle);
}

// Names of new files beside an existing one: "~zx" and four hex digits, ".tmp", or, where the
// path limit leaves less room, "~" and as many digits as fit. false when not even that fits.
bool FileNameBeside(const char* path, unsigned serial, char* beside) {
    const char* separator = PathLastSeparator(path);
    const size_t folderLength =
        separator == nullptr ? 0 : static_cast<size_t>(separator - path) + 1;
    const size_t room = MaxPathLength - folderLength;
    if (room < 2) return false;
    std::memcpy(beside, path, folderLength);
    char* name = beside + folderLength;
    constexpr char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (room >= 12) {
        name[0] = '~';
        name[1] = 'z';
        name[2] = 'x';
        for (int i = 0; i < 4; ++i) name[3 + i] = Digits[(serial >> (12 - 4 * i)) & 0xF];
        std::memcpy(name + 7, ".tmp", 5);
        return true;
    }
    name[0] = '~';
    for (size_t i = room - 1; i > 0; --i, serial /= 36) name[i] = Digits[serial % 36];
    name[room] = '\0';
    return true;
}


namespace {
unsigned besideSerial = 0;
}  // namespace

unsigned FileBesideSerial() { return besideSerial++ & 0xFFFF; }
