// Traditional PKWARE encryption for tests: the three-key stream cipher of the ZIP application
// note and the 12-byte encryption header that precedes an encrypted member's data.
#ifndef ZIPEX_TESTS_SUPPORT_ZIP_CRYPTO_H
#define ZIPEX_TESTS_SUPPORT_ZIP_CRYPTO_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zipex_test {

constexpr size_t kEncryptionHeaderSize = 12;

// The cipher state. The keys are seeded from the password and then advance with every plain
// byte, in both directions, so one state encrypts or decrypts one stream from its start.
class ZipCryptoKeys {
public:
    explicit ZipCryptoKeys(const std::string& password);

    uint8_t encrypt(uint8_t plain);
    uint8_t decrypt(uint8_t cipher);
    void encrypt(std::vector<uint8_t>& bytes);
    void decrypt(std::vector<uint8_t>& bytes);

    uint32_t key0() const { return keys_[0]; }
    uint32_t key1() const { return keys_[1]; }
    uint32_t key2() const { return keys_[2]; }

private:
    void update(uint8_t plain);
    uint8_t streamByte() const;

    std::array<uint32_t, 3> keys_;
};

// The plain encryption header: 11 bytes drawn from seed (the same seed gives the same bytes)
// and checkByte last. Readers that follow PKZIP 2 compare the last decrypted byte with the high
// byte of the member's CRC-32.
std::array<uint8_t, kEncryptionHeaderSize> plainEncryptionHeader(uint8_t checkByte,
                                                                 uint32_t seed);

// The encrypted form of a member's data: encrypted header followed by encrypted data, all
// through one key state seeded from password.
std::vector<uint8_t> encryptMember(const std::vector<uint8_t>& data, const std::string& password,
                                   uint8_t checkByte, uint32_t seed = 1);

// The inverse: decrypts header and data and returns the plain header followed by the plain
// data (so header check byte at index 11, data from index 12).
std::vector<uint8_t> decryptMember(const std::vector<uint8_t>& encrypted,
                                   const std::string& password);

}  // namespace zipex_test

#endif
