// "Tarnix.Cipher": published known-answer vectors per cipher, round trips
// over every table cipher and mode, the modes written here checked against
// the crypto library's own, files as source and target, and the errors.

#include "library/cipher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "crypto_test_util.h"
#include "library/block_cipher.h"
#include "library/cipher_engine.h"
#include "library/crypto_library.h"
#include "library/memory_stream.h"

namespace tarnix {
namespace {

using namespace crypto_test;

class CipherTest : public ::testing::Test {
protected:
    ComPtr<CipherObject> cipher = NewObject<CipherObject>();
    IDispatch* c = cipher->dispatch();

    void Create(const char16_t* name, SHORT mode) { Do(c, u"Create", {Str(name), I2(mode)}); }
    void SetKey(const Bytes& key) { ASSERT_EQ(PutName(c, u"Key", kPut, {}, Arr(key)), S_OK); }
    Bytes Encrypt(const Bytes& data) { return BytesOf(Get(c, u"Encrypt", {Arr(data)})); }
    Bytes Decrypt(const Bytes& data) { return BytesOf(Get(c, u"Decrypt", {Arr(data)})); }
};

struct KnownAnswer {
    const char16_t* cipher;
    const char* key;
    const char* plain;
    const char* encrypted;
};

// FIPS-197 appendix C (AES), the DES worked example, Schneier's Blowfish
// vectors, RFC 2144 B.1 (CAST5, 128- and 80-bit keys), RFC 2268 (RC2, the
// 128-bit key with 128 effective bits), Lai's IDEA example, the RC5
// authors' RC5-32/12/16 vectors, and the classic RC4 vectors.
const KnownAnswer kKnownAnswers[] = {
    {u"AES-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {u"AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {u"AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {u"DES", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {u"DES-EDE3", "133457799bbcdff1133457799bbcdff1133457799bbcdff1", "0123456789abcdef",
     "85e813540f0ab405"},
    {u"BLOWFISH", "0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {u"BLOWFISH", "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {u"CAST5", "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
    {u"CAST5", "01234567123456782345", "0123456789abcdef", "eb6a711a2c02271b"},
    {u"RC2", "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "2269552ab0f85ca6"},
    {u"IDEA", "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5"},
    {u"RC5", "00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
    {u"RC5", "915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
    {u"RC4", "0123456789abcdef", "0123456789abcdef", "75b7878099e0c596"},
    {u"RC4", "4b6579", "506c61696e74657874", "bbf316e8d940af0ad3"},
};

TEST_F(CipherTest, KnownAnswerVectors) {
    for (const KnownAnswer& v : kKnownAnswers) {
        SCOPED_TRACE(Utf16ToUtf8(v.cipher) + " key " + v.key);
        Create(v.cipher, -1);
        SetKey(FromHex(v.key));
        ASSERT_EQ(PutName(c, u"Padding", kPut, {}, I2(0)), S_OK);
        EXPECT_EQ(ToHex(Encrypt(FromHex(v.plain))), v.encrypted);
        EXPECT_EQ(ToHex(Decrypt(FromHex(v.encrypted))), v.plain);
    }
}

// RFC 2040 section 9: RC5-32/12 in CBC mode with keys of 1, 4 and 8 bytes.
TEST_F(CipherTest, Rc5CbcVectorsOfRfc2040) {
    struct Vector {
        const char* key;
        const char* iv;
        const char* plain;
        const char* encrypted;
    };
    const Vector vectors[] = {
        {"00", "0102030405060708", "1020304050607080", "b2b3209db6594da4"},
        {"01020304", "0000000000000000", "ffffffffffffffff", "fc586f92f7080934"},
        {"0102030405060708", "0000000000000000", "ffffffffffffffff", "e493f1c1bb4d6e8c"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        Create(u"RC5", 2);
        SetKey(FromHex(v.key));
        ASSERT_EQ(PutName(c, u"IV", kPut, {}, Arr(FromHex(v.iv))), S_OK);
        ASSERT_EQ(PutName(c, u"Padding", kPut, {}, I2(0)), S_OK);
        EXPECT_EQ(Get(c, u"KeySize").iVal, SHORT(FromHex(v.key).size()));
        EXPECT_EQ(ToHex(Encrypt(FromHex(v.plain))), v.encrypted);
        EXPECT_EQ(ToHex(Decrypt(FromHex(v.encrypted))), v.plain);
    }
}

// Every table cipher in every mode it offers returns what it enciphered,
// for lengths around the block size; the output lengths follow the mode.
TEST_F(CipherTest, RoundTripsOverEveryCipherAndMode) {
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    for (const CipherTableEntry& entry : kCipherTable) {
        for (SHORT mode = 0; mode <= 4; ++mode) {
            SCOPED_TRACE(Utf16ToUtf8(entry.name) + " mode " + std::to_string(mode));
            Failure f = FailureOf(c, u"Create", kMethod, {Str(entry.name), I2(mode)});
            if (f.status != S_OK) {
                EXPECT_EQ(f.status, E_INVALIDARG);
                continue;
            }
            EXPECT_EQ(Get(c, u"CipherMode").iVal, mode);
            Do(c, u"GenerateKey");
            if (mode >= 2) Do(c, u"GenerateIV");
            const int block = Get(c, u"BlockSize").iVal;
            for (size_t length : {0, 1, 7, 8, 9, 16, 20, 1023, 1024, 1025, 3000}) {
                const Bytes plain(data.begin(), data.begin() + length);
                const Bytes sealed = Encrypt(plain);
                const size_t expected = block > 1 ? (length / block + 1) * block : length;
                EXPECT_EQ(sealed.size(), expected) << length;
                if (length >= 16) {
                    EXPECT_NE(Bytes(sealed.begin(), sealed.begin() + 16),
                              Bytes(plain.begin(), plain.begin() + 16));
                }
                EXPECT_EQ(Decrypt(sealed), plain) << length;
            }
        }
    }
}

// Which modes each entry offers, and what it is called then.
TEST_F(CipherTest, ModesNamesAndSizes) {
    struct Case {
        const char16_t* name;
        SHORT mode;
        const char16_t* shortName;
        SHORT block, iv, key;
    };
    const Case cases[] = {
        {u"DES", -1, u"DES-ECB", 8, 0, 8},
        {u"des", 2, u"DES-CBC", 8, 8, 8},
        {u"AES-128", 2, u"AES-128-CBC", 16, 16, 16},
        {u"AES-256", 3, u"AES-256-CFB", 1, 16, 32},
        {u"BLOWFISH", 4, u"BF-OFB", 1, 8, 16},
        {u"DESX", -1, u"DESX-CBC", 8, 8, 24},
        {u"RC2-40", 2, u"RC2-40-CBC", 8, 8, 5},
        {u"RC4", 0, u"RC4", 1, 0, 16},
        {u"RC4-40", -1, u"RC4-40", 1, 0, 5},
        {u"IDEA", 2, u"IDEA-CBC", 8, 8, 16},
        {u"rc5", 3, u"RC5-CFB", 1, 8, 16},
        {u"aes-192-ofb", -1, u"AES-192-OFB", 1, 16, 24},
        {u"idea-ecb", 1, u"IDEA-ECB", 8, 0, 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Utf16ToUtf8(k.name));
        Create(k.name, k.mode);
        EXPECT_EQ(TextOf(Get(c, u"Name")), k.shortName);
        EXPECT_EQ(Get(c, u"BlockSize").iVal, k.block);
        EXPECT_EQ(Get(c, u"IVSize").iVal, k.iv);
        EXPECT_EQ(Get(c, u"KeySize").iVal, k.key);
        EXPECT_EQ(Get(c, u"Padding").iVal, 1);
    }
    Do(c, u"Create");  // DES in ECB mode by default
    EXPECT_EQ(TextOf(Get(c, u"Name")), u"DES-ECB");
    const std::pair<const char16_t*, SHORT> refused[] = {
        {u"RC4", 2}, {u"AES-128", 0}, {u"DESX", 1},     {u"DESX", 3},        {u"RC2-64", 4},
        {u"DES", 5}, {u"DES", -2},    {u"SERPENT", -1}, {u"aes-128-cbc", 1}, {u"", -1}};
    for (auto [name, mode] : refused) {
        EXPECT_EQ(FailureOf(c, u"Create", kMethod, {Str(name), I2(mode)}).status, E_INVALIDARG)
            << Utf16ToUtf8(name) << " " << mode;
        EXPECT_EQ(FailureOf(c, u"Name", kGet, {}).text, "Algorithm not initialized.");
    }
}

// A DES block through the crypto library, run by the modes written here:
// they must agree with the library's own CBC, CFB and OFB.
class LibraryDes final : public BlockCipher64 {
public:
    bool SetKey(const uint8_t* key, size_t length) override {
        if (length != 8) return false;
        DES_cblock k;
        std::memcpy(k, key, 8);
        LoadCryptoLibrary()->desSetKeyUnchecked(&k, &schedule_);
        return true;
    }
    void EncryptBlock(uint8_t* block) const override { Run(block, DES_ENCRYPT); }
    void DecryptBlock(uint8_t* block) const override { Run(block, DES_DECRYPT); }

private:
    void Run(uint8_t* block, int direction) const {
        DES_cblock in, out;
        std::memcpy(in, block, 8);
        LoadCryptoLibrary()->desEcbEncrypt(&in, &out, &schedule_, direction);
        std::memcpy(block, out, 8);
    }
    mutable DES_key_schedule schedule_;
};

TEST_F(CipherTest, OwnModesMatchTheLibrarysModes) {
    const Bytes key = FromHex("0123456789abcdef");
    const Bytes iv = FromHex("1234567890abcdef");
    Bytes data(77);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    LibraryDes des;
    ASSERT_TRUE(des.SetKey(key.data(), key.size()));
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        Create(u"DES", SHORT(mode));
        SetKey(key);
        if (mode > 1) {
            ASSERT_EQ(PutName(c, u"IV", kPut, {}, Arr(iv)), S_OK);
        }
        const Bytes expected = Encrypt(data);
        BlockModeRunner runner;
        runner.Start(&des, BlockMode(mode), true, iv.data(), true);
        Bytes out(data.size() + 16);
        size_t total = 0, written = 0;
        // Uneven pieces exercise the partial-block paths.
        for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece += 3) {
            const size_t n = std::min(piece, data.size() - at);
            runner.Update(data.data() + at, n, out.data() + total, &written);
            total += written;
        }
        ASSERT_TRUE(runner.Final(out.data() + total, &written));
        out.resize(total + written);
        EXPECT_EQ(ToHex(out), ToHex(expected));
        runner.Start(&des, BlockMode(mode), false, iv.data(), true);
        Bytes back(out.size() + 16);
        runner.Update(out.data(), out.size(), back.data(), &total);
        ASSERT_TRUE(runner.Final(back.data() + total, &written));
        back.resize(total + written);
        EXPECT_EQ(back, data);
    }
}

TEST_F(CipherTest, AesCbcOfTwentyBytesIsTwoBlocks) {
    Create(u"AES-128", 2);
    Do(c, u"GenerateKey");
    Do(c, u"GenerateIV");
    const Bytes plain = FromText("twenty bytes of data");
    const Bytes sealed = Encrypt(plain);
    EXPECT_EQ(sealed.size(), 32u);
    EXPECT_EQ(Decrypt(sealed), plain);
    // The same key and IV in a second object open it too.
    ComPtr<CipherObject> other = NewObject<CipherObject>();
    IDispatch* o = other->dispatch();
    Do(o, u"Create", {Str(u"AES-128"), I2(2)});
    ASSERT_EQ(PutName(o, u"Key", kPut, {}, Get(c, u"Key")), S_OK);
    ASSERT_EQ(PutName(o, u"IV", kPut, {}, Get(c, u"IV")), S_OK);
    EXPECT_EQ(BytesOf(Get(o, u"Decrypt", {Arr(sealed)})), plain);
}

TEST_F(CipherTest, KeysAndIvsAreChecked) {
    Create(u"AES-128", 2);
    EXPECT_EQ(FailureOf(c, u"Key", kPut, {Arr(Bytes(5))}).status, E_INVALIDARG);
    EXPECT_EQ(FailureOf(c, u"Key", kPut, {Arr(Bytes(33))}).status, E_INVALIDARG);
    // An empty key is no key, even for ciphers of variable key length.
    for (const char16_t* name : {u"AES-128", u"RC4", u"RC5", u"BLOWFISH"}) {
        Create(name, -1);
        EXPECT_EQ(FailureOf(c, u"Key", kPut, {Arr(Bytes{})}).status, E_INVALIDARG)
            << Utf16ToUtf8(name);
        EXPECT_EQ(FailureOf(c, u"GenerateKey", kMethod, {I2(0)}).status, E_INVALIDARG);
        EXPECT_EQ(FailureOf(c, u"Encrypt", kMethod, {Arr({1})}).text, "Key not initialized.");
    }
    Create(u"AES-128", 2);
    EXPECT_EQ(FailureOf(c, u"GenerateKey", kMethod, {I2(24)}).status, E_INVALIDARG);
    EXPECT_EQ(FailureOf(c, u"IV", kPut, {Arr(Bytes(8))}).status, E_INVALIDARG);
    EXPECT_EQ(Get(c, u"IV").vt, VT_EMPTY);
    EXPECT_EQ(Get(c, u"Key").vt, VT_EMPTY);  // no key chosen yet
    Do(c, u"GenerateKey", {I2(16)});
    EXPECT_EQ(BytesOf(Get(c, u"Key")).size(), 16u);
    // Variable-length ciphers take other key lengths; fixed ones do not.
    Create(u"BLOWFISH", 1);
    Do(c, u"GenerateKey", {I2(8)});
    EXPECT_EQ(Get(c, u"KeySize").iVal, 8);
    Do(c, u"GenerateKey");  // the current length again
    EXPECT_EQ(Get(c, u"KeySize").iVal, 8);
    Create(u"IDEA", 1);
    EXPECT_EQ(FailureOf(c, u"Key", kPut, {Arr(Bytes(8))}).status, E_INVALIDARG);
    // ECB and stream modes have no IV.
    for (auto [name, mode] : {std::pair{u"DES", SHORT(1)}, std::pair{u"RC4", SHORT(0)}}) {
        Create(name, mode);
        EXPECT_EQ(FailureOf(c, u"IV", kGet, {}).status, E_NOTIMPL);
        EXPECT_EQ(FailureOf(c, u"IV", kPut, {Arr(Bytes(8))}).status, E_NOTIMPL);
        EXPECT_EQ(FailureOf(c, u"GenerateIV", kMethod, {}).status, E_NOTIMPL);
    }
}

TEST_F(CipherTest, UseWithoutKeyOrBeforeCreateIsAnError) {
    for (const char16_t* member : {u"Name", u"BlockSize", u"CipherMode", u"KeySize", u"Key",
                                   u"IVSize", u"IV", u"Padding", u"GenerateIV", u"GenerateKey"}) {
        Failure f = FailureOf(c, member, kMethodOrGet, {});
        EXPECT_EQ(f.text, "Algorithm not initialized.") << Utf16ToUtf8(member);
    }
    EXPECT_EQ(FailureOf(c, u"Encrypt", kMethod, {Arr({1, 2})}).text, "Algorithm not initialized.");
    // A selected cipher without a key refuses to run rather than use zero bytes.
    Create(u"AES-128", 1);
    Failure f = FailureOf(c, u"Encrypt", kMethod, {Arr({1, 2})});
    EXPECT_EQ(f.status, DISP_E_EXCEPTION);
    EXPECT_EQ(f.text, "Key not initialized.");
    EXPECT_EQ(FailureOf(c, u"Decrypt", kMethod, {Arr(Bytes(16))}).text, "Key not initialized.");
}

TEST_F(CipherTest, BadCiphertextFails) {
    Create(u"AES-128", 2);
    SetKey(FromHex("000102030405060708090a0b0c0d0e0f"));
    const Bytes sealed = Encrypt(FromText("a message of some length"));
    // Truncated: not a whole number of blocks, or the padding block missing.
    EXPECT_EQ(
        FailureOf(c, u"Decrypt", kMethod, {Arr(Bytes(sealed.begin(), sealed.end() - 1))}).status,
        E_FAIL);
    // The wrong key spoils the padding.
    SetKey(FromHex("0f0e0d0c0b0a09080706050403020100"));
    EXPECT_EQ(FailureOf(c, u"Decrypt", kMethod, {Arr(sealed)}).status, E_FAIL);
    // Without padding the data must fill whole blocks.
    ASSERT_EQ(PutName(c, u"Padding", kPut, {}, I2(-3)), S_OK);
    EXPECT_EQ(Get(c, u"Padding").iVal, 0);
    EXPECT_EQ(FailureOf(c, u"Encrypt", kMethod, {Arr(Bytes(17))}).status, E_FAIL);
    EXPECT_EQ(Encrypt(Bytes(32)).size(), 32u);
    // The written ciphers too.
    Create(u"IDEA", 2);
    Do(c, u"GenerateKey");
    const Bytes idea = Encrypt(Bytes(20, 7));
    EXPECT_EQ(FailureOf(c, u"Decrypt", kMethod, {Arr(Bytes(idea.begin(), idea.end() - 3))}).status,
              E_FAIL);
    EXPECT_EQ(FailureOf(c, u"Encrypt", kMethod, {R8(2.5)}).status, TYPE_E_TYPEMISMATCH);
}

// Objects with IStream are read from and written at their positions.
TEST_F(CipherTest, StreamsAsSourceAndTarget) {
    Create(u"CAST5", 3);
    Do(c, u"GenerateKey");
    Do(c, u"GenerateIV");
    Bytes plain(2500);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 5);
    ComPtr<IStream> source, target;
    ASSERT_EQ(CreateMemoryStream(plain.data(), plain.size(), source.out()), S_OK);
    ASSERT_EQ(CreateMemoryStream(target.out()), S_OK);
    ASSERT_EQ(target->Write("head", 4, nullptr), S_OK);
    Variant from, to;
    from.vt = VT_UNKNOWN;
    from.punkVal = source.get();
    source->AddRef();
    to.vt = VT_UNKNOWN;
    to.punkVal = target.get();
    target->AddRef();
    Variant none;
    ASSERT_EQ(CallName(c, u"Encrypt", kMethod, {from, to}, &none), S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(MemoryStreamView(target.get(), &data, &size), S_OK);
    ASSERT_EQ(size, 4 + plain.size());  // CFB: as long as the input
    EXPECT_EQ(Bytes(data, data + 4), FromText("head"));
    EXPECT_EQ(Decrypt(Bytes(data + 4, data + size)), plain);
}

class CipherFileTest : public CipherTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarnix_cipher_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string dir_;

    Bytes ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(CipherFileTest, FilesAsSourceAndTarget) {
    Create(u"BLOWFISH", 2);
    Do(c, u"GenerateKey");
    Do(c, u"GenerateIV");
    Bytes plain(5000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i ^ (i >> 8));
    const std::string sealedPath = dir_ + "/sealed.bin";
    const std::string openedPath = dir_ + "/opened.bin";
    Variant none;
    ASSERT_EQ(CallName(c, u"Encrypt", kMethod, {Arr(plain), Str(Utf8ToUtf16(sealedPath))}, &none),
              S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
    EXPECT_EQ(ReadFile(sealedPath), Encrypt(plain));
    ASSERT_EQ(CallName(c, u"Decrypt", kMethod,
                       {Str(Utf8ToUtf16(sealedPath)), Str(Utf8ToUtf16(openedPath))}),
              S_OK);
    EXPECT_EQ(ReadFile(openedPath), plain);
    // A failed run leaves an existing target as it was.
    Do(c, u"GenerateKey");
    EXPECT_EQ(FailureOf(c, u"Decrypt", kMethod,
                        {Str(Utf8ToUtf16(sealedPath)), Str(Utf8ToUtf16(openedPath))})
                  .status,
              E_FAIL);
    EXPECT_EQ(ReadFile(openedPath), plain);
    EXPECT_EQ(std::system(("test $(ls " + dir_ + " | wc -l) -eq 2").c_str()), 0)
        << "a temporary file was left behind";
}

}  // namespace
}  // namespace tarnix
