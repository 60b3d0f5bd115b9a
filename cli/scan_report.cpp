// The scan's refusal of an archive, in words, on standard error.
#include "cli/scan_report.h"

#include <cstdio>
#include <string>

#include "cli/messages.h"
#include "tool/query.h"

namespace {

// fputs adds no newline, so the text passed in has to end with its own.
void PrintLine(const std::string& line) { fputs(line.c_str(), stderr); }

void PrintReason(const char* archive, const char* reason, const char* hint) {
    PrintLine(ScanProblemLine(archive, reason, hint));
}

}  // namespace

// The switch has no default: a problem without a case here prints nothing.
void ReportScanProblem(const ToolSession& session, const char* archive, bool sequential) {
    // Empty unless the run was sequential; even then, the cases below that pass "" leave the hint
    // out.
    const char* hint = sequential ? CentralDirectoryHint : "";
    switch (ToolLastScanProblem(session)) {
    // RunTest calls this after every test, whatever its result, so a scan with no problem must
    // stay silent.
    case ToolScanProblem::None: return;
    case ToolScanProblem::NoZipRecords: PrintReason(archive, ScanNoZipRecords, ""); return;
    case ToolScanProblem::BytesInFront:
        // This problem and UnexpectedRecord also carry a number, fetched from the session for
        // their line.
        PrintLine(BytesInFrontLine(archive, ToolLastScanProblemValue(session), hint));
        return;
    case ToolScanProblem::DataDescriptor: PrintReason(archive, ScanDataDescriptor, hint); return;
    case ToolScanProblem::Zip64: PrintReason(archive, ScanZip64, hint); return;
    case ToolScanProblem::UnexpectedRecord:
        PrintLine(NoRecordAtLine(archive, ToolLastScanProblemValue(session), hint));
        return;
    case ToolScanProblem::BadDirectory: PrintReason(archive, ScanBadDirectory, ""); return;
    case ToolScanProblem::Spanned: PrintReason(archive, ScanSpanned, ""); return;
    }
}
