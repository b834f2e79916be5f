// Cipher selection and the two kinds of engine: the crypto library's EVP
// ciphers, and the 64-bit block ciphers written here run by BlockModeRunner.
#include "library/cipher_engine.h"

#include <cstring>
#include <vector>

#include "automation/name_hash.h"
#include "library/block_cipher.h"
#include "library/crypto_library.h"
#include "library/idea.h"
#include "library/rc4.h"
#include "library/rc5.h"
#include "platform/ascii.h"
#include "platform/codepage.h"

namespace tarnix {

const CipherTableEntry kCipherTable[kCipherTableSize] = {
    {u"AES-128", {"aes-128-ecb", "aes-128-cbc", "aes-128-cfb", "aes-128-ofb"}},
    {u"AES-192", {"aes-192-ecb", "aes-192-cbc", "aes-192-cfb", "aes-192-ofb"}},
    {u"AES-256", {"aes-256-ecb", "aes-256-cbc", "aes-256-cfb", "aes-256-ofb"}},
    {u"BLOWFISH", {"bf-ecb", "bf-cbc", "bf-cfb", "bf-ofb"}},
    {u"CAST5", {"cast5-ecb", "cast5-cbc", "cast5-cfb", "cast5-ofb"}},
    {u"DES", {"des-ecb", "des-cbc", "des-cfb", "des-ofb"}},
    {u"DES-EDE", {"des-ede", "des-ede-cbc", "des-ede-cfb", "des-ede-ofb"}},
    {u"DES-EDE3", {"des-ede3", "des-ede3-cbc", "des-ede3-cfb", "des-ede3-ofb"}},
    {u"DESX", {"desx-cbc", "desx-cbc", nullptr, nullptr}},
    {u"IDEA", {"idea-ecb", "idea-cbc", "idea-cfb", "idea-ofb"}},
    {u"RC2", {"rc2-ecb", "rc2-cbc", "rc2-cfb", "rc2-ofb"}},
    {u"RC2-40", {"rc2-40-cbc", "rc2-40-cbc", nullptr, nullptr}},
    {u"RC2-64", {"rc2-64-cbc", "rc2-64-cbc", nullptr, nullptr}},
    {u"RC4", {"rc4", nullptr, nullptr, nullptr}},
    {u"RC4-40", {"rc4-40", nullptr, nullptr, nullptr}},
    {u"RC5", {"rc5-ecb", "rc5-cbc", "rc5-cfb", "rc5-ofb"}},
};

namespace {

// --- the crypto library's ciphers ----------------------------------------------------

class LibraryEngine final : public CipherEngine {
public:
    LibraryEngine(const CryptoLibrary* crypto, const EVP_CIPHER* cipher, EVP_CIPHER_CTX* context)
        : crypto_(crypto), cipher_(cipher), context_(context) {
        const char* name = crypto->shortNameOfNid(crypto->cipherNid(cipher));
        name_ = name ? name : "";
        mode_ = int(crypto->cipherFlags(cipher) & EVP_CIPH_MODE);
        blockSize_ = crypto->cipherBlockSize(cipher);
        defaultKeyLength_ = crypto->cipherKeyLength(cipher);
        ivLength_ = mode_ == kStreamMode || mode_ == kEcbMode ? 0 : crypto->cipherIvLength(cipher);
    }
    ~LibraryEngine() override { crypto_->cipherContextFree(context_); }

    bool AcceptsKeyLength(int length) override {
        if (length == defaultKeyLength_) return true;
        const bool accepted =
            crypto_->cipherInit(context_, cipher_, nullptr, nullptr, nullptr, 1) == 1 &&
            crypto_->cipherSetKeyLength(context_, length) == 1;
        crypto_->clearErrors();
        return accepted;
    }

