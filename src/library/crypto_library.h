#pragma once
// libcrypto (OpenSSL), loaded on first use.
//
// Loading libcrypto costs about as much as the whole rest of the program's
// start, and most runs never hash, sign or read a key. It is opened with
// dlopen by the first caller and reached through this table; the headers
// give the types.

#include <openssl/bio.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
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

    // --- digests (the Hash object) ---
    const EVP_MD* (*digestByName)(const char* name);  // EVP_get_digestbyname
    EVP_MD_CTX* (*digestContextNew)();
    void (*digestContextFree)(EVP_MD_CTX* context);
    int (*digestInit)(EVP_MD_CTX* context, const EVP_MD* type, ENGINE* impl);
    int (*digestUpdate)(EVP_MD_CTX* context, const void* data, size_t count);
    int (*digestFinal)(EVP_MD_CTX* context, unsigned char* md, unsigned int* size);
    // The DES block of MDC-2.
    void (*desSetKeyUnchecked)(const_DES_cblock* key, DES_key_schedule* schedule);
    void (*desEcbEncrypt)(const_DES_cblock* input, DES_cblock* output, DES_key_schedule* schedule,
                          int encrypt);

    // --- symmetric ciphers (the Cipher object) ---
    const EVP_CIPHER* (*cipherByName)(const char* name);  // EVP_get_cipherbyname
    EVP_CIPHER_CTX* (*cipherContextNew)();
    void (*cipherContextFree)(EVP_CIPHER_CTX* context);
    int (*cipherInit)(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, ENGINE* impl,
                      const unsigned char* key, const unsigned char* iv, int encrypt);
    int (*cipherUpdate)(EVP_CIPHER_CTX* context, unsigned char* out, int* outLength,
                        const unsigned char* in, int inLength);
    int (*cipherFinal)(EVP_CIPHER_CTX* context, unsigned char* out, int* outLength);
    int (*cipherSetKeyLength)(EVP_CIPHER_CTX* context, int length);
    int (*cipherSetPadding)(EVP_CIPHER_CTX* context, int padding);
    int (*cipherKeyLength)(const EVP_CIPHER* cipher);  // EVP_CIPHER_get_key_length
    int (*cipherIvLength)(const EVP_CIPHER* cipher);
    int (*cipherBlockSize)(const EVP_CIPHER* cipher);
    unsigned long (*cipherFlags)(const EVP_CIPHER* cipher);  // mode in EVP_CIPH_MODE
    int (*cipherNid)(const EVP_CIPHER* cipher);
    const char* (*shortNameOfNid)(int nid);  // OBJ_nid2sn
    OSSL_PROVIDER* (*loadProvider)(OSSL_LIB_CTX* context, const char* name);
    int (*unloadProvider)(OSSL_PROVIDER* provider);

    // --- RSA (the RSA object) ---
    RSA* (*rsaNew)();
    void (*rsaFree)(RSA* key);
    int (*rsaGenerate)(RSA* key, int bits, BIGNUM* exponent, BN_GENCB* callback);
    RSA* (*readRsaPrivateKey)(RSA** out, const unsigned char** in, long length);
    RSA* (*readRsaPublicKey)(RSA** out, const unsigned char** in, long length);
    int (*writeRsaPrivateKey)(const RSA* key, unsigned char** out);
    int (*writeRsaPublicKey)(const RSA* key, unsigned char** out);
    int (*rsaSize)(const RSA* key);
    int (*rsaBits)(const RSA* key);
    void (*rsaKey)(const RSA* key, const BIGNUM** n, const BIGNUM** e, const BIGNUM** d);
    void (*rsaFactors)(const RSA* key, const BIGNUM** p, const BIGNUM** q);
    void (*rsaCrt)(const RSA* key, const BIGNUM** dmp1, const BIGNUM** dmq1, const BIGNUM** iqmp);
    int (*rsaPublicEncrypt)(int length, const unsigned char* from, unsigned char* to, RSA* key,
                            int padding);
    int (*rsaPrivateEncrypt)(int length, const unsigned char* from, unsigned char* to, RSA* key,
                             int padding);
    int (*rsaPublicDecrypt)(int length, const unsigned char* from, unsigned char* to, RSA* key,
                            int padding);
    int (*rsaPrivateDecrypt)(int length, const unsigned char* from, unsigned char* to, RSA* key,
                             int padding);
    BIGNUM* (*bnNew)();
    void (*bnFree)(BIGNUM* number);
    int (*bnSetWord)(BIGNUM* number, BN_ULONG word);
};

// The loaded library, or null when it (or one of these functions) is
// missing; the answer is the same for the whole run.
const CryptoLibrary* LoadCryptoLibrary();

// The library with OpenSSL's legacy provider loaded (beside the default one),
// which holds MD4, DES, DESX, Blowfish, CAST5, RC2 and RC4. Null when the
// library is missing; `*legacy` tells whether that provider could be loaded.
const CryptoLibrary* LoadCryptoLibraryWithLegacy(bool* legacy);

}  // namespace tarnix
