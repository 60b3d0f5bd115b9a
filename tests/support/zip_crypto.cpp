/*
 * Implements the traditional ZIP stream cipher and applies it to whole members. Each byte is XORed
 * with a stream byte computed from the keys, and its plain value then advances them, so bytes must
 * pass through one ZipCryptoKeys object in stream order. encryptMember and decryptMember start a
 * new key state from the password and run header and data through it together.
 */
#include "zip_crypto.h"

#include <zlib.h>

#include <algorithm>

namespace zipex_test {

namespace {

// One step of the CRC-32 register without the complementing that crc32() applies at both ends.
uint32_t crcStep(uint32_t crc, uint8_t byte) {
    return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFu, &byte, 1));
}

}  // namespace

ZipCryptoKeys::ZipCryptoKeys(const std::string& password)
    : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    for (const char c : password) {
        update(static_cast<uint8_t>(c));
    }
}

void ZipCryptoKeys::update(uint8_t plain) {
    // The order matters: keys_[1] takes the low byte of the new keys_[0], and keys_[2] the top
    // byte of the new keys_[1]. The arithmetic wraps modulo 2^32.
    keys_[0] = crcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFFu)) * 0x08088405u + 1u;
    keys_[2] = crcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t ZipCryptoKeys::streamByte() const {
    // Only the low 16 bits of keys_[2] count: 0x34567890 gives temp 0x7892, and 0x7892 * 0x7893
    // yields the byte 0xAB.
    const uint32_t temp = (keys_[2] | 2u) & 0xFFFFu;
    return static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
}

uint8_t ZipCryptoKeys::encrypt(uint8_t plain) {
    const uint8_t cipher = static_cast<uint8_t>(plain ^ streamByte());
    update(plain);
    return cipher;
}

uint8_t ZipCryptoKeys::decrypt(uint8_t cipher) {
    // The stream byte comes from the keys before update, as in encrypt; the plain byte has to be
    // recovered first because update needs it.
    const uint8_t plain = static_cast<uint8_t>(cipher ^ streamByte());
    update(plain);
    return plain;
}

void ZipCryptoKeys::encrypt(std::vector<uint8_t>& bytes) {
    for (uint8_t& b : bytes) {
        b = encrypt(b);
    }
}

void ZipCryptoKeys::decrypt(std::vector<uint8_t>& bytes) {
    for (uint8_t& b : bytes) {
        b = decrypt(b);
    }
}

std::array<uint8_t, kEncryptionHeaderSize> plainEncryptionHeader(uint8_t checkByte,
                                                                 uint32_t seed) {
    std::array<uint8_t, kEncryptionHeaderSize> header{};
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (size_t i = 0; i + 1 < header.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after short
        // periods.
        header[i] = static_cast<uint8_t>(state >> 16);
    }
    header[kEncryptionHeaderSize - 1] = checkByte;
    return header;
}

std::vector<uint8_t> encryptMember(const std::vector<uint8_t>& data, const std::string& password,
                                   uint8_t checkByte, uint32_t seed) {
    const auto header = plainEncryptionHeader(checkByte, seed);
    std::vector<uint8_t> out(header.size() + data.size());
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(data.begin(), data.end(), out.begin() + header.size());
    ZipCryptoKeys keys(password);
    keys.encrypt(out);
    return out;
}

std::vector<uint8_t> decryptMember(const std::vector<uint8_t>& encrypted,
                                   const std::string& password) {
    std::vector<uint8_t> out = encrypted;
    ZipCryptoKeys keys(password);
    // The check byte is not compared here, so a wrong password gives wrong bytes of the same
    // length, not an error.
    keys.decrypt(out);
    return out;
}

}  // namespace zipex_test
