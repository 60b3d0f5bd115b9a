// What archives carry beyond the DOS attributes and time: on Unix, permission bits and
// symbolic links; from any system, the UTC times of the extra fields (see member_times.h); and
// folder times, set once everything inside them is written.
#ifndef ZIPEX_CLI_UNIX_DETAILS_H
#define ZIPEX_CLI_UNIX_DETAILS_H

#include <string>

#include "tool/query.h"

// Installs the engine's written-member hook and the maker of symbolic-link members for the run
// into destination (null: the current folder). Every path they change below it is reached
// beneath a descriptor of it, never through a symbolic link on the way.
void UnixDetailsInstall(ToolSession& session, const char* destination);

// Sets the folders' permissions and times, deepest first. Called after the extraction.
void UnixDetailsFinish();

// The folders waiting for their permissions and times, as bytes that another process of the
// run (the one that finishes it) takes in; they are no longer waiting here.
std::string UnixDetailsTakeFolders();
// Takes in folders given by UnixDetailsTakeFolders; false when the bytes are not such a list.
bool UnixDetailsAddFolders(const std::string& bytes);

#endif
