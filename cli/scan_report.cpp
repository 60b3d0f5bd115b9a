#include "cli/scan_report.h"

#include <cinttypes>
#include <cstdio>

#include "tool/query.h"

namespace {

// The sequential scan's refusals point at what reads the archive.
constexpr const char* CentralHint = " (without --sequential zipex reads its central directory)";

void PrintReason(const char* archive, const char* reason, const char* hint) {
    fprintf(stderr, "zipex: %s: %s%s\n", archive, reason, hint);
}

}  // namespace

void ReportScanProblem(const char* archive, bool sequential) {
    const char* hint = sequential ? CentralHint : "";
    switch (ZipLastScanProblem()) {
    case ZipScanProblem::None: return;
    case ZipScanProblem::NoZipRecords:
        PrintReason(archive, "no ZIP records found: not a ZIP archive, or one cut short", "");
        return;
    case ZipScanProblem::BytesInFront:
        fprintf(stderr,
                "zipex: %s: %" PRIu64 " bytes in front of the first ZIP record "
                "(a self-extracting program?)%s\n",
                archive, ZipLastScanProblemValue(), hint);
        return;
    case ZipScanProblem::DataDescriptor:
        PrintReason(archive, "a member's sizes follow its data (a data descriptor)", hint);
        return;
    case ZipScanProblem::Zip64:
        PrintReason(archive, "the archive uses ZIP64 records", hint);
        return;
    case ZipScanProblem::UnexpectedRecord:
        fprintf(stderr, "zipex: %s: no ZIP record at offset %" PRIu64 "%s\n", archive,
                ZipLastScanProblemValue(), hint);
        return;
    case ZipScanProblem::BadDirectory:
        PrintReason(archive, "the central directory is damaged or not where the end record says",
                    "");
        return;
    case ZipScanProblem::Spanned:
        PrintReason(archive, "the archive spans several disks or files, which zipex cannot read",
                    "");
        return;
    case ZipScanProblem::TooLarge:
        PrintReason(archive, "a member or the archive needs sizes or offsets over 4 GB, "
                    "which zipex cannot extract", "");
        return;
    }
}
