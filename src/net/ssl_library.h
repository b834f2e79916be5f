#pragma once
// libssl (OpenSSL), loaded on first use.
//
// Most scripts never open a secure connection, and libssl is large: it is
// opened with dlopen by the first caller that needs TLS and reached through
// this table. The headers give the types only. Loading it also makes sure a
// write to a connection the peer closed fails with EPIPE instead of ending
// the process (OpenSSL's socket writes don't pass MSG_NOSIGNAL).

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <string>

namespace tarnix {

struct SslLibrary {
    const SSL_METHOD* (*tlsMethod)();  // TLS_method
    SSL_CTX* (*contextNew)(const SSL_METHOD* method);
    void (*contextFree)(SSL_CTX* context);
    uint64_t (*contextSetOptions)(SSL_CTX* context, uint64_t options);
    int (*contextDefaultVerifyPaths)(SSL_CTX* context);
    int (*contextLoadVerifyLocations)(SSL_CTX* context, const char* file, const char* path);
    int (*contextUseCertificate)(SSL_CTX* context, X509* certificate);
    int (*contextUsePrivateKey)(SSL_CTX* context, EVP_PKEY* key);
    int (*contextCheckPrivateKey)(const SSL_CTX* context);
    int (*contextSetTickets)(SSL_CTX* context, size_t count);  // SSL_CTX_set_num_tickets

    SSL* (*sessionNew)(SSL_CTX* context);
    void (*sessionFree)(SSL* session);
    int (*setFd)(SSL* session, int fd);
    int (*connect)(SSL* session);
    int (*accept)(SSL* session);
    int (*read)(SSL* session, void* buffer, int size);
    int (*peek)(SSL* session, void* buffer, int size);
    int (*write)(SSL* session, const void* buffer, int size);
    int (*pending)(const SSL* session);
    int (*shutdown)(SSL* session);
    int (*getError)(const SSL* session, int result);
    long (*control)(SSL* session, int command, long larg, void* parg);  // SSL_ctrl
    void (*setVerify)(SSL* session, int mode, SSL_verify_cb callback);
    long (*verifyResult)(const SSL* session);  // SSL_get_verify_result
    int (*setHost)(SSL* session, const char* name);  // SSL_set1_host
    X509_VERIFY_PARAM* (*verifyParameters)(SSL* session);  // SSL_get0_param

    // --- libcrypto, reached through libssl's own dependency ---
    int (*parameterSetIp)(X509_VERIFY_PARAM* parameters, const char* address);  // ..._set1_ip_asc
    const char* (*verifyErrorText)(long code);  // X509_verify_cert_error_string
    unsigned long (*errorGet)();               // ERR_get_error
    void (*errorText)(unsigned long code, char* buffer, size_t size);  // ERR_error_string_n
    void (*errorClear)();                                              // ERR_clear_error
};

// The loaded library, or null when it (or one of these functions) is
// missing; the answer is the same for the whole run.
const SslLibrary* LoadSslLibrary();

// True once LoadSslLibrary has opened libssl (for start-up checks).
bool SslLibraryLoaded();

// The reasons queued on this thread's OpenSSL error queue, "; "-separated,
// and the queue emptied. Empty when nothing is queued.
std::string TakeSslErrors(const SslLibrary* ssl);

}  // namespace tarnix
