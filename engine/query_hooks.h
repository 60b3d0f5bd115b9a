// The engine's side of the tool's password prompt (see engine/query.h).
#ifndef ZIPEX_ENGINE_QUERY_HOOKS_H
#define ZIPEX_ENGINE_QUERY_HOOKS_H

#include <cstddef>

// The loop's word on the member it is about to report done: whether it failed.
void NoteMemberFailed(bool failed);

bool PasswordPromptInstalled();
// Asks the installed prompt; false when there is none or it declined.
bool AskPassword(char* buffer, size_t size);

#endif
