// CDO.Message and CDO.Configuration: the classic errors of Send before and
// at the connection, the composed message, fields and body part charsets.

#include "classic/cdo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "automation/variant.h"

namespace tarnix {
namespace {

const std::u16string kConfig = u"http://schemas.microsoft.com/cdo/configuration/";

Bstr Text(const char* utf8) {
    return Bstr::FromUtf8(utf8);
}

void SetField(CdoMessage* m, std::u16string_view name, const VARIANT& value) {
    ComPtr<IDispatch> configuration;
    ASSERT_EQ(m->GetConfiguration(configuration.out()), S_OK);
    auto* native = static_cast<CdoConfiguration*>(static_cast<ObjectBase*>(configuration.get()));
    Variant key;
    key.vt = VT_BSTR;
    key.bstrVal = SysAllocString(std::u16string(name));
    ASSERT_EQ(native->PutFields(key, value), S_OK);
}

Variant Long(LONG v) {
    Variant out;
    out.vt = VT_I4;
    out.lVal = v;
    return out;
}

Variant String(const char* utf8) {
    Variant out;
    out.vt = VT_BSTR;
    out.bstrVal = BstrFromUtf8(utf8);
    return out;
}

// A loopback port with nobody listening.
LONG ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

struct SendResult {
    HRESULT hr;
    HRESULT number;
    std::string description;
};

SendResult Send(CdoMessage* m) {
    EXCEPINFO excep{};
    SendResult r{};
    {
        ExceptionRecordScope scope(&excep);
        r.hr = m->Send();
    }
    r.number = excep.scode;
    if (excep.bstrDescription) r.description = BstrToUtf8(excep.bstrDescription);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    return r;
}

TEST(CdoMessage, SendErrorTable) {
    struct Case {
        const char* name;
        std::function<void(CdoMessage*)> change;
        HRESULT number;
        const char* text;
    };
    const LONG closed = ClosedPort();
    const Case cases[] = {
        {"no recipient", [](CdoMessage* m) { m->PutTo(Text("").get()); }, HRESULT(0x8004020C),
         "At least one recipient"},
        {"no sender", [](CdoMessage* m) { m->PutFrom(Text("").get()); }, HRESULT(0x8004020D),
         "From or Sender"},
        {"pickup folder", [](CdoMessage* m) { SetField(m, kConfig + u"sendusing", Long(1)); },
         HRESULT(0x80040220), "\"SendUsing\""},
        {"no server", [](CdoMessage* m) { SetField(m, kConfig + u"smtpserver", String("")); },
         HRESULT(0x8004020A), "SMTP server name is required"},
        {"nobody listening",
         [closed](CdoMessage* m) { SetField(m, kConfig + u"SMTPServerPort", Long(closed)); },
         HRESULT(0x80040213), "failed to connect"},
        {"line break in the subject",
         [](CdoMessage* m) { m->PutSubject(Text("hi\r\nBcc: e@evil.test").get()); }, E_INVALIDARG,
         "line break"},
        {"bad address", [](CdoMessage* m) { m->PutCc(Text("x <a@b.test").get()); }, E_INVALIDARG,
         "is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<CdoMessage> m = NewObject<CdoMessage>();
        m->PutFrom(Text("a@x.test").get());
        m->PutTo(Text("b@x.test").get());
        SetField(m.get(), kConfig + u"smtpserver", String("127.0.0.1"));
        SetField(m.get(), kConfig + u"smtpserverport", Long(closed));
        c.change(m.get());
        const SendResult r = Send(m.get());
        EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(r.number, c.number);
        EXPECT_NE(r.description.find(c.text), std::string::npos) << r.description;
    }
}

TEST(CdoMessage, ComposedMessage) {
    ComPtr<CdoMessage> m = NewObject<CdoMessage>();
    m->PutFrom(Text("\"Doe, Jane\" <jane@x.test>").get());
    m->PutTo(Text("b@x.test; c@x.test").get());
    m->PutBcc(Text("hidden@x.test").get());
    m->PutSubject(Text("Über").get());
    m->PutTextBody(Text("Grüße").get());
    Variant key = String("urn:schemas:mailheader:X-Priority");
    ASSERT_EQ(m->PutFields(key, Long(1)), S_OK);
    Variant own = String("urn:schemas:mailheader:bcc");
    ASSERT_EQ(m->PutFields(own, String("sneaky@x.test")), S_OK);
    ComPtr<IDispatch> part;
    ASSERT_EQ(m->GetTextBodyPart(part.out()), S_OK);
    Bstr charset;
    // Through the part's own member table, as scripts reach it.
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Charset")};
    ASSERT_EQ(part->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    Variant latin = String("iso-8859-1");
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&latin, &named, 1, 1};
    ASSERT_EQ(
        part->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
        S_OK);

    std::string text;
    ASSERT_EQ(m->Compose(&text), S_OK);
    const std::string headers = text.substr(0, text.find("\r\n\r\n"));
    EXPECT_EQ(headers.find("hidden"), std::string::npos);
    EXPECT_EQ(headers.find("sneaky"), std::string::npos);
    EXPECT_NE(headers.find("From: \"Doe, Jane\" <jane@x.test>"), std::string::npos);
    EXPECT_NE(headers.find("To: b@x.test,\r\n c@x.test"), std::string::npos);
    EXPECT_NE(headers.find("X-Priority: 1"), std::string::npos);
    EXPECT_NE(headers.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(text.find("charset=\"iso-8859-1\""), std::string::npos);
    EXPECT_NE(text.find("Gr=FC=DFe"), std::string::npos);
}

TEST(CdoConfiguration, FieldsByNameWithoutRegardToCase) {
    ComPtr<CdoConfiguration> c = NewObject<CdoConfiguration>();
    Variant lower = String("http://schemas.microsoft.com/cdo/configuration/smtpserver");
    Variant upper = String("http://schemas.microsoft.com/cdo/configuration/SMTPServer");
    ASSERT_EQ(c->PutFields(lower, String("one")), S_OK);
    ASSERT_EQ(c->PutFields(upper, String("two")), S_OK);
    CdoFields& fields = c->fields();
    LONG count = 0;
    fields.GetCount(&count);
    EXPECT_EQ(count, 1);
    ComPtr<IDispatch> field;
    ASSERT_EQ(c->GetFields(lower, field.out()), S_OK);
    Variant value;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(field->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value,
                            nullptr, nullptr),
              S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(BstrToUtf8(value.bstrVal), "two");
    ASSERT_EQ(fields.Delete(lower), S_OK);
    fields.GetCount(&count);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace tarnix
