#pragma once
// libcrypto (OpenSSL), loaded on first use.
//
// Loading libcrypto costs about as much as the whole rest of the program's
// start, and most runs never hash, sign or read a key. It is opened with
// dlopen by the first caller and reached through this table; the headers
// give the types.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace tarnix {

struct CryptoLibrary {
    int (*digest)(const void* data, size_t count, unsigned char* md, unsigned int* size,
                  const EVP_MD* type, ENGINE* impl);  // EVP_Digest
    const EVP_MD* (*md5)();
    BIO* (*bioNewFile)(const char* path, const char* mode);
    int (*bioFree)(BIO* bio);
    X509* (*readX509)(BIO* bio, X509** out, pem_password_cb* callback, void* user);
    EVP_PKEY* (*readPrivateKey)(BIO* bio, EVP_PKEY** out, pem_password_cb* callback, void* user);
    int (*checkPrivateKey)(const X509* certificate, const EVP_PKEY* key);
    int (*x509UpRef)(X509* certificate);
    void (*x509Free)(X509* certificate);
    int (*keyUpRef)(EVP_PKEY* key);
    void (*keyFree)(EVP_PKEY* key);
    void (*clearErrors)();  // ERR_clear_error
};

// The loaded library, or null when it (or one of these functions) is
// missing; the answer is the same for the whole run.
const CryptoLibrary* LoadCryptoLibrary();

}  // namespace tarnix
