#include "library/tls_identity.h"

#include <atomic>
#include <mutex>

#include "library/crypto_library.h"

namespace tarnix {

void X509Free::operator()(X509* x) const {
    LoadCryptoLibrary()->x509Free(x);
}

void EvpKeyFree::operator()(EVP_PKEY* k) const {
    LoadCryptoLibrary()->keyFree(k);
}

namespace {

struct BioFree {
    void operator()(BIO* b) const { LoadCryptoLibrary()->bioFree(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

struct IdentityState {
    std::mutex lock;
    TlsIdentity pair;
    std::atomic<uint64_t> generation{0};
};

IdentityState& State() {
    // Never destroyed: secure sockets may read it until the process ends.
    static IdentityState* const state = new IdentityState();
    return *state;
}

// A failed load leaves reasons on the thread's OpenSSL error queue; they must
// not show up as the cause of a later, unrelated TLS failure.
int Failed(const CryptoLibrary* crypto) {
    crypto->clearErrors();
    return -1;
}

}  // namespace

int LoadTlsIdentity(const std::string& keyFile, const std::string& certificateFile) {
    const CryptoLibrary* crypto = LoadCryptoLibrary();
    if (!crypto) return -1;
    TlsIdentity loaded;
    {
        BioPtr bio(crypto->bioNewFile(certificateFile.c_str(), "r"));
        if (!bio) return Failed(crypto);
        loaded.certificate.reset(crypto->readX509(bio.get(), nullptr, nullptr, nullptr));
        if (!loaded.certificate) return Failed(crypto);
    }
    {
        BioPtr bio(crypto->bioNewFile(keyFile.c_str(), "r"));
        if (!bio) return Failed(crypto);
        loaded.privateKey.reset(crypto->readPrivateKey(bio.get(), nullptr, nullptr, nullptr));
        if (!loaded.privateKey) return Failed(crypto);
    }
    if (crypto->checkPrivateKey(loaded.certificate.get(), loaded.privateKey.get()) != 1)
        return Failed(crypto);
    IdentityState& state = State();
    std::lock_guard guard(state.lock);
    state.pair = std::move(loaded);
    ++state.generation;
    return 0;
}

TlsIdentity CurrentTlsIdentity() {
    IdentityState& state = State();
    std::lock_guard guard(state.lock);
    TlsIdentity copy;
    if (!state.pair.certificate) return copy;  // nothing loaded, maybe no libcrypto
    const CryptoLibrary* crypto = LoadCryptoLibrary();
    if (crypto->x509UpRef(state.pair.certificate.get()) == 1)
        copy.certificate.reset(state.pair.certificate.get());
    if (state.pair.privateKey && crypto->keyUpRef(state.pair.privateKey.get()) == 1)
        copy.privateKey.reset(state.pair.privateKey.get());
    return copy;
}

void ClearTlsIdentity() {
    IdentityState& state = State();
    std::lock_guard guard(state.lock);
    state.pair = TlsIdentity();
    ++state.generation;
}

uint64_t TlsIdentityGeneration() {
    return State().generation.load();
}

}  // namespace tarnix
