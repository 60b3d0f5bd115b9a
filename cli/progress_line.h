// The progress line of an extraction or a test on a terminal: one line on standard output, as
// wide as the terminal, redrawn in place with the current member's name, a bar of the bytes
// done of all selected members, those bytes, the speed and the time left. It is cleared
// before anything else is printed and drawn again after, at most ten times a second, and at
// the new width once the terminal has been resized.
#ifndef ZIPEX_CLI_PROGRESS_LINE_H
#define ZIPEX_CLI_PROGRESS_LINE_H

#include <cstdint>

#include "tool/query.h"

// Starts the line for a run over archive when show is set (standard output is a terminal,
// and the output is not quiet): the selected members' sizes are read from the archive's
// directory first. Without show, when the archive is no regular file (a pipe could not be read
// twice), or when its directory cannot be read or selects no member, the line stays off and
// every other call does nothing.
void ProgressLineBegin(ToolSession& session, bool show, const char* archive);

// A progress notification of the current member, of this name (as the tool's notices give it,
// null for none): remaining of its size bytes still to come, in full.
void ProgressLineAdvance(uint64_t remaining, uint64_t size, const char* name);

// The current member's outcome has been reported: all of its bytes count as done.
void ProgressLineMemberEnded(const char* name);

// Before anything else is printed to the terminal: the line is cleared.
void ProgressLineHide();
// After that: the line is drawn again when a redraw is due.
void ProgressLineShow();

// For a run shared out among workers: done bytes of all selected members in all, and the name
// (as the engine keeps it) of the member to show, in place of the current member's figures.
void ProgressLineSetDone(uint64_t done, const char* name);

// The end of the run: the final figures are drawn once, then cleared for good.
void ProgressLineFinish();

#endif
