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
#include "engine/scan.h"
#include "platform/file.h"
#include "tool/central_scan.h"
#include "tool/query.h"
#include "tool/scan_problem.h"
#include "tool/session.h"

namespace {

bool LocalUsesZip64(const uint8_t* local) {
    return ReadLE32(local + LH_COMPRESSED_SIZE) == ZIP64_MARKER32 ||
           ReadLE32(local + LH_UNCOMPRESSED_SIZE) == ZIP64_MARKER32;
}

bool LocalHasDescriptor(const uint8_t* local) {
    return (ReadLE16(local + LH_FLAGS) & FLAG_DATA_DESCRIPTOR) != 0;
}

// Bytes in front of the first record: the central directory, found from the end, says where
// the first local header is. Without a directory there is no ZIP archive here at all.
void AccountForFirstRecord(ToolSession& session) {
    ZipStatus status = ScanCentralDirectory(session);
    uint64_t first = UINT64_MAX;
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        if (entry->localOffset < first) first = entry->localOffset;
    }
    ContextReset();
    if (status == ZS_OK && first != UINT64_MAX && first != 0)
        NoteScanProblem(session.scan, ToolScanProblem::BytesInFront, first);
    else
        NoteScanProblem(session.scan, ToolScanProblem::NoZipRecords, 0);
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
void AccountForRefusal(ToolSession& session, ZipStatus status, uint32_t signature,
                       const uint8_t* lastLocal) {
    ToolScanAccount& account = session.scan;
    if (status != ZS_BAD_ARCHIVE && status != ZS_READ_FAILED) return;
    const bool strangeRecord = status == ZS_BAD_ARCHIVE;
    if (strangeRecord && (signature == SIG_ZIP64_END || signature == SIG_ZIP64_LOCATOR)) {
        NoteScanProblem(account, ToolScanProblem::Zip64, 0);
    } else if (lastLocal != nullptr && LocalUsesZip64(lastLocal)) {
        NoteScanProblem(account, ToolScanProblem::Zip64, 0);
    } else if ((lastLocal != nullptr && LocalHasDescriptor(lastLocal)) ||
               (strangeRecord && signature == SIG_DATA_DESCRIPTOR)) {
        NoteScanProblem(account, ToolScanProblem::DataDescriptor, 0);
    } else if (lastLocal == nullptr && signature != SIG_CENTRAL_HEADER) {
        AccountForFirstRecord(session);
    } else if (strangeRecord) {
        NoteScanProblem(account, ToolScanProblem::UnexpectedRecord, StopPosition());
    }
}

ZipStatus ReadCentralDirectory(void* self) {
    ToolSession& session = ToolSessionOf(self);
    NoteScanProblem(session.scan, ToolScanProblem::None, 0);
    session.scan.centralScanRan = true;
    return ScanCentralDirectory(session);
}

// How the scan ended, while the archive is still open when it was opened.
void OnScanEnded(ToolSession& session, ZipStatus status, const ScanEnd& end) {
    ToolScanAccount& account = session.scan;
    if (!account.scanChosen) return;
    account.directoryRead = status == ZS_OK;
    if (status == ZS_OPEN_FAILED) {
        account.archiveOpen = {};
        account.archiveOpen.system = end.openFailure;
    }
    const bool central = account.centralScanRan;
    account.centralScanRan = false;
    if (central) return;
    NoteScanProblem(account, ToolScanProblem::None, 0);
    if (session.engine.scanner.readDirectory == nullptr) {
        const uint8_t* lastLocal = end.passedLocal ? end.lastLocal : nullptr;
        AccountForRefusal(session, status, end.signature, lastLocal);
    }
}

}  // namespace

ZipStatus ToolScan(ToolSession& session, const char* archivePath) {
    ScanEnd end;
    const ZipStatus status = ScanArchive(session.engine, archivePath, &end);
    OnScanEnded(session, status, end);
    if (status != ZS_OK) ContextReset();
    return status;
}

void ToolSetArchiveScan(ToolSession& session, ToolArchiveScan scan) {
    session.engine.scanner.readDirectory =
        scan == ToolArchiveScan::CentralDirectory ? ReadCentralDirectory : nullptr;
    session.scan.scanChosen = true;
}

bool ToolDirectoryWasRead(const ToolSession& session) { return session.scan.directoryRead; }

MemberOutcome ToolArchiveOpenReason(const ToolSession& session) { return session.scan.archiveOpen; }
