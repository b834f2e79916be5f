#pragma once
// "Tarnix.Smtp" (ISmtp): the SMTP client session as a script object, one
// member per protocol step plus the one-call sendMail. Text parameters reach
// the session as bytes in the calling thread's code page.
//
// Beyond the basic commands: Ehlo (extended hello), StartTLS, Authenticate
// (AUTH PLAIN or LOGIN), LastReply (the text of the last reply), Timeout
// (milliseconds every wait may take, 60 seconds unless set), VerifyPeer
// (TLS peer verification, on unless turned off) and Secure (whether the
// connection runs over TLS now).

#include "automation/object_base.h"
#include "net/smtp_session.h"

namespace tarnix {

class SmtpObject final : public TableObject<SmtpObject> {
public:
    SmtpObject() = default;
    static InterfaceTable Table();

    HRESULT Close();
    HRESULT Connect(BSTR host, LONG port, LONG* result);
    HRESULT SSLConnect(BSTR host, LONG port, LONG* result);
    HRESULT Hello(BSTR domain, LONG* result);
    HRESULT MailFrom(BSTR address, LONG* result);
    HRESULT RcptTo(BSTR address, LONG* result);
    HRESULT SendData(BSTR text, LONG* result);
    HRESULT BeginData(LONG* result);
    HRESULT EndData(LONG* result);
    HRESULT WriteData(BSTR text);
    HRESULT Reset(LONG* result);
    HRESULT SendMail(BSTR from, BSTR to, BSTR text, LONG* result);
    HRESULT Ehlo(BSTR domain, LONG* result);
    HRESULT StartTLS(LONG* result);
    HRESULT Authenticate(BSTR user, BSTR password, BSTR method, LONG* result);
    HRESULT GetLastReply(BSTR* text);
    HRESULT GetTimeout(LONG* ms);
    HRESULT PutTimeout(LONG ms);
    HRESULT GetSecure(bool* on);
    HRESULT GetVerifyPeer(bool* on);
    HRESULT PutVerifyPeer(bool on);

    SmtpSession& session() { return session_; }

private:
    ~SmtpObject() override = default;
    // The script error for a refused argument (a line break in a command).
    static HRESULT Refused(HRESULT hr);

    SmtpSession session_;
};

// Registers "Tarnix.Smtp" (once per process).
void RegisterSmtpClass();

}  // namespace tarnix
