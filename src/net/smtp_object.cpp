// "Tarnix.Smtp": the script face of the SMTP session.
#include "net/smtp_object.h"

#include <mutex>

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "automation/library_ids.h"
#include "library/class_registration.h"

namespace tarnix {

// Dispatch ids 1 to 19 fix each member's place in ISmtp. Timeout and VerifyPeer have a get and a
// put under one id each. Default(25) and Default(465) fill in the port when a script leaves it
// out. Default(u"") makes the AUTH method optional, and an empty method lets the session choose
// between PLAIN and LOGIN.
InterfaceTable SmtpObject::Table() {
    using C = SmtpObject;
    return {u"ISmtp",
            iid::ISmtp,
            {
                Method(u"Close", 1, &C::Close),
                Method(u"Connect", 2, &C::Connect, Default(25)),
                Method(u"SSLConnect", 3, &C::SSLConnect, Default(465)),
                Method(u"Hello", 4, &C::Hello),
                Method(u"mailFrom", 5, &C::MailFrom),
                Method(u"rcptTo", 6, &C::RcptTo),
                Method(u"sendData", 7, &C::SendData),
                Method(u"BeginData", 8, &C::BeginData),
                Method(u"EndData", 9, &C::EndData),
                Method(u"WriteData", 10, &C::WriteData),
                Method(u"Reset", 11, &C::Reset),
                Method(u"sendMail", 12, &C::SendMail),
                Method(u"Ehlo", 13, &C::Ehlo),
                Method(u"StartTLS", 14, &C::StartTLS),
                Method(u"Authenticate", 15, &C::Authenticate, Default(u"")),
                PropGet(u"LastReply", 16, &C::GetLastReply),
                PropGet(u"Timeout", 17, &C::GetTimeout),
                PropPut(u"Timeout", 17, &C::PutTimeout),
                PropGet(u"VerifyPeer", 18, &C::GetVerifyPeer),
                PropPut(u"VerifyPeer", 18, &C::PutVerifyPeer),
                PropGet(u"Secure", 19, &C::GetSecure),
            }};
}

// Only E_INVALIDARG becomes a script error with a message. That is the session's answer for CR, LF
// or NUL in command text, or for an unknown AUTH method. S_OK and every other status pass through
// unchanged, so protocol outcomes stay in the LONG result and raise nothing.
HRESULT SmtpObject::Refused(HRESULT hr) {
    if (hr == E_INVALIDARG)
        return RaiseScriptError(u"Line break in an SMTP command or an unknown AUTH method");
    return hr;
}

HRESULT SmtpObject::Close() {
    session_.Close();
    return S_OK;
}

// The session reports 0, a reply code or -1 as a LONG, so this call itself always succeeds. A
// script must test the returned value rather than wait for an error.
HRESULT SmtpObject::Connect(BSTR host, LONG port, LONG* result) {
    *result = session_.Connect(BstrToAcp(host), port);
    return S_OK;
}

// Same contract as Connect: port 465 by default, and the TLS handshake comes before the greeting
// is read.
HRESULT SmtpObject::SSLConnect(BSTR host, LONG port, LONG* result) {
    *result = session_.ConnectTls(BstrToAcp(host), port);
    return S_OK;
}

HRESULT SmtpObject::Hello(BSTR domain, LONG* result) {
    return Refused(session_.Hello(BstrToAcp(domain), result));
}

HRESULT SmtpObject::Ehlo(BSTR domain, LONG* result) {
    return Refused(session_.Ehlo(BstrToAcp(domain), result));
}

HRESULT SmtpObject::MailFrom(BSTR address, LONG* result) {
    return Refused(session_.MailFrom(BstrToAcp(address), result));
}

HRESULT SmtpObject::RcptTo(BSTR address, LONG* result) {
    return Refused(session_.RcptTo(BstrToAcp(address), result));
}

HRESULT SmtpObject::SendData(BSTR text, LONG* result) {
    *result = session_.SendData(BstrToAcp(text));
    return S_OK;
}

HRESULT SmtpObject::BeginData(LONG* result) {
    *result = session_.BeginData();
    return S_OK;
}

HRESULT SmtpObject::EndData(LONG* result) {
    *result = session_.EndData();
    return S_OK;
}

// Nothing is returned here. A failed write drops the session, and the next EndData then gives -1.
HRESULT SmtpObject::WriteData(BSTR text) {
    session_.WriteData(BstrToAcp(text));
    return S_OK;
}

HRESULT SmtpObject::Reset(LONG* result) {
    *result = session_.Reset();
    return S_OK;
}

// A line break in either address reaches the script as an error before anything is sent.
HRESULT SmtpObject::SendMail(BSTR from, BSTR to, BSTR text, LONG* result) {
    return Refused(session_.SendMail(BstrToAcp(from), BstrToAcp(to), BstrToAcp(text), result));
}

HRESULT SmtpObject::StartTLS(LONG* result) {
    *result = session_.StartTls();
    return S_OK;
}

// The password is converted into a named local string so it can be overwritten with NUL bytes
// before its memory is released. The session's status is held in hr so that the wipe happens
// before Refused runs, whatever the outcome.
HRESULT SmtpObject::Authenticate(BSTR user, BSTR password, BSTR method, LONG* result) {
    std::string secret = BstrToAcp(password);
    const HRESULT hr = session_.Authenticate(BstrToAcp(user), secret, BstrToAcp(method), result);
    std::fill(secret.begin(), secret.end(), '\0');
    return Refused(hr);
}

HRESULT SmtpObject::GetLastReply(BSTR* text) {
    return AcpTextResult(session_.lastReply(), text);
}

HRESULT SmtpObject::GetTimeout(LONG* ms) {
    *ms = session_.timeout();
    return S_OK;
}

HRESULT SmtpObject::PutTimeout(LONG ms) {
    session_.SetTimeout(ms);
    return S_OK;
}

HRESULT SmtpObject::GetSecure(bool* on) {
    *on = session_.IsSecure();
    return S_OK;
}

HRESULT SmtpObject::GetVerifyPeer(bool* on) {
    *on = session_.verifyPeer();
    return S_OK;
}

HRESULT SmtpObject::PutVerifyPeer(bool on) {
    session_.SetVerifyPeer(on);
    return S_OK;
}

// std::call_once makes repeated or concurrent calls register the class only once per process.
void RegisterSmtpClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        const LibraryClass classes[] = {
            {u"Tarnix.Smtp", clsid::Smtp, &CreateObjectInstance<SmtpObject>},
        };
        RegisterLibraryClasses(classes);
    });
}

}  // namespace tarnix
