// What the tool prints while the library extracts: one line per member, the progress line on
// a terminal (cli/progress_line.h), and a summary with the result.
#ifndef ZIPEX_CLI_REPORT_H
#define ZIPEX_CLI_REPORT_H

#include <cstdint>

#include "api/zipex.h"

struct ReportSettings {
    const char* archive;    // as named on the command line, for messages
    const char* directory;  // the destination, null for the current folder
    bool keepFolders;
    bool quiet;        // only problems, on standard error
    bool progressLine; // standard output is a terminal
};

void ReportBegin(const ReportSettings& settings);

// The callback handed to ZIP_Decompress. It never looks at the password. Returns 0xFFFF,
// which stops the extraction, once Ctrl-C has been pressed.
uint16_t ZIPEX_CALL ReportNotify(int32_t kind, int32_t value1, int32_t value2,
                                 const char* password);

// Finishes what is on the screen before the password prompt uses the terminal.
void ReportBeforePrompt();

// The library has returned: the progress line shows its final figures once and is cleared,
// before anything about the run is printed.
void ReportRunEnded();

// The last member's line, the counts, and the result (on standard error when not 0).
void ReportFinish(uint16_t result);

#endif
