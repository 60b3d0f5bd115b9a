// Whether an existing file gives way to a member of its name: -o always, -n never, otherwise
// the user says on a terminal, and without one the file is kept.
#ifndef ZIPEX_CLI_REPLACE_H
#define ZIPEX_CLI_REPLACE_H

#include <cstddef>

#include "tool/query.h"

enum class ReplaceMode { Ask, Always, Never };

// Installs the engine's replace query for the run. Ask without a terminal becomes Never.
void ReplaceInstall(ToolSession& session, ReplaceMode mode, bool terminal);

// For questions asked ahead of a run (see cli/worker_plan.h): whether the user may still be
// asked, and the query itself, which asks as the run would and keeps an answer for all.
bool ReplaceMayAsk();
ReplaceAnswer ReplaceDecide(void* self, const char* path, char* newName, size_t size);
// What a file met where none was foreseen gets without asking: replaced after "All", else kept.
ReplaceAnswer ReplaceWithoutAsking();

#endif
