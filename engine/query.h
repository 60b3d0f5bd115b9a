// Read-only queries and hooks for the command-line tool, which links the engine directly.
// They are not exported from the DLL or the shared library.
#ifndef ZIPEX_ENGINE_QUERY_H
#define ZIPEX_ENGINE_QUERY_H

#include <cstddef>
#include <cstdint>

#include "base/status.h"

// During a callback: the name of the member being reported (backslashes as separators), or
// nullptr outside an extraction.
const char* ZipCurrentMemberName();
// During a callback: the member's uncompressed size and general-purpose flags.
uint32_t ZipCurrentMemberSize();
uint16_t ZipCurrentMemberFlags();
// During a callback: true when the member is a folder.
bool ZipCurrentMemberIsFolder();
// During a member's ZN_MEMBER_DONE: true when its decoding failed in a way that stops the run
// (the same event as for a member extracted), so that no file of it was kept.
bool ZipCurrentMemberFailed();

// Asked at most once per call, just before the first encrypted member is checked, when
// ZIP_Decompress was given a null password. It writes a NUL-terminated password of at most
// size - 1 bytes into buffer and returns true, or returns false to go on without one.
using PasswordPrompt = bool (*)(char* buffer, size_t size);
void ZipSetPasswordPrompt(PasswordPrompt prompt);

// ---- Listing, member selection, output without files, the destination made on demand ----

// One member of the archive's directory as the scan read it.
struct ZipListedMember {
    const char* name;  // backslashes as separators, at most 280 bytes
    uint32_t size;     // uncompressed
    uint32_t compressedSize;
    uint32_t crc;
    uint16_t method;
    uint16_t flags;
    uint16_t dosDate;
    uint16_t dosTime;
    bool folder;
};
using ZipListCallback = void (*)(const ZipListedMember& member, void* context);

// Reads the archive's directory with the scan ZIP_Decompress would use and hands over every
// member the filter selects (all without one), in directory order. Nothing is decoded or
// written. Returns the scan's status (ZS_OK when the directory was read).
ZipStatus ZipListArchive(const char* archivePath, ZipListCallback callback, void* context);

// Decides which members are dealt with: called once per member, with its name as stored
// (backslashes as separators), when the directory has been read. Members it returns false
// for are passed over without any notification. Null (the default): every member.
using ZipMemberFilter = bool (*)(const char* name);
void ZipSetMemberFilter(ZipMemberFilter filter);

// With a sink, the data of every file member go to it instead of a file: nothing is created
// on disk (neither files nor folders) and no output path is built or checked, so hidden
// members and names that could not be written are decoded too. The CRC-32 is compared and the
// notifications are the same as for an extraction. A sink returning false is a failed write,
// which stops the run. Null (the default): files.
using ZipOutputSink = bool (*)(const uint8_t* bytes, uint32_t count);
void ZipSetOutputSink(ZipOutputSink sink);

// During ZN_BAD_DATA of a member decoded into the sink: true, with the CRC-32 of the decoded
// data in computed and the stored one in stored, when the data decoded to their end but the
// two differ; false when the decoder found the data broken.
bool ZipCurrentMemberCrcMismatch(uint32_t* computed, uint32_t* stored);

// Called once per run, just before the first folder or file is created on disk; false stops
// the run with ZR_DIR_FAILED before anything is created. The tool makes a missing destination
// here. Null (the default): nothing is called.
using ZipBeforeFirstWrite = bool (*)();
void ZipSetBeforeFirstWrite(ZipBeforeFirstWrite hook);

// After ZIP_Decompress or ZipListArchive: true when the archive's directory was read (its
// members were then gone through), false when the archive could not be opened or read.
bool ZipDirectoryWasRead();

#endif
