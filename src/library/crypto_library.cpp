#include "library/crypto_library.h"

#include <dlfcn.h>

namespace tarnix {
namespace {

template <class F>
bool Resolve(void* handle, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

// The handle stays open for the rest of the run.
const CryptoLibrary* Open() {
    void* handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static CryptoLibrary library;
    const bool complete = Resolve(handle, "EVP_Digest", &library.digest) &&
                          Resolve(handle, "EVP_md5", &library.md5) &&
                          Resolve(handle, "BIO_new_file", &library.bioNewFile) &&
                          Resolve(handle, "BIO_free", &library.bioFree) &&
                          Resolve(handle, "PEM_read_bio_X509", &library.readX509) &&
                          Resolve(handle, "PEM_read_bio_PrivateKey", &library.readPrivateKey) &&
                          Resolve(handle, "X509_check_private_key", &library.checkPrivateKey) &&
                          Resolve(handle, "X509_up_ref", &library.x509UpRef) &&
                          Resolve(handle, "X509_free", &library.x509Free) &&
                          Resolve(handle, "EVP_PKEY_up_ref", &library.keyUpRef) &&
                          Resolve(handle, "EVP_PKEY_free", &library.keyFree) &&
                          Resolve(handle, "ERR_clear_error", &library.clearErrors);
    return complete ? &library : nullptr;
}

}  // namespace

const CryptoLibrary* LoadCryptoLibrary() {
    static const CryptoLibrary* const library = Open();
    return library;
}

}  // namespace tarnix
