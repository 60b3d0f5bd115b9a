// The question for the password of an encrypted member whose password is missing or wrong,
// asked on the terminal without echo.
#ifndef ZIPEX_CLI_PASSWORD_QUESTION_H
#define ZIPEX_CLI_PASSWORD_QUESTION_H

#include <cstddef>

#include "tool/query.h"

// Installs the engine's password-retry prompt for the run; archive names the archive in the
// first question of each member.
void PasswordQuestionInstall(ToolSession& session, const char* archive);
// Whether it was installed (on a terminal, without -P).
bool PasswordQuestionInstalled();
// The prompt itself, for a caller that wraps it.
bool PasswordQuestionAsk(void* self, const char* member, int attempt, char* buffer, size_t size);

#endif
