// The RSA object's members. Padding 2, which the crypto library no longer
// offers, is built here: PKCS #1 v1.5 encryption padding whose last eight
// padding bytes are 3, enciphered as an unpadded block.
#include "library/rsa.h"

#include <cstring>

#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "library/byte_view.h"
#include "library/crypto_library.h"
#include "library/random.h"

namespace tarnix {

namespace {

// Generating larger keys takes minutes; the library refuses smaller ones.
constexpr int kMaxRsaKeyBits = OPENSSL_RSA_MAX_MODULUS_BITS;

// 00 02 PS 00 M: PS nonzero random bytes, the last eight of them 3.
HRESULT PadSslv23(const uint8_t* data, size_t size, size_t modulus, uint8_t* out) {
    if (modulus < RSA_PKCS1_PADDING_SIZE || size > modulus - RSA_PKCS1_PADDING_SIZE)
        return E_INVALIDARG;
    const size_t fill = modulus - 3 - size;
    out[0] = 0;
    out[1] = 2;
    uint8_t* ps = out + 2;
    HRESULT hr = RandomBytes(ps, fill);
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < fill; ++i) {
        while (ps[i] == 0) {
            hr = RandomBytes(&ps[i], 1);
            if (FAILED(hr)) return hr;
        }
    }
    std::memset(ps + fill - 8, 3, 8);
    ps[fill] = 0;
    std::memcpy(ps + fill + 1, data, size);
    return S_OK;
}

// The message inside 00 02 PS 00 M (PS at least 8 bytes), or -1. The whole
// block is scanned whatever it holds, so the time taken does not tell where
// a bad block went wrong. The SSLv23 marker is not insisted on, so blocks
// padded with or without it both open.
long UnpadType2(const uint8_t* block, size_t size) {
    if (size < RSA_PKCS1_PADDING_SIZE) return -1;
    unsigned bad = block[0] | (block[1] ^ 2u);
    size_t separator = 0;
    for (size_t i = 2; i < size; ++i) {
        const unsigned isZero = block[i] == 0;
        const unsigned first = isZero & (separator == 0);
        separator = first ? i : separator;
    }
    bad |= separator == 0;
    bad |= separator < 10;
    return bad ? -1 : long(separator + 1);
}

}  // namespace

void RsaObject::KeyFree::operator()(rsa_st* key) const {
    if (const CryptoLibrary* crypto = LoadCryptoLibrary()) crypto->rsaFree(key);
}

InterfaceTable RsaObject::Table() {
    using R = RsaObject;
    return {u"IRSA",
            iid::IRSA,
            {
                PropGet(u"IsPrivateKey", 1, &R::GetIsPrivateKey),
                PropGet(u"Key", 2, &R::GetKey),
                PropGet(u"KeySize", 3, &R::GetKeySize),
                PropGet(u"Padding", 4, &R::GetPadding),
                PropPut(u"Padding", 4, &R::PutPadding),
                PropGet(u"PrivateKey", 5, &R::GetPrivateKey),
                PropPut(u"PrivateKey", 5, &R::PutPrivateKey),
                PropGet(u"PublicKey", 6, &R::GetPublicKey),
                PropPut(u"PublicKey", 6, &R::PutPublicKey),
                Method(u"Decrypt", 7, &R::Decrypt),
                Method(u"Encrypt", 8, &R::Encrypt),
                Method(u"GenerateKey", 9, &R::GenerateKey, Optional(1)),
            }};
}

bool RsaObject::IsPrivate() const {
    const CryptoLibrary* crypto = LoadCryptoLibrary();
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
    const BIGNUM *dmp1 = nullptr, *dmq1 = nullptr, *iqmp = nullptr;
    crypto->rsaKey(key_.get(), &n, &e, &d);
    crypto->rsaFactors(key_.get(), &p, &q);
    crypto->rsaCrt(key_.get(), &dmp1, &dmq1, &iqmp);
    return n && e && d && p && q && dmp1 && dmq1 && iqmp;
}

HRESULT RsaObject::GetIsPrivateKey(bool* result) {
    if (!key_) return E_NOTIMPL;
    *result = IsPrivate();
    return S_OK;
}

HRESULT RsaObject::GetKey(VARIANT* result) {
    if (!key_) return E_NOTIMPL;
    return IsPrivate() ? GetPrivateKey(result) : GetPublicKey(result);
}

HRESULT RsaObject::GetKeySize(SHORT* result) {
    if (!key_) return E_NOTIMPL;
    *result = SHORT(LoadCryptoLibrary()->rsaBits(key_.get()));
    return S_OK;
}

HRESULT RsaObject::GetPadding(SHORT* result) {
    *result = padding_;
    return S_OK;
}

HRESULT RsaObject::PutPadding(SHORT padding) {
    padding_ = padding;
    return S_OK;
}

HRESULT RsaObject::KeyDer(bool isPrivate, VARIANT* result) {
    const CryptoLibrary* crypto = LoadCryptoLibrary();
    const auto write = isPrivate ? crypto->writeRsaPrivateKey : crypto->writeRsaPublicKey;
    const int size = write(key_.get(), nullptr);
    if (size <= 0) return E_FAIL;
    std::vector<uint8_t> der(static_cast<size_t>(size));
    unsigned char* at = der.data();
    HRESULT hr =
        write(key_.get(), &at) == size ? VariantFromBytes(der.data(), der.size(), result) : E_FAIL;
    // The private exponent does not linger in freed memory.
    std::memset(der.data(), 0, der.size());
    return hr;
}

