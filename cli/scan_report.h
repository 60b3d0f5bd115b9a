// Why the library could not read an archive's directory, in words.
#ifndef ZIPEX_CLI_SCAN_REPORT_H
#define ZIPEX_CLI_SCAN_REPORT_H

#include "tool/query.h"

// Prints the reason the latest scan refused archive, if the library gave one, on standard
// error.
void ReportScanProblem(const ToolSession& session, const char* archive, bool sequential);

#endif
