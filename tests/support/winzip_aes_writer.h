// WinZip AES members for the builder, encrypted with OpenSSL's libcrypto as a WinZip AES
// writer lays them out: salt, password verifier, the encrypted data, authentication code, and
// the 0x9901 extra field that names the strength and the data's real method. Native only.
#ifndef ZIPEX_TESTS_SUPPORT_WINZIP_AES_WRITER_H
#define ZIPEX_TESTS_SUPPORT_WINZIP_AES_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace zipex_test {

struct AesMemberSpec {
    std::string name;
    std::vector<uint8_t> data;  // plain content
    uint16_t method = 0;        // the real method: 0 stored, 8 deflated (zlib), or given below
    std::vector<uint8_t> compressed;  // the method's data when it is neither 0 nor 8
    std::string password;
    uint8_t strength = 3;       // 1, 2, 3: 128, 192, 256-bit keys
    uint16_t version = 2;       // 1: AE-1, the CRC-32 stored; 2: AE-2, CRC-32 0
    uint8_t saltSeed = 7;       // picks the salt
};

// salt, verifier, AES-CTR (little-endian counter from 1) of payload, first 10 bytes of the
// HMAC-SHA1 over the encrypted payload.
std::vector<uint8_t> WinZipAesEncrypt(const std::vector<uint8_t>& payload,
                                      const std::string& password, uint8_t strength,
                                      uint8_t saltSeed);

// The 0x9901 field, whole (ID, size, 7 bytes of data).
std::vector<uint8_t> WinZipAesField(uint16_t version, uint8_t strength, uint16_t method);

// The builder's member: method 99, flag bit 0, the field in both headers, the encrypted data.
MemberSpec WinZipAesMember(const AesMemberSpec& spec);

}  // namespace zipex_test

#endif
