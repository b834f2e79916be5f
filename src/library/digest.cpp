// The digest table and its implementations.
#include "library/digest.h"

#include "automation/name_hash.h"
#include "library/crypto_library.h"
#include "library/md2.h"
#include "library/mdc2.h"
#include "library/sha0.h"

namespace tarnix {

const DigestInfo kDigests[kDigestCount] = {
    {u"MD2", nullptr, 16},
    {u"MD4", "MD4", 16},
    {u"MD5", "MD5", 16},
    {u"MDC2", nullptr, 16},
    {u"RIPEMD160", "RIPEMD160", 20},
    {u"SHA", nullptr, 20},
    {u"SHA1", "SHA1", 20},
    {u"SHA256", "SHA256", 32},
    {u"SHA384", "SHA384", 48},
    {u"SHA512", "SHA512", 64},
};

namespace {

constexpr int kMd2 = 0;
constexpr int kMdc2 = 3;
constexpr int kSha0 = 5;

// A digest written here, behind the common interface.
template <class D>
class OwnDigest final : public Digest {
public:
    template <class... A>
    explicit OwnDigest(A... args) : digest_(args...) {}
    void Update(const uint8_t* data, size_t size) override { digest_.Update(data, size); }
    HRESULT Final(uint8_t* out) override {
        digest_.Final(out);
        return S_OK;
    }

private:
    D digest_;
};

// A digest of the crypto library.
class LibraryDigest final : public Digest {
public:
    LibraryDigest(const CryptoLibrary* crypto, const EVP_MD* type, EVP_MD_CTX* context)
        : crypto_(crypto), type_(type), context_(context) {}
    ~LibraryDigest() override { crypto_->digestContextFree(context_); }

    void Update(const uint8_t* data, size_t size) override {
        if (size) crypto_->digestUpdate(context_, data, size);
    }
    HRESULT Final(uint8_t* out) override {
        unsigned int size = 0;
        const bool done = crypto_->digestFinal(context_, out, &size) == 1 &&
                          crypto_->digestInit(context_, type_, nullptr) == 1;
        return done ? S_OK : E_FAIL;
    }

private:
    const CryptoLibrary* crypto_;
    const EVP_MD* type_;
    EVP_MD_CTX* context_;
};

HRESULT CreateLibraryDigest(const char* name, std::unique_ptr<Digest>* out) {
    bool legacy = false;
    const CryptoLibrary* crypto = LoadCryptoLibraryWithLegacy(&legacy);
    if (!crypto) return E_FAIL;
    const EVP_MD* type = crypto->digestByName(name);
    if (!type) return E_FAIL;
    EVP_MD_CTX* context = crypto->digestContextNew();
    if (!context) return E_OUTOFMEMORY;
    if (crypto->digestInit(context, type, nullptr) != 1) {
        crypto->digestContextFree(context);
        crypto->clearErrors();
        return E_FAIL;
    }
    *out = std::make_unique<LibraryDigest>(crypto, type, context);
    return S_OK;
}

}  // namespace

int FindDigest(std::u16string_view name) {
    for (size_t i = 0; i < kDigestCount; ++i)
        if (NamesEqual(name, kDigests[i].name)) return int(i);
    return -1;
}

HRESULT CreateDigest(int index, std::unique_ptr<Digest>* out) {
    out->reset();
    if (index < 0 || size_t(index) >= kDigestCount) return E_INVALIDARG;
    switch (index) {
        case kMd2:
            *out = std::make_unique<OwnDigest<Md2>>();
            return S_OK;
        case kSha0:
            *out = std::make_unique<OwnDigest<Sha0>>();
            return S_OK;
        case kMdc2: {
            // The DES block of MDC-2 is the library's.
            const CryptoLibrary* crypto = LoadCryptoLibrary();
            if (!crypto) return E_FAIL;
            *out = std::make_unique<OwnDigest<Mdc2>>(crypto);
            return S_OK;
        }
        default:
            return CreateLibraryDigest(kDigests[index].libraryName, out);
    }
}

}  // namespace tarnix
