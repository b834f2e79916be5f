// "Tarnix.RSA": keys in PKCS #1 DER checked against the openssl command,
// sign/verify and encrypt/decrypt round trips with each padding, padding 2
// opened by the openssl command, and the errors.

#include "library/rsa.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "crypto_test_util.h"

namespace tarnix {
namespace {

using namespace crypto_test;

// One generated key for the whole suite: generation is slow.
class RsaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ComPtr<RsaObject> source = NewObject<RsaObject>();
        Do(source->dispatch(), u"GenerateKey", {I4(1024)});
        privateDer_ = new Bytes(BytesOf(Get(source->dispatch(), u"PrivateKey")));
        publicDer_ = new Bytes(BytesOf(Get(source->dispatch(), u"PublicKey")));
    }
    static void TearDownTestSuite() {
        delete privateDer_;
        delete publicDer_;
    }

    void SetUp() override {
        ASSERT_EQ(PutName(priv, u"PrivateKey", kPut, {}, Arr(*privateDer_)), S_OK);
        ASSERT_EQ(PutName(pub, u"PublicKey", kPut, {}, Arr(*publicDer_)), S_OK);
    }

    static inline Bytes* privateDer_ = nullptr;
    static inline Bytes* publicDer_ = nullptr;
    ComPtr<RsaObject> privateObject = NewObject<RsaObject>();
    ComPtr<RsaObject> publicObject = NewObject<RsaObject>();
    IDispatch* priv = privateObject->dispatch();
    IDispatch* pub = publicObject->dispatch();

    static void SetPadding(IDispatch* o, SHORT padding) {
        ASSERT_EQ(PutName(o, u"Padding", kPut, {}, I2(padding)), S_OK);
    }
};

TEST_F(RsaTest, KeyProperties) {
    EXPECT_EQ(Get(priv, u"KeySize").iVal, 1024);
    EXPECT_EQ(Get(pub, u"KeySize").iVal, 1024);
    EXPECT_EQ(Get(priv, u"IsPrivateKey").boolVal, VARIANT_TRUE);
    EXPECT_EQ(Get(pub, u"IsPrivateKey").boolVal, VARIANT_FALSE);
    EXPECT_EQ(BytesOf(Get(priv, u"Key")), *privateDer_);
    EXPECT_EQ(BytesOf(Get(pub, u"Key")), *publicDer_);
    EXPECT_EQ(BytesOf(Get(priv, u"PublicKey")), *publicDer_);
    EXPECT_EQ(Get(priv, u"Padding").iVal, 1);
}

// Encrypt with the private key is a raw signature; the public key opens it.
TEST_F(RsaTest, SignAndVerifyWithEachPadding) {
    for (SHORT padding : {kRsaPkcs1Padding, kRsaNoPadding}) {
        SCOPED_TRACE(padding);
        SetPadding(priv, padding);
        SetPadding(pub, padding);
        Bytes data = padding == kRsaNoPadding ? Bytes(128, 0x5A) : FromText("digest to sign");
        if (padding == kRsaNoPadding) data[0] = 0;  // below the modulus
        const Bytes signature = BytesOf(Get(priv, u"Encrypt", {Arr(data)}));
        EXPECT_EQ(signature.size(), 128u);
        EXPECT_EQ(BytesOf(Get(pub, u"Decrypt", {Arr(signature)})), data);
    }
}

TEST_F(RsaTest, EncryptAndDecryptWithEachPadding) {
    for (SHORT padding : {kRsaPkcs1Padding, kRsaSslv23Padding, kRsaNoPadding, kRsaOaepPadding}) {
        SCOPED_TRACE(padding);
        SetPadding(priv, padding);
        SetPadding(pub, padding);
        Bytes data = padding == kRsaNoPadding ? Bytes(128, 0x33) : FromText("session key bytes");
        if (padding == kRsaNoPadding) data[0] = 0;
        const Bytes sealed = BytesOf(Get(pub, u"Encrypt", {Arr(data)}));
        EXPECT_EQ(sealed.size(), 128u);
        EXPECT_EQ(BytesOf(Get(priv, u"Decrypt", {Arr(sealed)})), data);
        // Padded encryption is randomised.
        if (padding != kRsaNoPadding) {
            EXPECT_NE(BytesOf(Get(pub, u"Encrypt", {Arr(data)})), sealed);
        }
    }
}

