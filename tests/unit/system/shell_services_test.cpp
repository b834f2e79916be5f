// The Shell members that reach outside the script: server registration
// through shared libraries, the TLS key pair, the main thread's queue, and
// the members that have nothing to act on here (Service, SendMessage,
// AppActivate).

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "automation/error_channel.h"
#include "platform/codepage.h"
#include "platform/main_executor.h"
#include "platform/report.h"
#include "support/dispatch_call.h"
#include "system/shell_execute.h"
#include "library/tls_identity.h"
#include "unit/platform/temp_dir.h"
#include "unit/system/shell_fixture.h"

namespace tarnix {
namespace {

using namespace testing_support;
using testing::ReadWholeFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::Vbs;

// --- RegisterServer / UnregisterServer ----------------------------------------------

class ShellRegistrationTest : public testing::ShellScriptTest {
protected:
    void SetUp() override {
        ShellScriptTest::SetUp();
        const std::string compiler = FindOnPath("cc");
        if (compiler.empty()) GTEST_SKIP() << "no C compiler to build the server modules";
        const std::string source =
            std::string(TARNIX_TEST_DATA_DIR) + "/shell/registration_module.c";
        ASSERT_EQ(WaitForProgram(SpawnProgram({compiler, "-shared", "-fPIC", "-o", full_, source})),
                  0);
        ASSERT_EQ(WaitForProgram(SpawnProgram({compiler, "-shared", "-fPIC", "-DREGISTER_ONLY",
                                               "-o", registerOnly_, source})),
                  0);
    }

    TempDir dir_;
    std::string full_ = dir_.File("Server.so");
    std::string registerOnly_ = dir_.File("register-only.so");
    std::string log_ = dir_.File("calls.log");
    ScopedEnv logSetting_{"TARNIX_REGISTRATION_LOG", log_};
};

TEST_F(ShellRegistrationTest, TheExportedFunctionsAreCalled) {
    // The module's own failure status is not the script's concern.
    EXPECT_EQ(Output(u"VBScript", "Shell.RegisterServer " + Vbs(full_) + "\n"), "");
    EXPECT_EQ(Output(u"JScript", "Shell.UnregisterServer(" + Vbs(full_) + ");\n"), "");
    // '\' reads as '/', and the name's case need not match the file's.
    std::string spelled = dir_.File("server.SO");
    for (char& c : spelled)
        if (c == '/') c = '\\';
    EXPECT_EQ(Output(u"VBScript", "Shell.RegisterServer " + Vbs(spelled) + "\n"), "");
    EXPECT_EQ(ReadWholeFile(log_), "register\nunregister\nregister\n");
}

TEST_F(ShellRegistrationTest, LoadAndLookupFailuresAreScriptErrors) {
    struct Case {
        const char16_t* member;
        std::string path;
        HRESULT scode;
        const char* description;
    } cases[] = {
        {u"RegisterServer", dir_.File("missing.so"), HRESULT(0x8007007E),
         "The specified module could not be found."},
        // Not a shared library at all.
        {u"RegisterServer", std::string(TARNIX_TEST_DATA_DIR) + "/shell/registration_module.c",
         HRESULT(0x8007007E), "The specified module could not be found."},
        {u"UnregisterServer", registerOnly_, HRESULT(0x8007007F),
         "The specified procedure could not be found."},
    };
    IDispatch* d = shell_->dispatch();
    for (const Case& c : cases) {
        ExcepRecord excep;
        EXPECT_EQ(Call(d, IdOf(d, c.member), DISPATCH_METHOD, {Str(Utf8ToUtf16(c.path))}, nullptr,
                       &excep),
                  DISP_E_EXCEPTION)
            << c.path;
        EXPECT_EQ(excep.scode, c.scode) << c.path;
        EXPECT_EQ(Utf16ToUtf8(excep.description()), c.description) << c.path;
    }
    EXPECT_EQ(ReadWholeFile(log_), "");
    EXPECT_EQ(Output(u"VBScript", "On Error Resume Next\nShell.UnregisterServer " +
                                      Vbs(registerOnly_) + "\nOut.Echo Hex(Err.Number)\n"),
              "8007007F\n");
}

// --- LoadPrivateKey -----------------------------------------------------------------

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* x) const { X509_free(x); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// A self-signed certificate for a fresh key.
CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName) {
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    EXPECT_GT(X509_sign(cert.get(), key, EVP_sha256()), 0);
    return cert;
}

class ShellPrivateKeyTest : public testing::ShellScriptTest {
protected:
    void SetUp() override {
        ShellScriptTest::SetUp();
        ClearTlsIdentity();
        for (int i = 0; i < 2; ++i) {
            keys_[i].reset(EVP_EC_gen("P-256"));
            ASSERT_TRUE(keys_[i]);
            certs_[i] = MakeCertificate(keys_[i].get(), i == 0 ? "first" : "second");
            WritePem(KeyFile(i), [&](FILE* f) {
                return PEM_write_PrivateKey(f, keys_[i].get(), nullptr, nullptr, 0, nullptr,
                                            nullptr);
            });
            WritePem(CertFile(i), [&](FILE* f) { return PEM_write_X509(f, certs_[i].get()); });
        }
    }
    void TearDown() override {
        ClearTlsIdentity();
        ShellScriptTest::TearDown();
    }

