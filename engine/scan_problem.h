// The tool's choice of scan, and the account of why a scan refused an archive (see
// engine/query.h).
#ifndef ZIPEX_ENGINE_SCAN_PROBLEM_H
#define ZIPEX_ENGINE_SCAN_PROBLEM_H

#include <cstdint>

#include "base/status.h"
#include "engine/query.h"

bool CentralScanChosen();
// The tool has chosen a scan, and with it asked why a refusal happened.
bool ScanAccountWanted();

void NoteScanProblem(ZipScanProblem problem, uint64_t value);

// The sequential walk ended with status at a record of the given signature; lastLocal is the
// fixed part of the latest local header passed over, nullptr when none was. Notes the reason,
// looking at the still open archive when that is needed.
void AccountForRefusal(ZipStatus status, uint32_t signature, const uint8_t* lastLocal);

#endif
