/*
 * Keeps the latest scan problem and its value as one pair in the session, each note replacing the
 * last.
 */
#include "tool/scan_problem.h"

void NoteScanProblem(ToolScanAccount& account, ToolScanProblem problem, uint64_t value) {
    account.problem = problem;
    account.problemValue = value;
}

ToolScanProblem ToolLastScanProblem(const ToolSession& session) { return session.scan.problem; }

uint64_t ToolLastScanProblemValue(const ToolSession& session) { return session.scan.problemValue; }