    template <class Writer>
    static void WritePem(const std::string& path, Writer write) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(write(f), 1);
        fclose(f);
    }
    std::string KeyFile(int i) const { return dir_.File("key" + std::to_string(i) + ".pem"); }
    std::string CertFile(int i) const { return dir_.File("cert" + std::to_string(i) + ".pem"); }
    bool InUseIs(int i) const {
        TlsIdentity id = CurrentTlsIdentity();
        return id.certificate && id.privateKey &&
               X509_cmp(id.certificate.get(), certs_[i].get()) == 0 &&
               EVP_PKEY_eq(id.privateKey.get(), keys_[i].get()) == 1;
    }

    TempDir dir_;
    KeyPtr keys_[2];
    CertPtr certs_[2];
};

TEST_F(ShellPrivateKeyTest, AMatchingPairBecomesThePairInUse) {
    EXPECT_FALSE(CurrentTlsIdentity().certificate);
    EXPECT_EQ(Output(u"VBScript", "Out.Echo Shell.LoadPrivateKey(" + Vbs(KeyFile(0)) + ", " +
                                      Vbs(CertFile(0)) + ")\n"),
              "0\n");
    EXPECT_TRUE(InUseIs(0));
    EXPECT_EQ(Output(u"JScript", "Out.Echo(Shell.LoadPrivateKey(" + Vbs(KeyFile(1)) + ", " +
                                     Vbs(CertFile(1)) + "));\n"),
              "0\n");
    EXPECT_TRUE(InUseIs(1));
}

TEST_F(ShellPrivateKeyTest, AnythingElseIsMinusOneAndKeepsThePairInUse) {
    ASSERT_EQ(LoadTlsIdentity(KeyFile(0), CertFile(0)), 0);
    std::ofstream(dir_.File("garbage.pem")) << "-----BEGIN CERTIFICATE-----\nnot base64\n";
    struct Case {
        const char* name;
        std::string key, cert;
    } cases[] = {
        {"key of another certificate", KeyFile(1), CertFile(0)},
        {"swapped files", CertFile(0), KeyFile(0)},
        {"missing key", dir_.File("none.pem"), CertFile(0)},
        {"missing certificate", KeyFile(0), dir_.File("none.pem")},
        {"damaged certificate", KeyFile(0), dir_.File("garbage.pem")},
    };
    IDispatch* d = shell_->dispatch();
    for (const Case& c : cases) {
        Variant result;
        EXPECT_EQ(Call(d, IdOf(d, u"LoadPrivateKey"), DISPATCH_METHOD,
                       {Str(Utf8ToUtf16(c.key)), Str(Utf8ToUtf16(c.cert))}, &result),
                  S_OK);
        EXPECT_EQ(result.lVal, -1) << c.name;
        EXPECT_TRUE(InUseIs(0)) << c.name;
    }
}

// --- members with nothing to act on -------------------------------------------------

using ShellMembersTest = testing::ShellScriptTest;

TEST_F(ShellMembersTest, AppActivateFindsNoWindow) {
    IDispatch* d = shell_->dispatch();
    ExcepRecord excep;
    EXPECT_EQ(Call(d, IdOf(d, u"AppActivate"), DISPATCH_METHOD, {Str(u"Report - Editor")}, nullptr,
                   &excep),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.wCode, kScriptErrorCode);
    EXPECT_EQ(Utf16ToUtf8(excep.description()), "Application not found : Report - Editor");
    EXPECT_EQ(Output(u"JScript",
                     "try { Shell.AppActivate('Mail'); } catch (e) { Out.Echo(e.description); }\n"),
              "Application not found : Mail\n");
}

struct LoggedEvents {
    std::vector<std::string> texts;
    static void Sink(EventKind kind, std::string_view, std::string_view text, void* context) {
        static_cast<LoggedEvents*>(context)->texts.push_back(std::to_string(int(kind)) + " " +
                                                             std::string(text));
    }
};

TEST_F(ShellMembersTest, ServiceIsNothingAndTheLogSaysWhy) {
    LoggedEvents events;
    SetEventLogSink(&LoggedEvents::Sink, &events);
    const std::string output = Output(u"VBScript",
                                      "Out.Echo Shell.Service Is Nothing\n"
                                      "Set s = Shell.Service\nOut.Echo s Is Nothing\n");
    SetEventLogSink(nullptr, nullptr);
    EXPECT_EQ(output, "True\nTrue\n");
    ASSERT_EQ(events.texts.size(), 1u);
    EXPECT_EQ(events.texts[0], "2 Shell.Service: this process has no service object");
}

TEST_F(ShellMembersTest, SendMessageHasNoMessengerAndSucceeds) {
    EXPECT_EQ(Output(u"VBScript", "Shell.SendMessage \"someone\", \"hello\"\nOut.Echo \"on\"\n"),
              "on\n");
}

// --- DoEvents -----------------------------------------------------------------------

using ShellDoEventsDeathTest = testing::ShellScriptTest;

// Binding the main thread changes the process for good, so the test runs in
// a child process whose exit status tells what ran.
TEST_F(ShellDoEventsDeathTest, RunsTheQueuedCallsOnlyOnTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MainThreadExecutor& executor = MainThreadExecutor::Instance();
            executor.BindCurrentThread();
            static int ran = 0;
            executor.Post([](void*) { ++ran; }, nullptr);
            std::thread([this] { Output(u"VBScript", "Shell.DoEvents\n"); }).join();
            const int onOtherThread = ran;
            Output(u"JScript", "Shell.DoEvents();\n");
            _exit(onOtherThread * 10 + ran);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace tarnix
