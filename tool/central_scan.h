// The central-directory scan: reads the directory from the end of the archive open in the
// context and collects the same entries as the sequential scan.
#ifndef ZIPEX_TOOL_CENTRAL_SCAN_H
#define ZIPEX_TOOL_CENTRAL_SCAN_H

#include "base/status.h"
#include "tool/session.h"

// ZS_OK with the entry list filled, or ZS_BAD_ARCHIVE with the reason noted in the session's
// scan account (see ToolLastScanProblem), or the failure to read.
ZipStatus ScanCentralDirectory(ToolSession& session);

#endif
