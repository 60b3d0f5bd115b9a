// The outcome of a tool run in the numbers the tool prints and exits with. They are the
// library's result codes, number for number, so that a script that tests the tool's exit
// status reads it as it reads the DLL's results.
#ifndef ZIPEX_TOOL_RESULT_H
#define ZIPEX_TOOL_RESULT_H

#include <cstdint>

#include "base/status.h"

// The number a run of the tool, or a member of it, ended with: 0 for ZS_OK.
uint16_t ToolResult(ZipStatus status);

#endif
