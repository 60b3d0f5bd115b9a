#include "tool/scan_problem.h"

void NoteScanProblem(ToolScanAccount& account, ToolScanProblem problem, uint64_t value) {
    account.problem = problem;
    account.problemValue = value;
}

ToolScanProblem ToolLastScanProblem() { return ToolSessionInUse().scan.problem; }

uint64_t ToolLastScanProblemValue() { return ToolSessionInUse().scan.problemValue; }