    bool Start(bool encrypt, const uint8_t* key, int keyLength, const uint8_t* iv,
               bool padding) override {
        const int direction = encrypt ? 1 : 0;
        // A key of another length than the default is announced before the key itself.
        bool ready = true;
        if (keyLength != defaultKeyLength_) {
            ready =
                crypto_->cipherInit(context_, cipher_, nullptr, nullptr, nullptr, direction) == 1 &&
                crypto_->cipherSetKeyLength(context_, keyLength) == 1 &&
                crypto_->cipherInit(context_, nullptr, nullptr, key, iv, direction) == 1;
        } else {
            ready = crypto_->cipherInit(context_, cipher_, nullptr, key, iv, direction) == 1;
        }
        if (ready) crypto_->cipherSetPadding(context_, padding ? 1 : 0);
        if (!ready) crypto_->clearErrors();
        return ready;
    }

    bool Update(const uint8_t* in, size_t size, uint8_t* out, size_t* written) override {
        int length = 0;
        const bool done = crypto_->cipherUpdate(context_, out, &length, in, int(size)) == 1;
        *written = done ? size_t(length) : 0;
        if (!done) crypto_->clearErrors();
        return done;
    }

    bool Final(uint8_t* out, size_t* written) override {
        int length = 0;
        const bool done = crypto_->cipherFinal(context_, out, &length) == 1;
        *written = done ? size_t(length) : 0;
        if (!done) crypto_->clearErrors();
        return done;
    }

private:
    const CryptoLibrary* crypto_;
    const EVP_CIPHER* cipher_;
    EVP_CIPHER_CTX* context_;
};

// --- the ciphers written here ------------------------------------------------------

struct OwnCipher {
    const char* family;  // "idea", "rc5"
    int minKey, maxKey, defaultKey;
    std::unique_ptr<BlockCipher64> (*create)();
};

const OwnCipher kOwnCiphers[] = {
    {"idea", 16, 16, 16, [] { return std::unique_ptr<BlockCipher64>(new Idea()); }},
    {"rc5", 0, int(Rc5::kMaxKeySize), 16, [] { return std::unique_ptr<BlockCipher64>(new Rc5()); }},
};

class OwnEngine final : public CipherEngine {
public:
    OwnEngine(const OwnCipher& family, int mode) : family_(family), cipher_(family.create()) {
        static const char* const kSuffix[] = {"", "-ECB", "-CBC", "-CFB", "-OFB"};
        name_ = AsciiToUpper(family.family) + kSuffix[mode];
        mode_ = mode;
        // CFB and OFB run byte by byte: a block size of 1.
        blockSize_ = mode == kEcbMode || mode == 2 ? int(BlockModeRunner::kBlock) : 1;
        ivLength_ = mode == kEcbMode ? 0 : int(BlockModeRunner::kBlock);
        defaultKeyLength_ = family.defaultKey;
    }

    bool AcceptsKeyLength(int length) override {
        return length >= family_.minKey && length <= family_.maxKey;
    }

    bool Start(bool encrypt, const uint8_t* key, int keyLength, const uint8_t* iv,
               bool padding) override {
        if (!AcceptsKeyLength(keyLength) || !cipher_->SetKey(key, size_t(keyLength))) return false;
        runner_.Start(cipher_.get(), BlockMode(mode_), encrypt, iv, padding);
        return true;
    }

    bool Update(const uint8_t* in, size_t size, uint8_t* out, size_t* written) override {
        runner_.Update(in, size, out, written);
        return true;
    }

    bool Final(uint8_t* out, size_t* written) override { return runner_.Final(out, written); }

private:
    static std::string AsciiToUpper(std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return out;
    }

