// Why the latest scan refused its archive (see ToolLastScanProblem in tool/query.h).
#ifndef ZIPEX_TOOL_SCAN_PROBLEM_H
#define ZIPEX_TOOL_SCAN_PROBLEM_H

#include <cstdint>

#include "tool/query.h"
#include "tool/session.h"

void NoteScanProblem(ToolScanAccount& account, ToolScanProblem problem, uint64_t value);

#endif
