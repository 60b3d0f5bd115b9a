// Questions on the controlling terminal: the password, without echo, and lines with echo.
#ifndef ZIPEX_CLI_PROMPT_H
#define ZIPEX_CLI_PROMPT_H

#include <cstddef>

// Writes question to the controlling terminal and reads one line without echo into buffer
// (at most size - 1 bytes and a NUL). Returns false, with buffer emptied, when there is no
// terminal, the input ends or is interrupted, or the line is too long for buffer.
bool PromptSecret(const char* question, char* buffer, size_t size);

// Writes question to the controlling terminal and reads one line with echo (a longer line is
// cut to size - 1 bytes). False, with buffer emptied, when there is no terminal or the input
// ends or is interrupted.
bool PromptLine(const char* question, char* buffer, size_t size);

#endif
