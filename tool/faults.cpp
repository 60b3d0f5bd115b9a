/*
 * Pairs the tool's decoder faults with the words that explain them and passes each pair to the
 * decoders' own registry, which then answers the lookups as well.
 */
#include "tool/faults.h"

namespace {

struct FaultText {
    DecoderFault fault;
    const char* text;
};

// A new tool fault needs a row here too, or it has no registered words. The texts are string
// literals, so the pointers stay valid for the rest of the process.
constexpr FaultText FaultTexts[] = {
    {ToolFaultLibraryRefused, "the method's library refused the compressed data"},
    {ToolFaultMemoryLimit, "the data need more memory than zipex allows"},
    {ToolFaultAesFieldMissing, "no sound WinZip AES extra field"},
    {ToolFaultAesVendorVersion, "WinZip AES vendor version other than AE-1 or AE-2"},
    {ToolFaultAesKeyStrength, "WinZip AES key strength other than 128, 192 or 256 bits"},
    {ToolFaultAesSizeUnderHeader,
     "compressed size smaller than the WinZip AES salt, verifier and authentication code"},
    {ToolFaultAesCodeMismatch, "the WinZip AES authentication code does not match"},
    {ToolFaultAesCryptoMissing, "libcrypto, which decrypts WinZip AES, could not be loaded"},
    {ToolFaultAesKeystreamFailed, "libcrypto failed to decrypt the WinZip AES data"},
};

}  // namespace

void ToolRegisterFaultTexts() {
    for (const FaultText& entry : FaultTexts) DecoderFaultRegister(entry.fault, entry.text);
}

const char* ToolFaultText(DecoderFault fault) { return DecoderFaultText(fault); }