// Padding 2 is PKCS #1 v1.5 type 2 whose last eight padding bytes are 3.
TEST_F(RsaTest, Padding2IsType2WithTheMarker) {
    SetPadding(pub, kRsaSslv23Padding);
    SetPadding(priv, kRsaNoPadding);
    const Bytes data = FromText("abc");
    const Bytes block = BytesOf(Get(priv, u"Decrypt", {Get(pub, u"Encrypt", {Arr(data)})}));
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 2);
    const size_t separator = 128 - 3 - 1;
    EXPECT_EQ(block[separator], 0);
    for (size_t i = 2; i < separator - 8; ++i) EXPECT_NE(block[i], 0) << i;
    EXPECT_EQ(Bytes(block.begin() + separator - 8, block.begin() + separator), Bytes(8, 3));
    EXPECT_EQ(Bytes(block.begin() + separator + 1, block.end()), data);
}

TEST_F(RsaTest, BadInputGivesClearErrors) {
    // Too long for PKCS #1 v1.5 (at most 117 bytes with a 1024-bit key).
    EXPECT_EQ(FailureOf(pub, u"Encrypt", kMethod, {Arr(Bytes(118, 1))}).status, E_INVALIDARG);
    EXPECT_EQ(FailureOf(pub, u"Encrypt", kMethod, {Arr(Bytes(200, 1))}).status, E_INVALIDARG);
    SetPadding(pub, kRsaSslv23Padding);
    EXPECT_EQ(FailureOf(pub, u"Encrypt", kMethod, {Arr(Bytes(118, 1))}).status, E_INVALIDARG);
    SetPadding(pub, kRsaPkcs1Padding);
    const Bytes sealed = BytesOf(Get(pub, u"Encrypt", {Arr(FromText("secret"))}));
    // Truncated and altered ciphertexts.
    EXPECT_EQ(
        FailureOf(priv, u"Decrypt", kMethod, {Arr(Bytes(sealed.begin(), sealed.end() - 1))}).status,
        E_INVALIDARG);
    Bytes altered = sealed;
    altered[60] ^= 1;
    for (SHORT padding : {kRsaPkcs1Padding, kRsaSslv23Padding, kRsaOaepPadding}) {
        SetPadding(priv, padding);
        EXPECT_EQ(FailureOf(priv, u"Decrypt", kMethod, {Arr(altered)}).status, E_INVALIDARG)
            << padding;
    }
    // Paddings the operation does not have, and unknown numbers.
    SetPadding(priv, kRsaOaepPadding);
    EXPECT_EQ(FailureOf(priv, u"Encrypt", kMethod, {Arr(FromText("x"))}).status, E_INVALIDARG);
    SetPadding(priv, 9);
    EXPECT_EQ(FailureOf(priv, u"Encrypt", kMethod, {Arr(FromText("x"))}).status, E_INVALIDARG);
    // A public key has no private part.
    EXPECT_EQ(FailureOf(pub, u"PrivateKey", kGet, {}).status, E_NOTIMPL);
}

TEST_F(RsaTest, UndecodableKeysLeaveNoKey) {
    Bytes trailing = *privateDer_;
    trailing.push_back(0);
    const Bytes cases[] = {Bytes{}, FromHex("3003020101"),
                           Bytes(privateDer_->begin(), privateDer_->end() - 1), trailing};
    for (const Bytes& der : cases) {
        EXPECT_EQ(PutName(priv, u"PrivateKey", kPut, {}, Arr(der)), E_INVALIDARG);
        EXPECT_EQ(FailureOf(priv, u"KeySize", kGet, {}).status, E_NOTIMPL);
        ASSERT_EQ(PutName(priv, u"PrivateKey", kPut, {}, Arr(*privateDer_)), S_OK);
    }
    // A private key is no public key structure.
    EXPECT_EQ(PutName(pub, u"PublicKey", kPut, {}, Arr(*privateDer_)), E_INVALIDARG);
}

