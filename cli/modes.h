// The tool's four modes, one file each: extract_mode.cpp, list_mode.cpp, test_mode.cpp and
// pipe_mode.cpp. main has installed what every mode needs (Ctrl-C, the password question, the
// archive scan, the member patterns); a mode installs the rest, runs the library over the
// archive, prints what it has to say (the scan's refusal included) and returns the exit status.
#ifndef ZIPEX_CLI_MODES_H
#define ZIPEX_CLI_MODES_H

#include "cli/options.h"
#include "tool/query.h"

// Writes the selected members into the destination, one line per member and a summary with
// the result. Returns the result code.
int RunExtract(ToolSession& session, const CliOptions& options);

// -l and -v: the selected members as Info-ZIP unzip lists them, in the same columns; -v adds
// method, compressed size, ratio and CRC-32. Returns 0, or the result code of an archive that
// could not be read.
int RunList(ToolSession& session, const CliOptions& options);

// -t: decodes and checks every selected member, writing nothing, with one verdict line per
// member as unzip -t prints them (each that is not OK with the reason extraction gives it) and
// a closing line, which counts the members tested when
// they were chosen by pattern. Returns the result code.
int RunTest(ToolSession& session, const CliOptions& options);

// -p: writes the selected members' bytes to standard output, one after the other; problems
// go to standard error. Returns the result code.
int RunPipe(ToolSession& session, const CliOptions& options);

#endif