HRESULT RsaObject::GetPrivateKey(VARIANT* result) {
    if (!key_ || !IsPrivate()) return E_NOTIMPL;
    return KeyDer(true, result);
}

HRESULT RsaObject::GetPublicKey(VARIANT* result) {
    if (!key_) return E_NOTIMPL;
    return KeyDer(false, result);
}

HRESULT RsaObject::PutKey(const VARIANT& der, bool isPrivate) {
    key_.reset();
    const CryptoLibrary* crypto = LoadCryptoLibrary();
    if (!crypto) return E_FAIL;
    ByteView bytes;
    HRESULT hr = bytes.Read(der);
    if (FAILED(hr)) return hr;
    const unsigned char* at = bytes.data();
    const long size = long(bytes.size());
    if (size == 0) return E_INVALIDARG;
    KeyPtr key(isPrivate ? crypto->readRsaPrivateKey(nullptr, &at, size)
                         : crypto->readRsaPublicKey(nullptr, &at, size));
    crypto->clearErrors();
    // Bytes after the structure mean the data is not one key.
    if (!key || at != bytes.data() + size) return E_INVALIDARG;
    key_ = std::move(key);
    return S_OK;
}

HRESULT RsaObject::PutPrivateKey(const VARIANT& der) {
    return PutKey(der, true);
}

HRESULT RsaObject::PutPublicKey(const VARIANT& der) {
    return PutKey(der, false);
}

HRESULT RsaObject::Transform(bool encrypt, const VARIANT& data, VARIANT* result) {
    VariantInit(result);
    if (!key_) return E_NOTIMPL;
    ByteView bytes;
    HRESULT hr = bytes.Read(data);
    if (FAILED(hr)) return hr;
    const CryptoLibrary* crypto = LoadCryptoLibrary();
    const bool isPrivate = IsPrivate();
    const size_t modulus = size_t(crypto->rsaSize(key_.get()));
    if (bytes.size() > modulus) return E_INVALIDARG;
    std::vector<uint8_t> out(modulus);
    const int in = int(bytes.size());
    int length = -1;
    if (padding_ == kRsaSslv23Padding && encrypt && !isPrivate) {
        std::vector<uint8_t> block(modulus);
        hr = PadSslv23(bytes.data(), bytes.size(), modulus, block.data());
        if (FAILED(hr)) return hr;
        length = crypto->rsaPublicEncrypt(int(modulus), block.data(), out.data(), key_.get(),
                                          RSA_NO_PADDING);
    } else if (padding_ == kRsaSslv23Padding && !encrypt && isPrivate) {
        length =
            crypto->rsaPrivateDecrypt(in, bytes.data(), out.data(), key_.get(), RSA_NO_PADDING);
        const long start = length == int(modulus) ? UnpadType2(out.data(), modulus) : -1;
        if (start < 0) {
            length = -1;
        } else {
            length = int(modulus) - int(start);
            std::memmove(out.data(), out.data() + start, size_t(length));
        }
    } else if (encrypt) {
        length = isPrivate
                     ? crypto->rsaPrivateEncrypt(in, bytes.data(), out.data(), key_.get(), padding_)
                     : crypto->rsaPublicEncrypt(in, bytes.data(), out.data(), key_.get(), padding_);
    } else {
        length = isPrivate
                     ? crypto->rsaPrivateDecrypt(in, bytes.data(), out.data(), key_.get(), padding_)
                     : crypto->rsaPublicDecrypt(in, bytes.data(), out.data(), key_.get(), padding_);
    }
    crypto->clearErrors();
    if (length < 0) return E_INVALIDARG;
    hr = VariantFromBytes(out.data(), size_t(length), result);
    std::memset(out.data(), 0, out.size());
    return hr;
}

HRESULT RsaObject::Decrypt(const VARIANT& data, VARIANT* result) {
    return Transform(false, data, result);
}

HRESULT RsaObject::Encrypt(const VARIANT& data, VARIANT* result) {
    return Transform(true, data, result);
}

HRESULT RsaObject::GenerateKey(const VARIANT& bits) {
    key_.reset();
    const CryptoLibrary* crypto = LoadCryptoLibrary();
    if (!crypto) return E_FAIL;
    int size = kDefaultRsaKeyBits;
    if (!IsMissingArgument(bits)) {
        Variant number;
        if (SUCCEEDED(VariantChangeType(&number, &bits, 0, VT_I4))) size = int(number.lVal);
    }
    if (size > kMaxRsaKeyBits) return E_INVALIDARG;
    KeyPtr key(crypto->rsaNew());
    BIGNUM* exponent = crypto->bnNew();
    const bool made = key && exponent && crypto->bnSetWord(exponent, RSA_F4) == 1 &&
                      crypto->rsaGenerate(key.get(), size, exponent, nullptr) == 1;
    if (exponent) crypto->bnFree(exponent);
    crypto->clearErrors();
    if (!made) return E_INVALIDARG;
    key_ = std::move(key);
    return S_OK;
}

}  // namespace tarnix
