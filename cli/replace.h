// Whether an existing file gives way to a member of its name: -o always, -n never, otherwise
// the user says on a terminal, and without one the file is kept.
#ifndef ZIPEX_CLI_REPLACE_H
#define ZIPEX_CLI_REPLACE_H

enum class ReplaceMode { Ask, Always, Never };

// Installs the engine's replace query for the run. Ask without a terminal becomes Never.
void ReplaceInstall(ReplaceMode mode, bool terminal);

#endif
