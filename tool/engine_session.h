// The tool's engine session: one record of the engine's options and interfaces, which the
// tool's setters fill in and every scan and run of the tool hands to the engine. Nothing of it
// reaches the DLL or the shared library, whose exports build a session of their own.
#ifndef ZIPEX_TOOL_ENGINE_SESSION_H
#define ZIPEX_TOOL_ENGINE_SESSION_H

#include "engine/scan.h"
#include "engine/session.h"
#include "tool/query.h"

// The session; what is written into it counts from the next scan on.
EngineSession& ToolEngineSession();

// The callback that the run in hand tells its notices (null: none).
void ToolSetRunCallback(ToolNotify notify, void* self);

#endif
