// Read-only queries and hooks for the command-line tool, which links the engine directly.
// They are not exported from the DLL or the shared library.
#ifndef ZIPEX_ENGINE_QUERY_H
#define ZIPEX_ENGINE_QUERY_H

#include <cstddef>
#include <cstdint>

// During a callback: the name of the member being reported (backslashes as separators), or
// nullptr outside an extraction.
const char* ZipCurrentMemberName();
// During a callback: the member's uncompressed size and general-purpose flags.
uint32_t ZipCurrentMemberSize();
uint16_t ZipCurrentMemberFlags();
// During a callback: true when the member is a folder.
bool ZipCurrentMemberIsFolder();
// During a member's ZN_MEMBER_DONE: true when its decoding failed in a way that stops the run
// (the same event as for a member extracted), so that no file of it was kept.
bool ZipCurrentMemberFailed();

// Asked at most once per call, just before the first encrypted member is checked, when
// ZIP_Decompress was given a null password. It writes a NUL-terminated password of at most
// size - 1 bytes into buffer and returns true, or returns false to go on without one.
using PasswordPrompt = bool (*)(char* buffer, size_t size);
void ZipSetPasswordPrompt(PasswordPrompt prompt);

#endif
