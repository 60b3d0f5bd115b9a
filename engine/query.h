// Read-only queries and hooks for the command-line tool, which links the engine directly.
// They are not exported from the DLL or the shared library.
#ifndef ZIPEX_ENGINE_QUERY_H
#define ZIPEX_ENGINE_QUERY_H

#include <cstddef>
#include <cstdint>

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

// ---- The archive scan --------------------------------------------------------------------

// How the following calls of ZIP_Decompress read the archive's directory. Sequential (what
// the library does until this is called) walks the archive from its first byte, record after
// record. CentralDirectory finds the end record from the end of the file and reads the central
// directory where it says: it also takes members with data descriptors, ZIP64 records whose
// values fit 32 bits, and bytes in front of the first local header (a self-extracting
// program), and it refuses members that overlap others (reported as bad data).
enum class ZipArchiveScan { Sequential, CentralDirectory };
void ZipSetArchiveScan(ZipArchiveScan scan);

// Why the latest call's scan refused its archive. The sequential scan's refusals are
// accounted for only once ZipSetArchiveScan has been called.
enum class ZipScanProblem {
    None,            // no refusal, or nothing more to say (the archive ended early)
    NoZipRecords,    // no local header and no end record: not a ZIP archive
    BytesInFront,    // sequential: ZipLastScanProblemValue() bytes before the first local header
    DataDescriptor,  // sequential: a member's sizes follow its data
    Zip64,           // sequential: ZIP64 records
    UnexpectedRecord,  // sequential: no ZIP record at offset ZipLastScanProblemValue()
    BadDirectory,    // central: the directory is not where the end record says, or is damaged
    Spanned,         // central: the archive spans several disks or files
    TooLarge,        // central: a size or offset does not fit 32 bits
};
ZipScanProblem ZipLastScanProblem();
uint64_t ZipLastScanProblemValue();

// During a callback, after the central-directory scan: the member's central extra field, its
// length in *length; nullptr (and 0) after the sequential scan, which does not keep it.
const uint8_t* ZipCurrentMemberExtra(uint16_t* length);

#endif