TEST(RsaWithoutKey, MembersNeedingAKeyAreNotImplemented) {
    ComPtr<RsaObject> rsa = NewObject<RsaObject>();
    IDispatch* r = rsa->dispatch();
    for (const char16_t* member :
         {u"IsPrivateKey", u"Key", u"KeySize", u"PrivateKey", u"PublicKey"})
        EXPECT_EQ(FailureOf(r, member, kGet, {}).status, E_NOTIMPL) << Utf16ToUtf8(member);
    EXPECT_EQ(FailureOf(r, u"Encrypt", kMethod, {Arr({1})}).status, E_NOTIMPL);
    EXPECT_EQ(FailureOf(r, u"Decrypt", kMethod, {Arr({1})}).status, E_NOTIMPL);
    EXPECT_EQ(Get(r, u"Padding").iVal, 1);
}

// Without a usable size, a new key has 2048 bits.
TEST(RsaWithoutKey, DefaultKeySizeIs2048) {
    ComPtr<RsaObject> rsa = NewObject<RsaObject>();
    IDispatch* r = rsa->dispatch();
    Do(r, u"GenerateKey", {Str(u"not a number")});
    EXPECT_EQ(Get(r, u"KeySize").iVal, 2048);
    EXPECT_EQ(FailureOf(r, u"GenerateKey", kMethod, {I4(100000)}).status, E_INVALIDARG);
    EXPECT_EQ(FailureOf(r, u"KeySize", kGet, {}).status, E_NOTIMPL);
}

// --- against the openssl command ------------------------------------------------

class RsaCommandTest : public RsaTest {
protected:
    void SetUp() override {
        RsaTest::SetUp();
        if (std::system("openssl version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "the openssl command is not installed";
        char pattern[] = "/tmp/tarnix_rsa_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Write("private.der", *privateDer_);
        Write("public.der", *publicDer_);
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }

    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes Read(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Runs an openssl command in the folder; its standard output.
    std::string Openssl(const std::string& arguments, int* status = nullptr) {
        const std::string command = "cd " + dir_ + " && openssl " + arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[512];
        while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
        const int rc = pipe ? pclose(pipe) : -1;
        if (status) *status = rc;
        return out;
    }

    std::string dir_;
};

TEST_F(RsaCommandTest, KeysAreValidPkcs1Der) {
    EXPECT_NE(Openssl("rsa -inform DER -in private.der -check -noout").find("RSA key ok"),
              std::string::npos);
    const std::string fromPrivate = Openssl("rsa -inform DER -in private.der -noout -modulus");
    const std::string fromPublic =
        Openssl("rsa -RSAPublicKey_in -inform DER -in public.der -noout -modulus");
    EXPECT_EQ(fromPrivate.rfind("Modulus=", 0), 0u) << fromPrivate;
    EXPECT_EQ(fromPrivate, fromPublic);
}

TEST_F(RsaCommandTest, TheCommandOpensWhatTheObjectSealed) {
    const Bytes data = FromText("opened elsewhere");
    const std::pair<SHORT, const char*> modes[] = {
        {kRsaPkcs1Padding, "pkcs1"}, {kRsaSslv23Padding, "pkcs1"}, {kRsaOaepPadding, "oaep"}};
    for (auto [padding, mode] : modes) {
        SCOPED_TRACE(padding);
        SetPadding(pub, padding);
        Write("sealed.bin", BytesOf(Get(pub, u"Encrypt", {Arr(data)})));
        int status = 0;
        const std::string out =
            Openssl(std::string("pkeyutl -decrypt -keyform DER -inkey private.der -in sealed.bin "
                                "-out opened.bin -pkeyopt rsa_padding_mode:") +
                        mode,
                    &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(Read("opened.bin"), data);
    }
}

TEST_F(RsaCommandTest, TheObjectVerifiesTheCommandsSignature) {
    const Bytes data = FromText("signed elsewhere");
    Write("data.bin", data);
    int status = 0;
    const std::string out = Openssl(
        "pkeyutl -sign -keyform DER -inkey private.der -in data.bin -out signature.bin", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(BytesOf(Get(pub, u"Decrypt", {Arr(Read("signature.bin"))})), data);
    // And the command verifies the object's signature.
    Write("mine.bin", BytesOf(Get(priv, u"Encrypt", {Arr(data)})));
    const std::string verified = Openssl(
        "pkeyutl -verifyrecover -pubin -keyform DER -inkey public.der -in mine.bin "
        "-out recovered.bin",
        &status);
    EXPECT_EQ(status, 0) << verified;
    EXPECT_EQ(Read("recovered.bin"), data);
}

}  // namespace
}  // namespace tarnix
