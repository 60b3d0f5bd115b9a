// Extraction by several worker processes at once: the archive's members are listed, handed
// out largest first from a queue the workers share, and extracted by each worker's own engine;
// the member lines are printed in directory order with the summary and the exit status of a
// run by one process.
#ifndef ZIPEX_CLI_WORKERS_H
#define ZIPEX_CLI_WORKERS_H

#include <cstdint>

#include "cli/options.h"
#include "cli/report.h"

// Extracts with options.threads workers when the run can be shared out: more than one worker
// and more than one selected member, the central directory read from a regular file, and no
// question to put on a terminal (no replace question, no password to ask for). True with the
// result in *result; false when nothing was done and the run is one process's to do. The
// extract mode's hooks are installed; the report is begun here.
bool WorkersExtract(const CliOptions& options, const ReportSettings& report, uint16_t* result);

#endif