    const OwnCipher& family_;
    std::unique_ptr<BlockCipher64> cipher_;
    BlockModeRunner runner_;
};

// "idea-cbc" and the like; the bare family name is its CBC variant, as the
// crypto library names it.
std::unique_ptr<CipherEngine> OwnEngineByName(std::string_view name) {
    static const char* const kModes[] = {"-ecb", "-cbc", "-cfb", "-ofb"};
    for (const OwnCipher& family : kOwnCiphers) {
        const std::string_view prefix = family.family;
        if (name.size() < prefix.size() ||
            !AsciiEqualsNoCase(name.substr(0, prefix.size()), prefix))
            continue;
        const std::string_view rest = name.substr(prefix.size());
        if (rest.empty()) return std::make_unique<OwnEngine>(family, 2);
        for (int m = 0; m < 4; ++m)
            if (AsciiEqualsNoCase(rest, kModes[m]))
                return std::make_unique<OwnEngine>(family, m + 1);
    }
    return nullptr;
}

// RC4 and RC4-40 run on the RC4 of library/rc4.h, the one the package store
// uses, so they work whether or not the crypto library's legacy provider
// (where OpenSSL 3 keeps RC4) is installed.
class Rc4Engine final : public CipherEngine {
public:
    explicit Rc4Engine(bool forty) {
        name_ = forty ? "RC4-40" : "RC4";
        mode_ = kStreamMode;
        blockSize_ = 1;
        defaultKeyLength_ = forty ? 5 : 16;
    }

    bool AcceptsKeyLength(int length) override {
        return length >= 1 && length <= kMaxCipherKeySize;
    }
    bool Start(bool, const uint8_t* key, int keyLength, const uint8_t*, bool) override {
        Rc4Init(state_, key, size_t(keyLength));
        return true;
    }
    bool Update(const uint8_t* in, size_t size, uint8_t* out, size_t* written) override {
        if (out != in) std::memmove(out, in, size);
        Rc4Apply(state_, out, size);
        *written = size;
        return true;
    }
    bool Final(uint8_t*, size_t* written) override {
        *written = 0;
        return true;
    }

private:
    Rc4State state_{};
};

std::unique_ptr<CipherEngine> Rc4EngineByName(std::string_view name) {
    if (AsciiEqualsNoCase(name, "rc4")) return std::make_unique<Rc4Engine>(false);
    if (AsciiEqualsNoCase(name, "rc4-40")) return std::make_unique<Rc4Engine>(true);
    return nullptr;
}

std::unique_ptr<CipherEngine> EngineByName(std::string_view name) {
    if (auto own = OwnEngineByName(name)) return own;
    if (auto rc4 = Rc4EngineByName(name)) return rc4;
    bool legacy = false;
    const CryptoLibrary* crypto = LoadCryptoLibraryWithLegacy(&legacy);
    if (!crypto) return nullptr;
    const std::string terminated(name);
    const EVP_CIPHER* cipher = crypto->cipherByName(terminated.c_str());
    if (!cipher) return nullptr;
    EVP_CIPHER_CTX* context = crypto->cipherContextNew();
    if (!context) return nullptr;
    // A cipher whose provider is missing is found by name but cannot start.
    if (crypto->cipherInit(context, cipher, nullptr, nullptr, nullptr, 1) != 1) {
        crypto->clearErrors();
        crypto->cipherContextFree(context);
        return nullptr;
    }
    return std::make_unique<LibraryEngine>(crypto, cipher, context);
}

}  // namespace

HRESULT SelectCipher(std::u16string_view name, int mode, std::unique_ptr<CipherEngine>* out) {
    out->reset();
    if (mode < -1 || mode > 4) return E_INVALIDARG;
    std::unique_ptr<CipherEngine> engine;
    const CipherTableEntry* entry = nullptr;
    for (const CipherTableEntry& e : kCipherTable)
        if (NamesEqual(name, e.name)) entry = &e;
    if (entry) {
        const char* variant = entry->variants[mode >= 2 ? mode - 1 : 0];
        if (!variant) return E_INVALIDARG;
        engine = EngineByName(variant);
    } else {
        std::string ansi;
        if (!FromUtf16(CP_ACP, name, &ansi) || ansi.empty()) return E_INVALIDARG;
        engine = EngineByName(ansi);
    }
    if (!engine) return E_INVALIDARG;
    if (mode != -1 && engine->mode() != mode) return E_INVALIDARG;
    *out = std::move(engine);
    return S_OK;
}

}  // namespace tarnix
