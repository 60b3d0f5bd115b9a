#include "stream/crypt.h"

#include "base/context.h"
#include "platform/file.h"
#include "stream/crc.h"

namespace {

// The published starting keys of the traditional ZIP encryption.
constexpr uint32_t CryptSeedKey0 = 0x12345678;
constexpr uint32_t CryptSeedKey1 = 0x23456789;
constexpr uint32_t CryptSeedKey2 = 0x34567890;
// The linear congruential multiplier that stirs key 1.
constexpr uint32_t CryptKey1Multiplier = 0x08088405;

// The keystream byte depends on key 2 only: its low 16 bits with bit 1 forced on, times the
// same value with bit 0 flipped, bits 8 to 15 of the product.
uint8_t CryptStreamByte() {
    const uint32_t temp = (zipContext.key2 | 2) & 0xFFFF;
    return static_cast<uint8_t>(((temp * (temp ^ 1)) >> 8) & 0xFF);
}

}  // namespace

// Low 32 bits of the product, built from 16-bit halves; high(a) x high(b) only reaches bit 32
// and beyond, so it drops out.
uint32_t CryptMultiply(uint32_t a, uint32_t b) {
    const uint32_t aLow = a & 0xFFFF;
    const uint32_t aHigh = a >> 16;
    const uint32_t bLow = b & 0xFFFF;
    const uint32_t bHigh = b >> 16;
    return ((bLow * aHigh + bHigh * aLow) << 16) + bLow * aLow;
}

// Each plain byte advances the keys: key 0 takes a CRC step with the byte, key 1 absorbs the
// low byte of key 0 in a linear congruential step, key 2 takes a CRC step with the top byte
// of key 1. The CRC steps are unconditioned, as the cipher requires.
void CryptUpdateKeys(uint8_t c) {
    zipContext.key0 = CrcUpdateByte(c, zipContext.key0);
    const uint32_t mixed = zipContext.key1 + (zipContext.key0 & 0xFF);
    zipContext.key1 = CryptMultiply(mixed, CryptKey1Multiplier) + 1;
    zipContext.key2 = CrcUpdateByte(static_cast<uint8_t>(zipContext.key1 >> 24), zipContext.key2);
}

void CryptInitKeys(const char* password) {
    zipContext.key0 = CryptSeedKey0;
    zipContext.key1 = CryptSeedKey1;
    zipContext.key2 = CryptSeedKey2;
    for (const char* p = password; *p != '\0'; ++p) {
        CryptUpdateKeys(static_cast<uint8_t>(*p));
    }
}

// The keys always advance with the plain byte: after the XOR when decrypting, before it
// when encrypting. Both directions therefore leave the same keys behind.
void CryptBuffer(uint8_t* buf, uint32_t n, uint8_t mode) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t incoming = buf[i];
        buf[i] = static_cast<uint8_t>(incoming ^ CryptStreamByte());
        CryptUpdateKeys(mode == 0 ? buf[i] : incoming);
    }
}

// The 12-byte header is random apart from its last byte, which the writer sets to the high
// byte of the member's CRC-32. Decrypting it also brings the keys to where the member's data
// begin. Only that one byte is compared: one wrong password in 256 passes.
ZipStatus CryptCheckHeader() { return CryptCheckHeader(zipContext.password); }

ZipStatus CryptCheckHeader(const char* password) {
    CryptInitKeys(password);
    uint8_t header[CryptHeaderSize];
    const ZipStatus status = FileRead(zipContext.archiveFile, header, CryptHeaderSize, nullptr);
    if (status != ZS_OK) return status;
    CryptBuffer(header, CryptHeaderSize, 0);
    const uint8_t checkByte = static_cast<uint8_t>(zipContext.crc >> 24);
    return header[CryptHeaderSize - 1] == checkByte ? ZS_OK : ZS_BAD_PASSWORD;
}
