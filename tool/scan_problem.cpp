#include "tool/scan_problem.h"

void NoteScanProblem(ToolScanAccount& account, ZipScanProblem problem, uint64_t value) {
    account.problem = problem;
    account.problemValue = value;
}

ZipScanProblem ZipLastScanProblem() { return ToolSessionInUse().scan.problem; }

uint64_t ZipLastScanProblemValue() { return ToolSessionInUse().scan.problemValue; }
