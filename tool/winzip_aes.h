// WinZip AES encryption (method 99, its real method in the 0x9901 extra field) in the
// command-line tool, through OpenSSL's libcrypto; and the refusal of PKWARE's strong
// encryption, which nothing here decrypts. Given to the tool's engine session, never to the
// exports' session.
#ifndef ZIPEX_TOOL_WINZIP_AES_H
#define ZIPEX_TOOL_WINZIP_AES_H

#include <cstdint>

#include "engine/session.h"

// The method number of a WinZip AES member, whatever its data's real method.
constexpr uint16_t MethodWinZipAes = 99;

// The session's cipher (EngineCiphers, any self): takes over a WinZip AES member, refuses one
// of PKWARE's strong encryption (bad data, reason StrongEncryption), and leaves every other
// encrypted member to the traditional encryption.
ZipStatus WinZipAesCipher(void* self, const EncryptedMember& member, MemberCipher* cipher);

struct ToolSession;

// Installs WinZipAesCipher for the session's following runs, and registers the texts of its
// faults (tool/faults.h) for the process.
void ToolUseWinZipAes(ToolSession& session);

#endif
