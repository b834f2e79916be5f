#pragma once
// "CDO.Message" and "CDO.Configuration": the classic mail objects as a face
// over the MIME builder (net/mime_message.h) and the SMTP session
// (net/smtp_session.h).
//
// A configuration is a Fields collection of named values; Send reads the
// ".../cdo/configuration/" names sendusing (2, the default: through the
// network; 1, the pickup folder, is refused with error 0x80040220), smtpserver,
// smtpserverport (25), smtpusessl (implicit TLS on port 465, STARTTLS on any
// other port), smtpauthenticate (0 none, 1 basic: AUTH PLAIN or LOGIN with
// sendusername and sendpassword), smtpconnectiontimeout (seconds, 30).
// Field names match without regard to case.
//
// Send builds the message (From, To, Cc, ReplyTo, Sender, Subject, the text
// and HTML bodies with their charsets, the message's "urn:schemas:mailheader:"
// fields as further headers, attachments) and hands it to every address of
// To, Cc and Bcc; Bcc never appears in the headers.

#include <string>
#include <vector>

#include "automation/object_base.h"
#include "automation/variant.h"
#include "net/mime_message.h"

namespace tarnix {

// A named collection of values (the Fields of both objects).
class CdoFields final : public TableObject<CdoFields> {
public:
    CdoFields() = default;
    static InterfaceTable Table();

    HRESULT GetItem(const VARIANT& name, IDispatch** field);
    HRESULT PutItem(const VARIANT& name, const VARIANT& value);
    HRESULT GetCount(LONG* count);
    HRESULT Update() { return S_OK; }  // values apply as they are set
    HRESULT Resync() { return S_OK; }
    HRESULT Delete(const VARIANT& name);

    // C++ access.
    const VARIANT* Find(std::u16string_view name) const;
    HRESULT Set(std::u16string_view name, const VARIANT& value);
    std::u16string NameAt(size_t i) const { return entries_[i].name; }
    const VARIANT& ValueAt(size_t i) const { return entries_[i].value; }
    size_t size() const { return entries_.size(); }

private:
    ~CdoFields() override = default;
    struct Entry {
        std::u16string name;
        Variant value;
    };
    std::vector<Entry> entries_;
};

class CdoConfiguration final : public TableObject<CdoConfiguration> {
public:
    CdoConfiguration();
    static InterfaceTable Table();

    // Fields, or with a name the field of that name.
    HRESULT GetFields(const VARIANT& name, IDispatch** result);
    HRESULT PutFields(const VARIANT& name, const VARIANT& value);

    CdoFields& fields() { return *fields_; }

private:
    ~CdoConfiguration() override = default;
    ComPtr<CdoFields> fields_;
};

class CdoMessage final : public TableObject<CdoMessage> {
public:
    CdoMessage();
    static InterfaceTable Table();

    HRESULT GetFrom(BSTR* v) { return Text(mime_.from, v); }
    HRESULT PutFrom(BSTR v) { return Assign(&mime_.from, v); }
    HRESULT GetTo(BSTR* v) { return Text(mime_.to, v); }
    HRESULT PutTo(BSTR v) { return Assign(&mime_.to, v); }
    HRESULT GetCc(BSTR* v) { return Text(mime_.cc, v); }
    HRESULT PutCc(BSTR v) { return Assign(&mime_.cc, v); }
    HRESULT GetBcc(BSTR* v) { return Text(bcc_, v); }
    HRESULT PutBcc(BSTR v) { return Assign(&bcc_, v); }
    HRESULT GetReplyTo(BSTR* v) { return Text(mime_.replyTo, v); }
    HRESULT PutReplyTo(BSTR v) { return Assign(&mime_.replyTo, v); }
    HRESULT GetSender(BSTR* v) { return Text(mime_.sender, v); }
    HRESULT PutSender(BSTR v) { return Assign(&mime_.sender, v); }
    HRESULT GetSubject(BSTR* v) { return Text(mime_.subject, v); }
    HRESULT PutSubject(BSTR v) { return Assign(&mime_.subject, v); }
    HRESULT GetTextBody(BSTR* v) { return Text(mime_.textBody, v); }
    HRESULT PutTextBody(BSTR v) { return Assign(&mime_.textBody, v); }
    HRESULT GetHTMLBody(BSTR* v) { return Text(mime_.htmlBody, v); }
    HRESULT PutHTMLBody(BSTR v) { return Assign(&mime_.htmlBody, v); }
    HRESULT AddAttachment(BSTR path, const VARIANT& user, const VARIANT& password,
                          IDispatch** part);
    HRESULT GetBodyPart(IDispatch** part);
    HRESULT GetTextBodyPart(IDispatch** part);
    HRESULT GetHTMLBodyPart(IDispatch** part);
    HRESULT GetAttachmentCount(LONG* count);
    HRESULT GetFields(const VARIANT& name, IDispatch** result);
    HRESULT PutFields(const VARIANT& name, const VARIANT& value);
    HRESULT GetConfiguration(IDispatch** configuration);
    HRESULT PutRefConfiguration(IDispatch* configuration);
    HRESULT GetAutoGenerateTextBody(bool* on);
    HRESULT PutAutoGenerateTextBody(bool on);
    HRESULT CreateMHTMLBody(BSTR url, const VARIANT& flags, const VARIANT& user,
                            const VARIANT& password);
    HRESULT Send();

    // Body parts: which charset a part's Charset reads and writes.
    enum class Part { kRoot, kText, kHtml, kAttachment };
    std::string& CharsetOf(Part part);
    MimeMessage& mime() { return mime_; }

    // The MIME text Send would hand over (with `bcc` the envelope list).
    HRESULT Compose(std::string* text);

private:
    ~CdoMessage() override = default;
    static HRESULT Text(const std::string& utf8, BSTR* out);
    static HRESULT Assign(std::string* field, BSTR value);
    HRESULT Transmit(const std::string& text, const std::vector<std::string>& recipients,
                     const std::string& envelopeFrom);

    MimeMessage mime_;
    std::string bcc_;
    bool autoText_ = false;
    ComPtr<CdoFields> fields_;
    CdoConfiguration& Config();
    // The configuration field of a short name ("smtpserver"), or nullptr.
    const VARIANT* ConfigField(std::u16string_view name);

    ComPtr<CdoConfiguration> configuration_;
};

// Registers "CDO.Message" and "CDO.Configuration" (once).
void RegisterCdoClasses();

}  // namespace tarnix
