#pragma once
// The process's two TLS contexts: one for client connections and one for
// connections this process accepts.
//
// Client context: TLS_method() with SSL_OP_ALL and the library's default
// lowest version; it trusts the system's store and, when the environment
// variable TARNIX_TLS_CA_FILE names a PEM file, the certificates in it too
// (private servers). Peer verification is switched on per connection.
//
// Server context: the same method and options, presenting the certificate
// and key that Shell.LoadPrivateKey loaded (library/tls_identity.h); it is
// made again when that pair changes. It issues no session tickets, so a
// connection that drops TLS (SSLClose) carries no TLS bytes afterwards.
//
// Contexts replaced by newer ones are kept until the process ends, so a
// pointer handed out stays valid; they change only when the settings do.

#include <openssl/types.h>

namespace tarnix {

// Null when libssl can't be loaded.
SSL_CTX* ProcessClientTlsContext();

// Null when no certificate and key are loaded, or libssl can't be loaded.
SSL_CTX* ProcessServerTlsContext();

// Whether client connections verify their peer unless a socket says
// otherwise: TARNIX_TLS_VERIFY "0" turns it off; default on.
bool DefaultVerifyPeer();

}  // namespace tarnix
