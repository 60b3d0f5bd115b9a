// OpenSSL's libcrypto for WinZip AES, loaded by the system's dynamic loader the first time a
// member needs it rather than when the tool starts: linked in, the loader's relocations of it
// alone would add about a megabyte to the memory of every run, AES or not.
#ifndef ZIPEX_TOOL_CRYPTO_LIBRARY_H
#define ZIPEX_TOOL_CRYPTO_LIBRARY_H

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

// The functions WinZip AES takes from libcrypto, with their own types.
struct CryptoLibrary {
    decltype(&::PKCS5_PBKDF2_HMAC_SHA1) pbkdf2HmacSha1;
    decltype(&::EVP_CIPHER_CTX_new) cipherNew;
    decltype(&::EVP_CIPHER_CTX_free) cipherFree;
    decltype(&::EVP_CIPHER_CTX_set_padding) cipherSetPadding;
    decltype(&::EVP_EncryptInit_ex) encryptInit;
    decltype(&::EVP_EncryptUpdate) encryptUpdate;
    decltype(&::EVP_aes_128_ecb) aes128Ecb;
    decltype(&::EVP_aes_192_ecb) aes192Ecb;
    decltype(&::EVP_aes_256_ecb) aes256Ecb;
    decltype(&::EVP_MAC_fetch) macFetch;
    decltype(&::EVP_MAC_CTX_new) macNew;
    decltype(&::EVP_MAC_CTX_free) macFree;
    decltype(&::EVP_MAC_init) macInit;
    decltype(&::EVP_MAC_update) macUpdate;
    decltype(&::EVP_MAC_final) macFinal;
    decltype(&::OSSL_PARAM_construct_utf8_string) paramUtf8String;
    decltype(&::OSSL_PARAM_construct_end) paramEnd;
    decltype(&::OPENSSL_cleanse) cleanse;
    decltype(&::CRYPTO_memcmp) memoryCompare;
};

// libcrypto's functions, the library loaded at the first call; null when it cannot be loaded
// or lacks one of them (then, and at every later call).
const CryptoLibrary* CryptoLibraryLoad();

// For tests: the n-th call of encryptUpdate from now on (1: the next) fails as libcrypto's own
// failures do, returning 0 with nothing made; 0 makes none fail. Holds whether the library is
// loaded yet or not.
void CryptoLibraryFailEncryptUpdate(int n);

#endif
