// The scan of the tool's runs and listings, and the account of how it ended.
#ifndef ZIPEX_TOOL_SCAN_ACCOUNT_H
#define ZIPEX_TOOL_SCAN_ACCOUNT_H

#include "base/status.h"
#include "tool/session.h"

// Scans the archive with the session's scan and notes how it ended (ToolDirectoryWasRead,
// ToolArchiveOpenReason, ToolLastScanProblem). After a failure the context is reset.
ZipStatus ToolScan(ToolSession& session, const char* archivePath);

#endif
