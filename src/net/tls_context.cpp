// The process-wide client and server TLS contexts, made on first use.
#include "net/tls_context.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "library/tls_identity.h"
#include "net/ssl_library.h"

namespace tarnix {
namespace {

struct ContextState {
    std::mutex lock;
    SSL_CTX* client = nullptr;
    std::string clientTrustFile;  // the CA file setting the client context was made with
    SSL_CTX* server = nullptr;
    uint64_t serverGeneration = ~uint64_t(0);
    std::vector<SSL_CTX*> retired;  // replaced contexts, kept for sessions in flight
};

ContextState& State() {
    static ContextState* const state = new ContextState();  // lives as long as the process
    return *state;
}

SSL_CTX* NewContext(const SslLibrary* ssl) {
    SSL_CTX* context = ssl->contextNew(ssl->tlsMethod());
    if (context) ssl->contextSetOptions(context, SSL_OP_ALL);
    return context;
}

std::string TrustFileSetting() {
    const char* file = std::getenv("TARNIX_TLS_CA_FILE");
    return file ? file : "";
}

SSL_CTX* MakeClientContext(const SslLibrary* ssl, const std::string& trustFile) {
    SSL_CTX* context = NewContext(ssl);
    if (!context) return nullptr;
    ssl->contextDefaultVerifyPaths(context);
    // A CA file that can't be read leaves the system store alone in use;
    // connections to the private server then fail verification, which says why.
    if (!trustFile.empty()) ssl->contextLoadVerifyLocations(context, trustFile.c_str(), nullptr);
    ssl->errorClear();
    return context;
}

SSL_CTX* MakeServerContext(const SslLibrary* ssl) {
    TlsIdentity pair = CurrentTlsIdentity();
    if (!pair.certificate || !pair.privateKey) return nullptr;
    SSL_CTX* context = NewContext(ssl);
    if (!context) return nullptr;
    ssl->contextSetTickets(context, 0);
    if (ssl->contextUseCertificate(context, pair.certificate.get()) != 1 ||
        ssl->contextUsePrivateKey(context, pair.privateKey.get()) != 1 ||
        ssl->contextCheckPrivateKey(context) != 1) {
        ssl->contextFree(context);
        ssl->errorClear();
        return nullptr;
    }
    return context;
}

void Retire(ContextState& state, SSL_CTX* context) {
    if (context) state.retired.push_back(context);
}

}  // namespace

SSL_CTX* ProcessClientTlsContext() {
    const SslLibrary* ssl = LoadSslLibrary();
    if (!ssl) return nullptr;
    ContextState& state = State();
    const std::string trustFile = TrustFileSetting();
    std::lock_guard guard(state.lock);
    if (!state.client || trustFile != state.clientTrustFile) {
        SSL_CTX* made = MakeClientContext(ssl, trustFile);
        if (!made) return state.client;
        Retire(state, state.client);
        state.client = made;
        state.clientTrustFile = trustFile;
    }
    return state.client;
}

SSL_CTX* ProcessServerTlsContext() {
    const SslLibrary* ssl = LoadSslLibrary();
    if (!ssl) return nullptr;
    ContextState& state = State();
    const uint64_t generation = TlsIdentityGeneration();
    std::lock_guard guard(state.lock);
    if (generation != state.serverGeneration) {
        Retire(state, state.server);
        state.server = MakeServerContext(ssl);
        state.serverGeneration = generation;
    }
    return state.server;
}

bool DefaultVerifyPeer() {
    const char* setting = std::getenv("TARNIX_TLS_VERIFY");
    return !(setting && std::strcmp(setting, "0") == 0);
}

}  // namespace tarnix
