/*
 * Builds encrypted WinZip AES members from plain content. WinZipAesMember picks or makes the
 * compressed payload, WinZipAesEncrypt derives the keys and wraps the encrypted bytes with salt,
 * verifier and code, and WinZipAesField records what a reader needs to undo it. The result depends
 * on the inputs alone, since the salt is computed from a seed, and OpenSSL failures surface as
 * std::runtime_error through Check.
 */
#include "winzip_aes_writer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "zlib_codec.h"

namespace zipex_test {

namespace {

constexpr int kIterations = 1000;
constexpr size_t kBlock = 16;

// Strength 1, 2 and 3 give 16, 24 and 32 bytes; Cipher treats any length other than 16 or 24 as
// AES-256.
size_t KeyLength(uint8_t strength) { return 8u + 8u * strength; }

const EVP_CIPHER* Cipher(size_t keyLength) {
    if (keyLength == 16) return EVP_aes_128_ecb();
    if (keyLength == 24) return EVP_aes_192_ecb();
    return EVP_aes_256_ecb();
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// Each 16-byte block XORed with AES(counter), the counter a little-endian integer from 1.
std::vector<uint8_t> CounterMode(const std::vector<uint8_t>& in, const uint8_t* key,
                                 size_t keyLength) {
    // ECB on a counter block yields the raw key stream. OpenSSL's own CTR mode counts big-endian,
    // so it would differ from the second block on.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Check(ctx != nullptr && EVP_EncryptInit_ex(ctx, Cipher(keyLength), nullptr, key, nullptr) == 1,
          "AES key");
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> out(in);
    uint8_t counter[kBlock] = {1};
    for (size_t at = 0; at < out.size(); at += kBlock) {
        uint8_t stream[kBlock];
        int made = 0;
        Check(EVP_EncryptUpdate(ctx, stream, &made, counter, kBlock) == 1, "AES block");
        // The second bound lets a short last block use just the first bytes of its key stream, so
        // the output is as long as the input.
        for (size_t i = 0; i < kBlock && at + i < out.size(); ++i) out[at + i] ^= stream[i];
        // Adds one with the carry running upwards from byte 0: after block 255 the bytes ff 00
        // become 00 01, and the loop stops at the first byte that does not wrap to zero.
        for (uint8_t& b : counter) {
            if (++b != 0) break;
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

void PutLE16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

std::vector<uint8_t> WinZipAesEncrypt(const std::vector<uint8_t>& payload,
                                      const std::string& password, uint8_t strength,
                                      uint8_t saltSeed) {
    const size_t keyLength = KeyLength(strength);
    // The salt is half the key length: 8, 12 or 16 bytes. Seed 7 starts it with 217, 224, 231,
    // each reduced to a byte.
    std::vector<uint8_t> salt(keyLength / 2);
    for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(saltSeed * 31 + i * 7);
    // One derivation supplies everything, in this order: AES key, HMAC key, 2-byte verifier.
    // Strength 3 takes 66 bytes: 0-31, 32-63 and 64-65.
    std::vector<uint8_t> keys(2 * keyLength + 2);
    Check(PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                                 static_cast<int>(salt.size()), kIterations,
                                 static_cast<int>(keys.size()), keys.data()) == 1,
          "PBKDF2");
    const std::vector<uint8_t> encrypted = CounterMode(payload, keys.data(), keyLength);
    uint8_t code[EVP_MAX_MD_SIZE];
    unsigned codeLength = 0;
    Check(HMAC(EVP_sha1(), keys.data() + keyLength, static_cast<int>(keyLength),
               encrypted.data(), encrypted.size(), code, &codeLength) != nullptr,
          "HMAC");
    std::vector<uint8_t> out(salt);
    out.insert(out.end(), keys.begin() + 2 * keyLength, keys.end());
    out.insert(out.end(), encrypted.begin(), encrypted.end());
    // HMAC-SHA1 makes 20 bytes, of which the format stores 10. With strength 3 the result is thus
    // 16 + 2 + 10 = 28 bytes longer than the payload.
    out.insert(out.end(), code, code + 10);
    return out;
}

std::vector<uint8_t> WinZipAesField(uint16_t version, uint8_t strength, uint16_t method) {
    std::vector<uint8_t> field;
    PutLE16(field, 0x9901);
    // The size counts what follows it: version 2, "AE" 2, strength 1, method 2. Version 2,
    // strength 3, method 8 gives 01 99 07 00 02 00 41 45 03 08 00.
    PutLE16(field, 7);
    PutLE16(field, version);
    field.push_back('A');
    field.push_back('E');
    field.push_back(strength);
    PutLE16(field, method);
    return field;
}

MemberSpec WinZipAesMember(const AesMemberSpec& spec) {
    std::vector<uint8_t> payload = spec.compressed;
    if (spec.method == 0) payload = spec.data;
    if (spec.method == 8) payload = deflateRaw(spec.data);
    MemberSpec m;
    m.name = spec.name;
    m.data = spec.data;
    // 99 only says that the member is AES-encrypted; the real method survives in the extra field
    // alone.
    m.method = 99;
    m.flags = 0x0001;
    m.rawCompressed = WinZipAesEncrypt(payload, spec.password, spec.strength, spec.saltSeed);
    m.localExtra = WinZipAesField(spec.version, spec.strength, spec.method);
    m.centralExtra = m.localExtra;
    if (spec.version != 1) m.crc = 0;
    return m;
}

}  // namespace zipex_test
