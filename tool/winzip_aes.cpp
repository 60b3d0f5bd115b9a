#include "tool/winzip_aes.h"

#include <openssl/core_names.h>

#include <cstring>
#include <new>

#include "base/context.h"
#include "base/records.h"
#include "decoders/fault.h"
#include "platform/file.h"
#include "tool/crypto_library.h"
#include "tool/faults.h"
#include "tool/session.h"

namespace {

// General-purpose flag bit 6: PKWARE's strong encryption (not WinZip's AES).
constexpr uint16_t FlagStrongEncryption = 0x0040;

// The 0x9901 extra field: vendor version (2), vendor ID "AE" (2), key strength (1), the
// data's compression method (2).
constexpr uint16_t AesFieldId = 0x9901;
constexpr uint16_t AesFieldSize = 7;
constexpr uint16_t VersionAe1 = 1;  // the CRC-32 of the plain data is stored and checked
constexpr uint16_t VersionAe2 = 2;  // CRC-32 0; only the authentication code protects the data

// Around the encrypted data: the salt (half the key's length) and a 2-byte password verifier
// before, a 10-byte authentication code (the start of the HMAC-SHA1) after.
constexpr uint32_t VerifierSize = 2;
constexpr uint32_t CodeSize = 10;
constexpr int KeyIterations = 1000;
constexpr uint32_t MaxKeyLength = 32;
constexpr uint32_t MaxSaltLength = MaxKeyLength / 2;
constexpr uint32_t BlockSize = 16;
// Counter blocks encrypted at once, for the keystream of one arrival in the input buffer.
constexpr uint32_t StreamBlocks = 256;
// Bytes read at a time where the decoder left encrypted data unread.
constexpr uint32_t TailChunk = 4096;

struct AesField {
    uint16_t version;
    uint8_t strength;
    uint16_t method;
};

// One member's cipher state, from its password check to its end.
struct AesMember {
    uint32_t keyLength;  // 16, 24 or 32 bytes
    EVP_CIPHER_CTX* cipher;  // AES with the member's key, on single blocks (ECB, no padding)
    EVP_MAC_CTX* mac;        // HMAC-SHA1 with the member's authentication key
    // The counter of the next keystream block: a 16-byte little-endian integer from 1, in
    // its low and high 8 bytes.
    uint64_t counterLow, counterHigh;
    uint8_t stream[StreamBlocks * BlockSize];  // keystream made and not yet used
    uint32_t streamAt, streamHeld;
    int64_t dataStart;    // where the encrypted data begin in the archive
    uint64_t dataLength;  // their length
    uint64_t seen;        // bytes of them taken into the code so far
    bool failed;          // the keystream could not be made: the data cannot be trusted
};

// libcrypto, once the first AES member loaded it, and the HMAC algorithm fetched from it: the
// process's, as the library is (tool/crypto_library.h). Neither holds anything of a member or
// a session (no key, no password): they are the loaded code and its algorithm table, which
// every session of the process may share, and which are never unloaded before the process ends.
const CryptoLibrary* crypto = nullptr;
EVP_MAC* hmac = nullptr;

// The member's state, the cipher's self.
AesMember& MemberOf(void* self) { return *static_cast<AesMember*>(self); }

uint32_t SaltLength(const AesMember& member) { return member.keyLength / 2; }

// Walks an extra-field area for the AES field; false when it is not there whole.
bool FindAesField(const uint8_t* extra, uint16_t length, AesField* field) {
    uint32_t at = 0;
    while (at + 4 <= length) {
        const uint16_t id = ReadLE16(extra + at);
        const uint16_t size = ReadLE16(extra + at + 2);
        const uint8_t* data = extra + at + 4;
        if (at + 4 + size > length) return false;
        if (id == AesFieldId) {
            if (size != AesFieldSize || data[2] != 'A' || data[3] != 'E') return false;
            field->version = ReadLE16(data);
            field->strength = data[4];
            field->method = ReadLE16(data + 5);
            return true;
        }
        at += 4u + size;
    }
    return false;
}

// Key strength 1, 2, 3: 128, 192, 256 bits; 0 for any other.
uint32_t KeyLengthOf(uint8_t strength) {
    switch (strength) {
        case 1: return 16;
        case 2: return 24;
        case 3: return 32;
        default: return 0;
    }
}

const EVP_CIPHER* BlockCipherOf(uint32_t keyLength) {
    switch (keyLength) {
        case 16: return crypto->aes128Ecb();
        case 24: return crypto->aes192Ecb();
        default: return crypto->aes256Ecb();
    }
}

ZipStatus Refuse(DecoderFault fault) {
    ReasonNoteDecoderFault(fault);
    return ZS_BAD_DATA;
}

// The key material goes: the contexts wipe their keys when freed. A member exists only once
// libcrypto is loaded.
void WipeMember(AesMember& member) {
    crypto->cipherFree(member.cipher);
    crypto->macFree(member.mac);
    const uint32_t keyLength = member.keyLength;
    crypto->cleanse(&member, sizeof member);
    member.keyLength = keyLength;
}

// The member's state is made when the cipher takes the member over and goes here, which the
// engine calls however the member ended.
void EndMember(void* self) {
    AesMember* member = static_cast<AesMember*>(self);
    WipeMember(*member);
    delete member;
}

// One store where the machine is little-endian, else byte by byte.
void PutLE64(uint8_t* at, uint64_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(at, &value, sizeof value);
#else
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
#endif
}

// The keystream of the next blocks: the counter blocks encrypted with the plain block cipher
// (the CTR modes of the libraries count big-endian).
bool MakeStream(AesMember& member) {
    uint8_t blocks[StreamBlocks * BlockSize];
    for (uint32_t i = 0; i < StreamBlocks; ++i) {
        PutLE64(blocks + i * BlockSize, member.counterLow);
        PutLE64(blocks + i * BlockSize + 8, member.counterHigh);
        if (++member.counterLow == 0) ++member.counterHigh;
    }
    int made = 0;
    const bool ok = crypto->encryptUpdate(member.cipher, member.stream, &made, blocks,
                                      static_cast<int>(sizeof blocks)) == 1 &&
                    made == static_cast<int>(sizeof blocks);
    member.streamAt = 0;
    member.streamHeld = ok ? sizeof blocks : 0;
    return ok;
}

// The code covers the encrypted bytes, taken in before they are decrypted.
void TakeIntoCode(AesMember& member, const uint8_t* bytes, uint32_t count) {
    crypto->macUpdate(member.mac, bytes, count);
    member.seen += count;
}

// Eight bytes at a time, then the rest.
void XorInto(uint8_t* bytes, const uint8_t* stream, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t data, key;
        std::memcpy(&data, bytes + i, 8);
        std::memcpy(&key, stream + i, 8);
        data ^= key;
        std::memcpy(bytes + i, &data, 8);
    }
    for (; i < n; ++i) bytes[i] ^= stream[i];
}

