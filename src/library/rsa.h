#pragma once
// "Tarnix.RSA" (IRSA): one RSA key (PKCS #1 DER in and out) and raw RSA
// encryption and decryption with padding 1 (PKCS #1 v1.5), 2 (v1.5 with the
// SSLv23 marker, done here over unpadded RSA), 3 (none) or 4 (OAEP).
// No lock: one thread at a time.

#include <memory>
#include <vector>

#include "automation/object_base.h"

struct rsa_st;

namespace tarnix {

// Padding numbers.
constexpr SHORT kRsaPkcs1Padding = 1;
constexpr SHORT kRsaSslv23Padding = 2;
constexpr SHORT kRsaNoPadding = 3;
constexpr SHORT kRsaOaepPadding = 4;

// GenerateKey without a usable size.
constexpr int kDefaultRsaKeyBits = 2048;

class RsaObject final : public TableObject<RsaObject> {
public:
    RsaObject() = default;
    static InterfaceTable Table();

    HRESULT GetIsPrivateKey(bool* result);
    HRESULT GetKey(VARIANT* result);
    HRESULT GetKeySize(SHORT* result);
    HRESULT GetPadding(SHORT* result);
    HRESULT PutPadding(SHORT padding);
    HRESULT GetPrivateKey(VARIANT* result);
    HRESULT PutPrivateKey(const VARIANT& der);
    HRESULT GetPublicKey(VARIANT* result);
    HRESULT PutPublicKey(const VARIANT& der);
    HRESULT Decrypt(const VARIANT& data, VARIANT* result);
    HRESULT Encrypt(const VARIANT& data, VARIANT* result);
    HRESULT GenerateKey(const VARIANT& bits);

private:
    struct KeyFree {
        void operator()(rsa_st* key) const;
    };
    using KeyPtr = std::unique_ptr<rsa_st, KeyFree>;

    bool IsPrivate() const;
    HRESULT PutKey(const VARIANT& der, bool isPrivate);
    // The key (or its public part) as PKCS #1 DER bytes.
    HRESULT KeyDer(bool isPrivate, VARIANT* result);
    HRESULT Transform(bool encrypt, const VARIANT& data, VARIANT* result);

    KeyPtr key_;
    SHORT padding_ = kRsaPkcs1Padding;
};

}  // namespace tarnix
