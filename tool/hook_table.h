// The tool's table of engine hooks: one record, installed into the engine the first time any
// of the tool's hooks is set, so that a program that sets none runs the library's loop.
#ifndef ZIPEX_TOOL_HOOK_TABLE_H
#define ZIPEX_TOOL_HOOK_TABLE_H

#include "engine/hooks.h"

// The table, installed into the engine; what is written into it counts from the next scan on.
EngineHooks& ToolHooks();

#endif
