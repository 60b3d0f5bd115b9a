// Traditional PKWARE encryption: keys seeded from the password, the 12-byte encryption header
// and its check byte, and the stream transform that the input buffer applies on arrival.
#ifndef ZIPEX_STREAM_CRYPT_H
#define ZIPEX_STREAM_CRYPT_H

#include <cstdint>

#include "base/sizes.h"
#include "base/status.h"

constexpr uint32_t CryptHeaderSize = 12;

// Seeds the keys from zipContext.password, reads the 12-byte header from the archive and
// compares its last plain byte with the high byte of zipContext.crc (the stored CRC-32).
// ZS_OK, ZS_BAD_PASSWORD, or the read failure.
ZipStatus CryptCheckHeader();
// The same with the keys seeded from password, every byte of it, instead.
ZipStatus CryptCheckHeader(const char* password);
// Seeds the three keys from a password (the first step of CryptCheckHeader).
void CryptInitKeys(const char* password);
// mode 0 decrypts; any other mode encrypts. The keys always advance with the plain text.
void CryptBuffer(uint8_t* buf, uint32_t n, uint8_t mode);
void CryptUpdateKeys(uint8_t c);
uint32_t CryptMultiply(uint32_t a, uint32_t b);

#endif
