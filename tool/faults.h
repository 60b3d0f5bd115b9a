// Why the tool's methods and its WinZip AES cipher found a member's data bad: faults of the
// decoders' registered range, whose texts the tool registers with its methods and cipher.
#ifndef ZIPEX_TOOL_FAULTS_H
#define ZIPEX_TOOL_FAULTS_H

#include "decoders/fault.h"

// Methods decoded through a compression library.
// The method's library found the compressed data malformed.
constexpr DecoderFault ToolFaultLibraryRefused = DecoderFaultRegistered(0);
// The data ask for more memory (a dictionary, a window) than allowed.
constexpr DecoderFault ToolFaultMemoryLimit = DecoderFaultRegistered(1);

// WinZip AES encryption.
// No WinZip AES extra field (0x9901) of its 7 bytes with vendor "AE".
constexpr DecoderFault ToolFaultAesFieldMissing = DecoderFaultRegistered(2);
// A vendor version other than 1 (AE-1) and 2 (AE-2).
constexpr DecoderFault ToolFaultAesVendorVersion = DecoderFaultRegistered(3);
// A key strength other than 1, 2 and 3 (128, 192 and 256 bits).
constexpr DecoderFault ToolFaultAesKeyStrength = DecoderFaultRegistered(4);
// A compressed size below the salt, verifier and authentication code.
constexpr DecoderFault ToolFaultAesSizeUnderHeader = DecoderFaultRegistered(5);
// The authentication code differs from the encrypted data's.
constexpr DecoderFault ToolFaultAesCodeMismatch = DecoderFaultRegistered(6);
// The system's crypto library could not be loaded.
constexpr DecoderFault ToolFaultAesCryptoMissing = DecoderFaultRegistered(7);
// The crypto library failed to make the keystream of the data.
constexpr DecoderFault ToolFaultAesKeystreamFailed = DecoderFaultRegistered(8);

// Registers the texts of the faults above with the decoders, for the rest of the process:
// ToolUseLibraryMethods and ToolUseWinZipAes do, with the methods and the cipher.
void ToolRegisterFaultTexts();

// The words that say why of a registered fault (the tool's, once registered); nullptr for a
// built-in fault and for one without a registered text.
const char* ToolFaultText(DecoderFault fault);

#endif
