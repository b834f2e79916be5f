// libssl opened with dlopen, its functions looked up once.
#include "net/ssl_library.h"

#include <dlfcn.h>
#include <signal.h>

#include <atomic>

namespace tarnix {
namespace {

std::atomic<bool> loaded{false};

template <class F>
bool Resolve(void* handle, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(handle, name));
    return *out != nullptr;
}

bool ResolveContext(void* h, SslLibrary& l) {
    return Resolve(h, "TLS_method", &l.tlsMethod) && Resolve(h, "SSL_CTX_new", &l.contextNew) &&
           Resolve(h, "SSL_CTX_free", &l.contextFree) &&
           Resolve(h, "SSL_CTX_set_options", &l.contextSetOptions) &&
           Resolve(h, "SSL_CTX_set_default_verify_paths", &l.contextDefaultVerifyPaths) &&
           Resolve(h, "SSL_CTX_load_verify_locations", &l.contextLoadVerifyLocations) &&
           Resolve(h, "SSL_CTX_use_certificate", &l.contextUseCertificate) &&
           Resolve(h, "SSL_CTX_use_PrivateKey", &l.contextUsePrivateKey) &&
           Resolve(h, "SSL_CTX_check_private_key", &l.contextCheckPrivateKey) &&
           Resolve(h, "SSL_CTX_set_num_tickets", &l.contextSetTickets);
}

bool ResolveSession(void* h, SslLibrary& l) {
    return Resolve(h, "SSL_new", &l.sessionNew) && Resolve(h, "SSL_free", &l.sessionFree) &&
           Resolve(h, "SSL_set_fd", &l.setFd) && Resolve(h, "SSL_connect", &l.connect) &&
           Resolve(h, "SSL_accept", &l.accept) && Resolve(h, "SSL_read", &l.read) &&
           Resolve(h, "SSL_peek", &l.peek) && Resolve(h, "SSL_write", &l.write) &&
           Resolve(h, "SSL_pending", &l.pending) && Resolve(h, "SSL_shutdown", &l.shutdown) &&
           Resolve(h, "SSL_get_error", &l.getError) && Resolve(h, "SSL_ctrl", &l.control) &&
           Resolve(h, "SSL_set_verify", &l.setVerify) &&
           Resolve(h, "SSL_get_verify_result", &l.verifyResult) &&
           Resolve(h, "SSL_set1_host", &l.setHost) &&
           Resolve(h, "SSL_get0_param", &l.verifyParameters);
}

bool ResolveCrypto(void* h, SslLibrary& l) {
    return Resolve(h, "X509_VERIFY_PARAM_set1_ip_asc", &l.parameterSetIp) &&
           Resolve(h, "X509_verify_cert_error_string", &l.verifyErrorText) &&
           Resolve(h, "ERR_get_error", &l.errorGet) &&
           Resolve(h, "ERR_error_string_n", &l.errorText) &&
           Resolve(h, "ERR_clear_error", &l.errorClear);
}

void IgnorePipeSignal(int) {}

// OpenSSL writes to the socket with write(2), which raises SIGPIPE when the
// peer has gone. A process that kept the default action (the executable
// installs a handler of its own at start) gets a handler that does nothing;
// unlike SIG_IGN it is not inherited by programs the script starts.
void KeepPipeSignalHarmless() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = IgnorePipeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

// The handle stays open for the rest of the run.
const SslLibrary* Open() {
    void* handle = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    loaded = true;
    KeepPipeSignalHarmless();
    static SslLibrary library;
    const bool complete = ResolveContext(handle, library) && ResolveSession(handle, library) &&
                          ResolveCrypto(handle, library);
    return complete ? &library : nullptr;
}

}  // namespace

const SslLibrary* LoadSslLibrary() {
    static const SslLibrary* const library = Open();
    return library;
}

bool SslLibraryLoaded() {
    return loaded;
}

std::string TakeSslErrors(const SslLibrary* ssl) {
    std::string text;
    for (unsigned long code = ssl->errorGet(); code != 0; code = ssl->errorGet()) {
        char buffer[256] = {};
        ssl->errorText(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

}  // namespace tarnix
