#pragma once
// The certificate and private key that the process's secure sockets present
// (one pair per process, chosen by Shell.LoadPrivateKey).
//
//     if (LoadTlsIdentity("/etc/site/key.pem", "/etc/site/cert.pem") == 0) ...
//     TlsIdentity id = CurrentTlsIdentity();   // references for a TLS context
//     if (id.certificate) SSL_CTX_use_certificate(ctx, id.certificate.get());

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace tarnix {

// Parts exist only once libcrypto is loaded (library/crypto_library.h).
struct X509Free {
    void operator()(X509* x) const;
};
struct EvpKeyFree {
    void operator()(EVP_PKEY* k) const;
};

// A pair with a reference of its own on each part; empty until one is loaded.
struct TlsIdentity {
    std::unique_ptr<X509, X509Free> certificate;
    std::unique_ptr<EVP_PKEY, EvpKeyFree> privateKey;
};

// Reads the certificate (PEM), then the private key (PEM; an encrypted key
// asks for its pass phrase on the terminal, OpenSSL's default handling) and
// makes them the process's pair when the key belongs to the certificate.
// Returns 0 then; -1 when a file cannot be read or parsed or the two do not
// match, and the pair in use stays as it was.
int LoadTlsIdentity(const std::string& keyFile, const std::string& certificateFile);

// The pair in use (both parts empty before the first successful load).
TlsIdentity CurrentTlsIdentity();

// Forgets the pair (for tests and a clean shutdown).
void ClearTlsIdentity();

// Counts the changes of the pair (loads and clears), so holders of a TLS
// context made from it know when to make a new one.
uint64_t TlsIdentityGeneration();

}  // namespace tarnix
