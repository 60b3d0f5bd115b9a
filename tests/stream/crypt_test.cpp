/*
 * Checks the password cipher piece by piece: the multiplication, the seeding of the three keys,
 * the transform of a buffer, and the check of the encryption header in front of a member. The
 * keys, password and expected CRC are all held in the shared zipContext, and the transform moves
 * the keys on, so a test seeds them again before each new pass. The expected results come from a
 * separate cipher in the test support code or from a second pass of the library's own transform.
 * The header tests also put a real archive file behind the context and look at where it stands
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/context.h"
#include "stream/crypt.h"
#include "tests/stream/context_files.h"
#include "tests/support/test_files.h"
#include "tests/support/zip_crypto.h"

namespace {

using zipex_test::ArchiveOnDisk;
using zipex_test::patternBytes;
using zipex_test::TempDir;

// A copy of the three context keys, taken so that the state after one pass can still be compared
// once the context has been seeded again.
struct Keys {
    uint32_t key0, key1, key2;
    bool operator==(const Keys& o) const {
        return key0 == o.key0 && key1 == o.key1 && key2 == o.key2;
    }
};

Keys contextKeys() { return Keys{zipContext.key0, zipContext.key1, zipContext.key2}; }

// Clearing the whole array first removes what is left of a longer earlier password and supplies
// the terminating zero. The password must therefore be shorter than the array.
void setPassword(const std::string& password) {
    std::memset(zipContext.password, 0, sizeof zipContext.password);
    std::memcpy(zipContext.password, password.data(), password.size());
}

// The expected product is reduced modulo 2^32: 0x10000 times 0x10000 gives 0, and 0xFFFFFFFF times
// itself gives 1.
TEST(CryptMultiply, EqualsWrappingMultiplication) {
    const uint32_t values[] = {0, 1, 2, 0xFFFF, 0x10000, 0x08088405, 0x12345678, 0x80000000,
                               0xDEADBEEF, 0xFFFFFFFF};
    for (uint32_t a : values) {
        for (uint32_t b : values) {
            EXPECT_EQ(CryptMultiply(a, b), static_cast<uint32_t>(a * b)) << a << " x " << b;
        }
    }
}

// Passwords of every length the library accepts, bytes above 0x7F included.
class CryptPassword : public ::testing::TestWithParam<std::string> {};

TEST_P(CryptPassword, SeedsTheSameKeysAsAnIndependentCipher) {
    CryptInitKeys(GetParam().c_str());
    const zipex_test::ZipCryptoKeys reference(GetParam());
    EXPECT_EQ(zipContext.key0, reference.key0());
    EXPECT_EQ(zipContext.key1, reference.key1());
    EXPECT_EQ(zipContext.key2, reference.key2());
}

// The last argument of CryptBuffer picks the direction, 1 to encrypt and 0 to decrypt. Both
// directions must advance the keys by the plain bytes, which is why the two passes end with equal
// keys.
TEST_P(CryptPassword, EncryptThenDecryptRestoresTheTextAndTheKeys) {
    const std::vector<uint8_t> plain = patternBytes(5000, 21);
    std::vector<uint8_t> buffer = plain;

    CryptInitKeys(GetParam().c_str());
    CryptBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), 1);
    const Keys afterEncrypting = contextKeys();
    // Without this, a transform that changed nothing would pass the round trip.
    EXPECT_NE(buffer, plain);

    CryptInitKeys(GetParam().c_str());
    CryptBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
    EXPECT_EQ(buffer, plain);
    EXPECT_TRUE(contextKeys() == afterEncrypting);
}

TEST_P(CryptPassword, DecryptsWhatAnIndependentCipherEncrypted) {
    const std::vector<uint8_t> plain = patternBytes(3000, 5);
    std::vector<uint8_t> buffer = plain;
    zipex_test::ZipCryptoKeys reference(GetParam());
    reference.encrypt(buffer);

    CryptInitKeys(GetParam().c_str());
    CryptBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
    EXPECT_EQ(buffer, plain);
}

// The bytes above 0x7F would give different keys if a signed char were sign-extended during
// seeding.
INSTANTIATE_TEST_SUITE_P(Lengths, CryptPassword,
                         ::testing::Values(std::string(), std::string("a"),
                                           std::string("secret"), std::string("\xE4\xF6\xFC\xDF"),
                                           std::string(CryptMaxPassword, 'x')));

TEST(CryptKeys, EmptyPasswordLeavesTheStartingKeys) {
    CryptInitKeys("");
    EXPECT_EQ(zipContext.key0, 0x12345678u);
    EXPECT_EQ(zipContext.key1, 0x23456789u);
    EXPECT_EQ(zipContext.key2, 0x34567890u);
}

TEST(CryptKeys, TransformInPiecesEqualsOnePass) {
    const std::vector<uint8_t> cipher = patternBytes(4096 * 2 + 17, 9);
    std::vector<uint8_t> onePass = cipher;
    CryptInitKeys("pieces");
    CryptBuffer(onePass.data(), static_cast<uint32_t>(onePass.size()), 0);

    std::vector<uint8_t> pieces = cipher;
    CryptInitKeys("pieces");
    // The buffer has 8209 bytes. These cuts cover 8190 of them, and the call after the loop takes
    // the last 19. The cut of 0 must leave the keys untouched, or the tail would come out wrong.
    const uint32_t cuts[] = {1, 4095, 4094, 0};
    uint32_t offset = 0;
    for (uint32_t cut : cuts) {
        CryptBuffer(pieces.data() + offset, cut, 0);
        offset += cut;
    }
    CryptBuffer(pieces.data() + offset, static_cast<uint32_t>(pieces.size()) - offset, 0);
    EXPECT_EQ(pieces, onePass);
}

// The header check reads the 12 bytes from the archive, leaves the archive at the data and
// the keys ready for them.
class CryptHeader : public ::testing::Test {
protected:
    static constexpr uint32_t kMemberCrc = 0xC7A1B2D3;
    // Starting away from offset 0 shows that the header is read from the current position of the
    // archive.
    static constexpr size_t kPrefix = 40;

    void SetUp() override {
        plain_ = patternBytes(300, 17);
        // The result is the 12 header bytes followed by the 300 data bytes. The third argument,
        // here 0xC7, is the check value that the last header byte decrypts to.
        encrypted_ = zipex_test::encryptMember(plain_, "right", kMemberCrc >> 24);
        // Reserved first: GCC 12 at -O2 misreads the growth of a fresh vector by insert as an
        // out-of-bounds copy (-Warray-bounds).
        archive_.reserve(kPrefix + encrypted_.size());
        archive_.assign(kPrefix, 0x5A);
        archive_.insert(archive_.end(), encrypted_.begin(), encrypted_.end());
        zipContext.crc = kMemberCrc;
    }

    TempDir dir_;
    std::vector<uint8_t> plain_;
    std::vector<uint8_t> encrypted_;
    std::vector<uint8_t> archive_;
};

TEST_F(CryptHeader, RightPasswordLeavesTheArchiveAtTheDataAndTheKeysReady) {
    ArchiveOnDisk archive(dir_, archive_, kPrefix);
    ASSERT_TRUE(archive.ok());
    setPassword("right");
    ASSERT_EQ(CryptCheckHeader(), ZS_OK);
    // The expected position is 40 + 12 = 52, the first byte of the data.
    EXPECT_EQ(archive.position(), static_cast<int64_t>(kPrefix + CryptHeaderSize));

    // CryptInitKeys is deliberately not called here: the keys must already have advanced over the
    // 12 header bytes, so seeding again would garble the data.
    std::vector<uint8_t> data(encrypted_.begin() + CryptHeaderSize, encrypted_.end());
    CryptBuffer(data.data(), static_cast<uint32_t>(data.size()), 0);
    EXPECT_EQ(data, plain_);
}

TEST_F(CryptHeader, WrongPasswordIsRefused) {
    // The test is meaningful only if this password's twelfth header byte differs.
    const std::vector<uint8_t> seenWithWrong = zipex_test::decryptMember(encrypted_, "wrong");
    // The check compares a single byte, so a wrong password can match it by chance, about once in
    // 256.
    ASSERT_NE(seenWithWrong[CryptHeaderSize - 1], static_cast<uint8_t>(kMemberCrc >> 24));

    ArchiveOnDisk archive(dir_, archive_, kPrefix);
    ASSERT_TRUE(archive.ok());
    setPassword("wrong");
    EXPECT_EQ(CryptCheckHeader(), ZS_BAD_PASSWORD);
}

TEST_F(CryptHeader, OnlyTheHighByteOfTheCrcIsCompared) {
    ArchiveOnDisk archive(dir_, archive_, kPrefix);
    ASSERT_TRUE(archive.ok());
    setPassword("right");
    // The CRC becomes 0xC7123456: the high byte still matches the header, while the lower 24 bits
    // differ from those of the member.
    zipContext.crc = (kMemberCrc & 0xFF000000u) | 0x00123456u;
    EXPECT_EQ(CryptCheckHeader(), ZS_OK);
}

TEST_F(CryptHeader, EmptyPasswordIsCheckedLikeAnyOther) {
    const std::vector<uint8_t> encrypted = zipex_test::encryptMember(plain_, "", kMemberCrc >> 24);
    ArchiveOnDisk archive(dir_, encrypted, 0);
    ASSERT_TRUE(archive.ok());
    setPassword("");
    EXPECT_EQ(CryptCheckHeader(), ZS_OK);
    EXPECT_EQ(archive.position(), static_cast<int64_t>(CryptHeaderSize));
}

// Eleven bytes are one short of the header, so the failed read must be reported as such and not as
// a bad password, although the password is right.
TEST_F(CryptHeader, ArchiveShorterThanTheHeaderIsAReadFailure) {
    const std::vector<uint8_t> shortArchive(encrypted_.begin(), encrypted_.begin() + 11);
    ArchiveOnDisk archive(dir_, shortArchive, 0);
    ASSERT_TRUE(archive.ok());
    setPassword("right");
    EXPECT_EQ(CryptCheckHeader(), ZS_READ_FAILED);
}

}  // namespace