// The code is taken over the encrypted bytes, so it would still match bytes left encrypted: a
// keystream that cannot be made fails the member at once, and its authentication too.
ZipStatus Decrypt(void* self, uint8_t* bytes, uint32_t count) {
    AesMember& member = MemberOf(self);
    TakeIntoCode(member, bytes, count);
    while (count > 0) {
        if (member.streamAt == member.streamHeld && !MakeStream(member)) {
            member.failed = true;
            return DecoderBadData(ToolFaultAesKeystreamFailed);
        }
        const uint32_t held = member.streamHeld - member.streamAt;
        const uint32_t n = count < held ? count : held;
        XorInto(bytes, member.stream + member.streamAt, n);
        member.streamAt += n;
        bytes += n;
        count -= n;
    }
    return ZS_OK;
}

// Keys from the password and the salt: the AES key, the authentication key (as long), then
// the 2-byte verifier.
bool DeriveKeys(const AesMember& member, const char* password, const uint8_t* salt, uint8_t* keys) {
    return crypto->pbkdf2HmacSha1(password, static_cast<int>(std::strlen(password)), salt,
                                  static_cast<int>(SaltLength(member)), KeyIterations,
                                  static_cast<int>(2 * member.keyLength + VerifierSize),
                                  keys) == 1;
}

// The cipher and the code set up with the member's keys; false for want of memory.
bool StartCipher(AesMember& member, const uint8_t* keys) {
    if (hmac == nullptr) hmac = crypto->macFetch(nullptr, "HMAC", nullptr);
    member.cipher = crypto->cipherNew();
    member.mac = hmac != nullptr ? crypto->macNew(hmac) : nullptr;
    if (member.cipher == nullptr || member.mac == nullptr) return false;
    if (crypto->encryptInit(member.cipher, BlockCipherOf(member.keyLength), nullptr, keys,
                            nullptr) != 1) {
        return false;
    }
    crypto->cipherSetPadding(member.cipher, 0);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {
        crypto->paramUtf8String(OSSL_MAC_PARAM_DIGEST, digest, 0),
        crypto->paramEnd(),
    };
    if (crypto->macInit(member.mac, keys + member.keyLength, member.keyLength, params) != 1) {
        return false;
    }
    member.counterLow = 1;
    return true;
}

