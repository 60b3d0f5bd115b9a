// The tool's choice of scan, and the account of how each scan ended: whether the directory was
// read, the system's word on an archive that could not be opened, and why the sequential walk
// refused an archive. The walk stops at the first bytes that are not a record it can follow;
// what lay before them tells the reason: a local header whose sizes are left to a data
// descriptor, or to ZIP64 fields, sends the walk into the member's data, and an archive behind
// a self-extracting program has no record at its first byte.
#include "tool/scan_account.h"

#include "base/context.h"
#include "base/records.h"
#include "engine/context.h"
#include "platform/file.h"
#include "tool/central_scan.h"
#include "tool/engine_session.h"
#include "tool/query.h"
#include "tool/scan_problem.h"

namespace {

bool directoryRead = false;
MemberOutcome archiveOpen = {};
// The central-directory scan notes its own refusals; set while it has run for this scan.
bool centralScanRan = false;
// Scans are accounted for once the tool chose its scan.
bool scanChosen = false;

bool LocalUsesZip64(const uint8_t* local) {
    return ReadLE32(local + LH_COMPRESSED_SIZE) == ZIP64_MARKER32 ||
           ReadLE32(local + LH_UNCOMPRESSED_SIZE) == ZIP64_MARKER32;
}

bool LocalHasDescriptor(const uint8_t* local) {
    return (ReadLE16(local + LH_FLAGS) & FLAG_DATA_DESCRIPTOR) != 0;
}

// Bytes in front of the first record: the central directory, found from the end, says where
// the first local header is. Without a directory there is no ZIP archive here at all.
void AccountForFirstRecord() {
    ZipStatus status = ScanCentralDirectory();
    uint64_t first = UINT64_MAX;
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        if (entry->localOffset < first) first = entry->localOffset;
    }
    ContextReset();
    if (status == ZS_OK && first != UINT64_MAX && first != 0)
        NoteScanProblem(ZipScanProblem::BytesInFront, first);
    else
        NoteScanProblem(ZipScanProblem::NoZipRecords, 0);
}

// The position of the bytes the walk could not take: the signature it has just read.
uint64_t StopPosition() {
    int64_t position = 0;
    if (FileSeek(zipContext.archiveFile, 0, FILE_ORIGIN_CURRENT, &position) != ZS_OK) return 0;
    return position >= 4 ? static_cast<uint64_t>(position - 4) : 0;
}

// The sequential walk ended with status at a record of the given signature; lastLocal is the
// fixed part of the latest local header passed over, nullptr when none was. Notes the reason,
// looking at the still open archive when that is needed.
void AccountForRefusal(ZipStatus status, uint32_t signature, const uint8_t* lastLocal) {
    if (status != ZS_BAD_ARCHIVE && status != ZS_READ_FAILED) return;
    const bool strangeRecord = status == ZS_BAD_ARCHIVE;
    if (strangeRecord && (signature == SIG_ZIP64_END || signature == SIG_ZIP64_LOCATOR)) {
        NoteScanProblem(ZipScanProblem::Zip64, 0);
    } else if (lastLocal != nullptr && LocalUsesZip64(lastLocal)) {
        NoteScanProblem(ZipScanProblem::Zip64, 0);
    } else if ((lastLocal != nullptr && LocalHasDescriptor(lastLocal)) ||
               (strangeRecord && signature == SIG_DATA_DESCRIPTOR)) {
        NoteScanProblem(ZipScanProblem::DataDescriptor, 0);
    } else if (lastLocal == nullptr && signature != SIG_CENTRAL_HEADER) {
        AccountForFirstRecord();
    } else if (strangeRecord) {
        NoteScanProblem(ZipScanProblem::UnexpectedRecord, StopPosition());
    }
}

ZipStatus ReadCentralDirectory(void* /*self*/) {
    NoteScanProblem(ZipScanProblem::None, 0);
    centralScanRan = true;
    return ScanCentralDirectory();
}

// How the scan ended, while the archive is still open when it was opened.
void OnScanEnded(ZipStatus status, const ScanEnd& end) {
    if (!scanChosen) return;
    directoryRead = status == ZS_OK;
    if (status == ZS_OPEN_FAILED) {
        archiveOpen = {};
        archiveOpen.system = end.openFailure;
    }
    const bool central = centralScanRan;
    centralScanRan = false;
    if (central) return;
    NoteScanProblem(ZipScanProblem::None, 0);
    if (ToolEngineSession().scanner.readDirectory == nullptr) {
        AccountForRefusal(status, end.signature, end.passedLocal ? end.lastLocal : nullptr);
    }
}

}  // namespace

ZipStatus ToolScan(const char* archivePath) {
    ScanEnd end;
    const ZipStatus status = ScanArchive(ToolEngineSession(), archivePath, &end);
    OnScanEnded(status, end);
    if (status != ZS_OK) ContextReset();
    return status;
}

void ZipSetArchiveScan(ZipArchiveScan scan) {
    EngineScanner& scanner = ToolEngineSession().scanner;
    scanner.readDirectory =
        scan == ZipArchiveScan::CentralDirectory ? ReadCentralDirectory : nullptr;
    scanChosen = true;
}

bool ZipDirectoryWasRead() { return directoryRead; }

MemberOutcome ZipArchiveOpenReason() { return archiveOpen; }
