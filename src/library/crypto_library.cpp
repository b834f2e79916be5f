// libcrypto opened with dlopen, its functions looked up once.
#include "library/crypto_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace tarnix {
namespace {

template <class F>
bool Resolve(void* handle, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

bool ResolveTls(void* handle, CryptoLibrary& l) {
    return Resolve(handle, "EVP_Digest", &l.digest) && Resolve(handle, "EVP_md5", &l.md5) &&
           Resolve(handle, "BIO_new_file", &l.bioNewFile) &&
           Resolve(handle, "BIO_free", &l.bioFree) &&
           Resolve(handle, "PEM_read_bio_X509", &l.readX509) &&
           Resolve(handle, "PEM_read_bio_PrivateKey", &l.readPrivateKey) &&
           Resolve(handle, "X509_check_private_key", &l.checkPrivateKey) &&
           Resolve(handle, "X509_up_ref", &l.x509UpRef) &&
           Resolve(handle, "X509_free", &l.x509Free) &&
           Resolve(handle, "EVP_PKEY_up_ref", &l.keyUpRef) &&
           Resolve(handle, "EVP_PKEY_free", &l.keyFree) &&
           Resolve(handle, "ERR_clear_error", &l.clearErrors);
}

bool ResolveDigests(void* handle, CryptoLibrary& l) {
    return Resolve(handle, "EVP_get_digestbyname", &l.digestByName) &&
           Resolve(handle, "EVP_MD_CTX_new", &l.digestContextNew) &&
           Resolve(handle, "EVP_MD_CTX_free", &l.digestContextFree) &&
           Resolve(handle, "EVP_DigestInit_ex", &l.digestInit) &&
           Resolve(handle, "EVP_DigestUpdate", &l.digestUpdate) &&
           Resolve(handle, "EVP_DigestFinal_ex", &l.digestFinal) &&
           Resolve(handle, "DES_set_key_unchecked", &l.desSetKeyUnchecked) &&
           Resolve(handle, "DES_ecb_encrypt", &l.desEcbEncrypt);
}

bool ResolveCiphers(void* handle, CryptoLibrary& l) {
    return Resolve(handle, "EVP_get_cipherbyname", &l.cipherByName) &&
           Resolve(handle, "EVP_CIPHER_CTX_new", &l.cipherContextNew) &&
           Resolve(handle, "EVP_CIPHER_CTX_free", &l.cipherContextFree) &&
           Resolve(handle, "EVP_CipherInit_ex", &l.cipherInit) &&
           Resolve(handle, "EVP_CipherUpdate", &l.cipherUpdate) &&
           Resolve(handle, "EVP_CipherFinal_ex", &l.cipherFinal) &&
           Resolve(handle, "EVP_CIPHER_CTX_set_key_length", &l.cipherSetKeyLength) &&
           Resolve(handle, "EVP_CIPHER_CTX_set_padding", &l.cipherSetPadding) &&
           Resolve(handle, "EVP_CIPHER_get_key_length", &l.cipherKeyLength) &&
           Resolve(handle, "EVP_CIPHER_get_iv_length", &l.cipherIvLength) &&
           Resolve(handle, "EVP_CIPHER_get_block_size", &l.cipherBlockSize) &&
           Resolve(handle, "EVP_CIPHER_get_flags", &l.cipherFlags) &&
           Resolve(handle, "EVP_CIPHER_get_nid", &l.cipherNid) &&
           Resolve(handle, "OBJ_nid2sn", &l.shortNameOfNid) &&
           Resolve(handle, "OSSL_PROVIDER_load", &l.loadProvider) &&
           Resolve(handle, "OSSL_PROVIDER_unload", &l.unloadProvider);
}

bool ResolveRsa(void* handle, CryptoLibrary& l) {
    return Resolve(handle, "RSA_new", &l.rsaNew) && Resolve(handle, "RSA_free", &l.rsaFree) &&
           Resolve(handle, "RSA_generate_key_ex", &l.rsaGenerate) &&
           Resolve(handle, "d2i_RSAPrivateKey", &l.readRsaPrivateKey) &&
           Resolve(handle, "d2i_RSAPublicKey", &l.readRsaPublicKey) &&
           Resolve(handle, "i2d_RSAPrivateKey", &l.writeRsaPrivateKey) &&
           Resolve(handle, "i2d_RSAPublicKey", &l.writeRsaPublicKey) &&
           Resolve(handle, "RSA_size", &l.rsaSize) && Resolve(handle, "RSA_bits", &l.rsaBits) &&
           Resolve(handle, "RSA_get0_key", &l.rsaKey) &&
           Resolve(handle, "RSA_get0_factors", &l.rsaFactors) &&
           Resolve(handle, "RSA_get0_crt_params", &l.rsaCrt) &&
           Resolve(handle, "RSA_public_encrypt", &l.rsaPublicEncrypt) &&
           Resolve(handle, "RSA_private_encrypt", &l.rsaPrivateEncrypt) &&
           Resolve(handle, "RSA_public_decrypt", &l.rsaPublicDecrypt) &&
           Resolve(handle, "RSA_private_decrypt", &l.rsaPrivateDecrypt) &&
           Resolve(handle, "BN_new", &l.bnNew) && Resolve(handle, "BN_free", &l.bnFree) &&
           Resolve(handle, "BN_set_word", &l.bnSetWord);
}

// The handle stays open for the rest of the run.
const CryptoLibrary* Open() {
    void* handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static CryptoLibrary library;
    const bool complete = ResolveTls(handle, library) && ResolveDigests(handle, library) &&
                          ResolveCiphers(handle, library) && ResolveRsa(handle, library);
    return complete ? &library : nullptr;
}

// The providers loaded here, held until the process ends.
OSSL_PROVIDER* loadedProviders[2] = {};

// Runs before the library's own clean-up at exit (registered after it), so
// that the clean-up finds no reference of ours left. Ciphers still in use
// hold references of their own.
void UnloadProviders() {
    const CryptoLibrary* library = LoadCryptoLibrary();
    for (OSSL_PROVIDER*& provider : loadedProviders) {
        if (provider) library->unloadProvider(provider);
        provider = nullptr;
    }
}

// Loading a provider explicitly stops the default one from loading by
// itself, so both are loaded.
bool LoadLegacyProvider(const CryptoLibrary* library) {
    if (!library) return false;
    loadedProviders[0] = library->loadProvider(nullptr, "default");
    if (loadedProviders[0]) loadedProviders[1] = library->loadProvider(nullptr, "legacy");
    std::atexit(UnloadProviders);
    if (!loadedProviders[1]) library->clearErrors();
    return loadedProviders[1] != nullptr;
}

}  // namespace

const CryptoLibrary* LoadCryptoLibrary() {
    static const CryptoLibrary* const library = Open();
    return library;
}

const CryptoLibrary* LoadCryptoLibraryWithLegacy(bool* legacy) {
    const CryptoLibrary* library = LoadCryptoLibrary();
    static const bool loaded = LoadLegacyProvider(library);
    if (legacy) *legacy = loaded;
    return library;
}

}  // namespace tarnix