// Reads the salt and the verifier at the archive's position and checks the password's keys
// against the verifier; a fitting password leaves the cipher and the code ready for the data.
ZipStatus CheckPassword(void* self, const char* password) {
    AesMember& member = MemberOf(self);
    WipeMember(member);
    uint8_t header[MaxSaltLength + VerifierSize];
    const uint32_t headerSize = SaltLength(member) + VerifierSize;
    ZipStatus status = FileRead(zipContext.archiveFile, header, headerSize, nullptr);
    if (status == ZS_OK) {
        status = FileSeek(zipContext.archiveFile, 0, FILE_ORIGIN_CURRENT, &member.dataStart);
    }
    if (status != ZS_OK) return status;
    member.dataLength = zipContext.compressedSize;
    uint8_t keys[2 * MaxKeyLength + VerifierSize];
    if (!DeriveKeys(member, password, header, keys)) {
        status = ZS_NO_MEMORY;
    } else if (crypto->memoryCompare(keys + 2 * member.keyLength, header + SaltLength(member),
                                     VerifierSize) != 0) {
        status = ZS_BAD_PASSWORD;
    } else if (!StartCipher(member, keys)) {
        status = ZS_NO_MEMORY;
    }
    crypto->cleanse(keys, sizeof keys);
    if (status != ZS_OK) WipeMember(member);
    return status;
}

// The encrypted bytes the decoder left unread go into the code too, then the stored code is
// read after the data and compared. Data whose keystream failed are never proven whole.
ZipStatus Authenticate(void* self) {
    AesMember& member = MemberOf(self);
    if (member.failed) return DecoderBadData(ToolFaultAesKeystreamFailed);
    ZipStatus status =
        FileSeek(zipContext.archiveFile, member.dataStart + static_cast<int64_t>(member.seen),
                 FILE_ORIGIN_BEGIN, nullptr);
    uint8_t chunk[TailChunk];
    while (status == ZS_OK && member.seen < member.dataLength) {
        const uint64_t left = member.dataLength - member.seen;
        const uint32_t n = left < TailChunk ? static_cast<uint32_t>(left) : TailChunk;
        status = FileRead(zipContext.archiveFile, chunk, n, nullptr);
        if (status == ZS_OK) TakeIntoCode(member, chunk, n);
    }
    uint8_t stored[CodeSize];
    if (status == ZS_OK) status = FileRead(zipContext.archiveFile, stored, CodeSize, nullptr);
    if (status != ZS_OK) return status;
    uint8_t code[EVP_MAX_MD_SIZE];
    size_t codeLength = 0;
    const bool made = crypto->macFinal(member.mac, code, &codeLength, sizeof code) == 1;
    const bool fits =
        made && codeLength >= CodeSize && crypto->memoryCompare(code, stored, CodeSize) == 0;
    crypto->cleanse(code, sizeof code);
    return fits ? ZS_OK : DecoderBadData(ToolFaultAesCodeMismatch);
}

// The AES field, from the local header first, then from the central directory.
bool MemberAesField(const EncryptedMember& encrypted, AesField* field) {
    return FindAesField(encrypted.localExtra, encrypted.localExtraLength, field) ||
           FindAesField(encrypted.centralExtra, encrypted.centralExtraLength, field);
}

}  // namespace

ZipStatus WinZipAesCipher(void* /*self*/, const EncryptedMember& encrypted,
                          MemberCipher* cipher) {
    if ((encrypted.flags & FlagStrongEncryption) != 0) {
        ReasonNote(MemberReason::StrongEncryption);
        return ZS_BAD_DATA;
    }
    if (encrypted.method != MethodWinZipAes) return ZS_OK;
    AesField field = {};
    if (!MemberAesField(encrypted, &field)) return Refuse(ToolFaultAesFieldMissing);
    if (field.version != VersionAe1 && field.version != VersionAe2) {
        return Refuse(ToolFaultAesVendorVersion);
    }
    const uint32_t keyLength = KeyLengthOf(field.strength);
    if (keyLength == 0) return Refuse(ToolFaultAesKeyStrength);
    const uint32_t headerSize = keyLength / 2 + VerifierSize;
    if (encrypted.compressedSize < headerSize + CodeSize) {
        return Refuse(ToolFaultAesSizeUnderHeader);
    }
    if (crypto == nullptr) crypto = CryptoLibraryLoad();
    if (crypto == nullptr) return Refuse(ToolFaultAesCryptoMissing);
    // Made last, once nothing refuses the member: the engine ends only a cipher that took the
    // member over.
    AesMember* member = new (std::nothrow) AesMember{};
    if (member == nullptr) return ZS_NO_MEMORY;
    member->keyLength = keyLength;
    cipher->self = member;
    cipher->headerSize = headerSize;
    cipher->trailerSize = CodeSize;
    cipher->method = field.method;
    cipher->crcStored = field.version == VersionAe1;
    cipher->checkPassword = CheckPassword;
    cipher->decrypt = Decrypt;
    cipher->authenticate = Authenticate;
    cipher->end = EndMember;
    return ZS_OK;
}

void ToolUseWinZipAes(ToolSession& session) {
    ToolRegisterFaultTexts();
    session.engine.ciphers.memberCipher = WinZipAesCipher;
}
