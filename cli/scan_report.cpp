// The scan's refusal of an archive, in words, on standard error.
#include "cli/scan_report.h"

#include <cstdio>
#include <string>

#include "cli/messages.h"
#include "tool/query.h"

namespace {

// fputs adds no newline, so the line must arrive with its own.
void PrintLine(const std::string& line) { fputs(line.c_str(), stderr); }

void PrintReason(const char* archive, const char* reason, const char* hint) {
    PrintLine(ScanProblemLine(archive, reason, hint));
}

}  // namespace

// Reads the library's latest scan, so call it after the run it concerns and before another scan.
// It can follow every run, as None prints nothing.
void ReportScanProblem(const char* archive, bool sequential) {
    // Even in a sequential run the hint goes only with bytes in front, data descriptors, Zip64 and
    // unexpected records; the other problems pass an empty one.
    const char* hint = sequential ? CentralDirectoryHint : "";
    switch (ZipLastScanProblem()) {
    case ZipScanProblem::None: return;
    case ZipScanProblem::NoZipRecords: PrintReason(archive, ScanNoZipRecords, ""); return;
    case ZipScanProblem::BytesInFront:
        PrintLine(BytesInFrontLine(archive, ZipLastScanProblemValue(), hint));
        return;
    case ZipScanProblem::DataDescriptor: PrintReason(archive, ScanDataDescriptor, hint); return;
    case ZipScanProblem::Zip64: PrintReason(archive, ScanZip64, hint); return;
    case ZipScanProblem::UnexpectedRecord:
        PrintLine(NoRecordAtLine(archive, ZipLastScanProblemValue(), hint));
        return;
    case ZipScanProblem::BadDirectory: PrintReason(archive, ScanBadDirectory, ""); return;
    case ZipScanProblem::Spanned: PrintReason(archive, ScanSpanned, ""); return;
    }
}
