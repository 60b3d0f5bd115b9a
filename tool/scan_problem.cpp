/*
 * Holds one problem and its value for later queries; each note overwrites both, so None with 0
 * clears them.
 */
#include "tool/scan_problem.h"

namespace {

ZipScanProblem lastProblem = ZipScanProblem::None;
uint64_t lastValue = 0;

}  // namespace

void NoteScanProblem(ZipScanProblem problem, uint64_t value) {
    lastProblem = problem;
    lastValue = value;
}

ZipScanProblem ZipLastScanProblem() { return lastProblem; }

uint64_t ZipLastScanProblemValue() { return lastValue; }
