#include "tool/crypto_library.h"

#include <dlfcn.h>

#include <cstring>

namespace {

enum class LoadState { NotTried, Loaded, Failed };

// libcrypto is loaded once per process and stays loaded: its handle and functions are the
// process's, whichever session asks for them.
LoadState state = LoadState::NotTried;
CryptoLibrary library;

// libcrypto's own EVP_EncryptUpdate, and the calls of it until the one a test makes fail (0:
// none): a test seam over the process's library. Only while a failure is pending does the library's slot hold the counting stand-in.
decltype(&::EVP_EncryptUpdate) libraryEncryptUpdate = nullptr;
int updatesUntilFailure = 0;

int EncryptUpdateOrFail(EVP_CIPHER_CTX* cipher, unsigned char* out, int* made,
                        const unsigned char* in, int length) {
    if (updatesUntilFailure > 0 && --updatesUntilFailure == 0) {
        library.encryptUpdate = libraryEncryptUpdate;
        *made = 0;
        return 0;
    }
    return libraryEncryptUpdate(cipher, out, made, in, length);
}

void InstallEncryptUpdate() {
    if (state != LoadState::Loaded) return;
    library.encryptUpdate = updatesUntilFailure > 0 ? EncryptUpdateOrFail : libraryEncryptUpdate;
}

// One function of the library into its slot; false when the library has none of that name.
template <typename Function>
bool Take(void* handle, const char* name, Function* slot) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) return false;
    static_assert(sizeof symbol == sizeof *slot, "a function pointer as wide as dlsym's");
    std::memcpy(slot, &symbol, sizeof symbol);
    return true;
}

bool TakeAll(void* handle) {
    CryptoLibrary& l = library;
    return Take(handle, "PKCS5_PBKDF2_HMAC_SHA1", &l.pbkdf2HmacSha1) &&
           Take(handle, "EVP_CIPHER_CTX_new", &l.cipherNew) &&
           Take(handle, "EVP_CIPHER_CTX_free", &l.cipherFree) &&
           Take(handle, "EVP_CIPHER_CTX_set_padding", &l.cipherSetPadding) &&
           Take(handle, "EVP_EncryptInit_ex", &l.encryptInit) &&
           Take(handle, "EVP_EncryptUpdate", &l.encryptUpdate) &&
           Take(handle, "EVP_aes_128_ecb", &l.aes128Ecb) &&
           Take(handle, "EVP_aes_192_ecb", &l.aes192Ecb) &&
           Take(handle, "EVP_aes_256_ecb", &l.aes256Ecb) &&
           Take(handle, "EVP_MAC_fetch", &l.macFetch) &&
           Take(handle, "EVP_MAC_CTX_new", &l.macNew) &&
           Take(handle, "EVP_MAC_CTX_free", &l.macFree) &&
           Take(handle, "EVP_MAC_init", &l.macInit) &&
           Take(handle, "EVP_MAC_update", &l.macUpdate) &&
           Take(handle, "EVP_MAC_final", &l.macFinal) &&
           Take(handle, "OSSL_PARAM_construct_utf8_string", &l.paramUtf8String) &&
           Take(handle, "OSSL_PARAM_construct_end", &l.paramEnd) &&
           Take(handle, "OPENSSL_cleanse", &l.cleanse) &&
           Take(handle, "CRYPTO_memcmp", &l.memoryCompare);
}

}  // namespace

const CryptoLibrary* CryptoLibraryLoad() {
    if (state == LoadState::NotTried) {
        // The soname of the libcrypto the tool was built against (ZIPEX_LIBCRYPTO_SONAME), so
        // that the functions have the types of the headers it was compiled with. The library
        // stays loaded for the rest of the process.
        void* handle = dlopen(ZIPEX_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
        state = handle != nullptr && TakeAll(handle) ? LoadState::Loaded : LoadState::Failed;
        libraryEncryptUpdate = library.encryptUpdate;
        InstallEncryptUpdate();
    }
    return state == LoadState::Loaded ? &library : nullptr;
}

void CryptoLibraryFailEncryptUpdate(int n) {
    updatesUntilFailure = n > 0 ? n : 0;
    InstallEncryptUpdate();
}
