// "CDO.Message" and "CDO.Configuration" (see cdo.h).
#include "classic/cdo.h"

#include <cstdio>
#include <mutex>

#include "automation/bstr.h"
#include "automation/class_registry.h"
#include "classic/adodb.h"
#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/member_results.h"
#include "library/file_system_core.h"
#include "net/smtp_session.h"
#include "platform/codepage.h"
#include "platform/content_type.h"
#include "system/file_system_object.h"

namespace tarnix {

namespace {

// Configuration field names are this prefix followed by a short name, and ConfigField joins the
// two, so "smtpserver" is looked up as the prefix plus "smtpserver".
constexpr std::u16string_view kConfigPrefix = u"http://schemas.microsoft.com/cdo/configuration/";
// Message fields whose names begin with this prefix become extra headers in Compose, and the rest
// of the name is used as the header name.
constexpr std::u16string_view kHeaderPrefix = u"urn:schemas:mailheader:";
// Attachments are read whole into the message; larger files are refused.
constexpr long kMaxAttachmentBytes = 256L << 20;

// The classic error numbers of sending.
constexpr HRESULT kCdoNoServer = HRESULT(0x8004020A);
constexpr HRESULT kCdoNoRecipients = HRESULT(0x8004020C);
constexpr HRESULT kCdoNoSender = HRESULT(0x8004020D);
constexpr HRESULT kCdoSenderRejected = HRESULT(0x8004020E);
constexpr HRESULT kCdoRecipientsRejected = HRESULT(0x8004020F);
constexpr HRESULT kCdoSendFailed = HRESULT(0x80040211);
constexpr HRESULT kCdoConnectFailed = HRESULT(0x80040213);
constexpr HRESULT kCdoLogonFailed = HRESULT(0x80040217);
constexpr HRESULT kCdoSendUsingInvalid = HRESULT(0x80040220);

// Folds only the ASCII letters A to Z; every other code unit, including accented letters, is
// compared unchanged.
char16_t LowerChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

// Case-insensitive equality used for every field and header name match; strings of different
// length never match, so "To" and "To " differ.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

bool StartsWithName(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// Converts any variant to text by automation coercion, so a numeric name such as 5 becomes "5"; a
// value that cannot be coerced returns the coercion's HRESULT and leaves out untouched.
HRESULT NameOf(const VARIANT& name, std::u16string* out) {
    Variant text;
    HRESULT hr = VariantChangeType(&text, &name, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    *out = BstrView(text.bstrVal);
    return S_OK;
}

// A value as UTF-8 text ("" for Empty and Null).
std::string ValueText(const VARIANT* value) {
    if (!value) return {};
    // By-reference values are followed first so a byref argument reads its target; a value that
    // cannot become text also yields "".
    const VARIANT* v = VariantDeref(value);
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) return {};
    Variant text;
    if (FAILED(VariantChangeType(&text, v, 0, VT_BSTR))) return {};
    return BstrToUtf8(text.bstrVal);
}

// Reads a configuration number and returns fallback when the value is missing, Empty, Null or not
// convertible; e.g. the text "587" gives 587 and "abc" gives the fallback.
LONG ValueLong(const VARIANT* value, LONG fallback) {
    if (!value) return fallback;
    const VARIANT* v = VariantDeref(value);
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) return fallback;
    Variant number;
    if (FAILED(VariantChangeType(&number, v, 0, VT_I4))) return fallback;
    return number.lVal;
}

// Missing, Empty, Null and unconvertible values all read as false; any nonzero converted VT_BOOL
// is true.
bool ValueBool(const VARIANT* value) {
    if (!value) return false;
    const VARIANT* v = VariantDeref(value);
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) return false;
    Variant flag;
    if (FAILED(VariantChangeType(&flag, v, 0, VT_BOOL))) return false;
    return flag.boolVal != 0;
}

std::u16string Utf16(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}

// "... The server response was: <reply>" (or "not available").
std::u16string WithResponse(std::u16string_view text, const SmtpSession& session) {
    std::u16string out(text);
    // lastReply is in the active code page, so it is converted to UTF-16 before being appended.
    if (session.lastReply().empty()) return out + u" The server response was not available";
    return out + u" The server response was: " + AcpToUtf16(session.lastReply());
}

// Field object handed out by Fields(name); it keeps the collection and the name rather than a
// value, so each read and write goes to the collection's current entry.
class CdoField final : public TableObject<CdoField> {
public:
    CdoField(CdoFields* fields = nullptr, std::u16string name = {})
        : fields_(fields), name_(std::move(name)) {}
    static InterfaceTable Table() {
        return {u"Field",
                classic::iid::ICdoField,
                {
                    PropGet(u"Value", 0, &CdoField::GetValue),
                    PropPut(u"Value", 0, &CdoField::PutValue),
                    PropGet(u"Name", 1, &CdoField::GetName),
                }};
    }
    HRESULT GetValue(VARIANT* result) {
        VariantInit(result);
        // A name with no entry reads as Empty, because result was initialised and S_OK is returned
        // without a copy.
        const VARIANT* v = fields_->Find(name_);
        return v ? VariantCopy(result, v) : S_OK;
    }
    // Writing through a field whose name has no entry yet creates that entry.
    HRESULT PutValue(const VARIANT& value) { return fields_->Set(name_, value); }
    HRESULT GetName(BSTR* result) { return TextResult(name_, result); }

private:
    ~CdoField() override = default;
    ComPtr<CdoFields> fields_;
    std::u16string name_;
};

// Body part view over a message that records which part it stands for; for attachments index_
// selects an element of mime().attachments afresh on each call.
class CdoBodyPart final : public TableObject<CdoBodyPart> {
public:
    CdoBodyPart(CdoMessage* message = nullptr, CdoMessage::Part part = CdoMessage::Part::kRoot,
                size_t index = 0)
        : message_(message), part_(part), index_(index) {}
    static InterfaceTable Table() {
        using P = CdoBodyPart;
        return {u"IBodyPart",
                classic::iid::ICdoBodyPart,
                {
                    PropGet(u"Charset", 1, &P::GetCharset),
                    PropPut(u"Charset", 1, &P::PutCharset),
                    PropGet(u"ContentMediaType", 2, &P::GetContentMediaType),
                    PropPut(u"ContentMediaType", 2, &P::PutContentMediaType),
                    PropGet(u"FileName", 3, &P::GetFileName),
                }};
    }
    HRESULT GetCharset(BSTR* result) {
        return TextResult(Utf16(message_->CharsetOf(part_)), result);
    }
    HRESULT PutCharset(BSTR value) {
        const std::string name = BstrToUtf8(value);
        // A charset with no known code page is refused before anything is stored, so both charsets
        // keep their previous values.
        if (CharsetCodePage(name) == 0)
            return RaiseClassicError(E_INVALIDARG,
                                     u"The charset \"" + Utf16(name) + u"\" is not supported");
        // CharsetOf maps kRoot, kText and kAttachment to the text charset; only kHtml selects the
        // HTML charset.
        message_->CharsetOf(part_) = name;
        // Setting the root part's charset therefore sets both the text and the HTML charset.
        if (part_ == CdoMessage::Part::kRoot) message_->mime().htmlCharset = name;
        return S_OK;
    }
    HRESULT GetContentMediaType(BSTR* result) {
        std::string type;
        switch (part_) {
            case CdoMessage::Part::kText:
                type = "text/plain";
                break;
            case CdoMessage::Part::kHtml:
                type = "text/html";
                break;
            case CdoMessage::Part::kAttachment:
                type = Attachment().contentType;
                break;
            // The root type follows the attachment list: none gives multipart/alternative, one or
            // more gives multipart/mixed.
            case CdoMessage::Part::kRoot:
                type = message_->mime().attachments.empty() ? "multipart/alternative"
                                                            : "multipart/mixed";
                break;
        }
        return TextResult(Utf16(type), result);
    }
    HRESULT PutContentMediaType(BSTR value) {
        const std::string type = BstrToUtf8(value);
        // Only an attachment's type can be changed; a line break is refused because it would split
        // the Content-Type header in the composed text.
        if (part_ != CdoMessage::Part::kAttachment || HasLineBreak(type))
            return RaiseClassicError(E_INVALIDARG, u"The content type cannot be set here");
        Attachment().contentType = type;
        return S_OK;
    }
    HRESULT GetFileName(BSTR* result) {
        return TextResult(
            part_ == CdoMessage::Part::kAttachment ? Utf16(Attachment().fileName) : u"", result);
    }

private:
    ~CdoBodyPart() override = default;
    // Indexing the vector on each call means a later push_back that moves the vector's storage
    // does not leave this part holding a stale reference.
    MimeAttachment& Attachment() { return message_->mime().attachments[index_]; }
    ComPtr<CdoMessage> message_;
    CdoMessage::Part part_;
    size_t index_;
};

// Returns the object's dispatch interface without adding a reference; callers pass a pointer from
// Detach, whose creation reference becomes the caller's.
HRESULT HandOutNew(ObjectBase* object, IDispatch** out) {
    *out = object->dispatch();
    return S_OK;
}

}  // namespace

// --- Fields --------------------------------------------------------------------------

InterfaceTable CdoFields::Table() {
    using F = CdoFields;
    return {u"Fields",
            classic::iid::ICdoFields,
            {
                PropGet(u"Item", 0, &F::GetItem),
                PropPut(u"Item", 0, &F::PutItem),
                PropGet(u"Count", 1, &F::GetCount),
                Method(u"Update", 2, &F::Update),
                Method(u"Resync", 3, &F::Resync),
                Method(u"Delete", 4, &F::Delete),
            }};
}

// Linear case-insensitive search returning the first match; the pointer points into entries_ and
// holds only until Set appends or Delete erases.
const VARIANT* CdoFields::Find(std::u16string_view name) const {
    for (const Entry& e : entries_)
        if (SameName(e.name, name)) return &e.value;
    return nullptr;
}

HRESULT CdoFields::Set(std::u16string_view name, const VARIANT& value) {
    Variant copy;
    // VariantCopyInd follows a by-reference value, so the collection stores the value itself and
    // not a reference to the caller's variable.
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    // An existing name in any case is overwritten and keeps its first spelling; otherwise a new
    // entry is appended, so names stay unique up to case.
    for (Entry& e : entries_) {
        if (SameName(e.name, name)) {
            e.value = std::move(copy);
            return S_OK;
        }
    }
    entries_.push_back(Entry{std::u16string(name), std::move(copy)});
    return S_OK;
}

HRESULT CdoFields::GetItem(const VARIANT& name, IDispatch** field) {
    std::u16string text;
    HRESULT hr = NameOf(name, &text);
    if (FAILED(hr)) return hr;
    // Any name yields a field object whether or not it exists; the field reads Empty until a value
    // is set.
    return HandOutNew(NewObject<CdoField>(this, std::move(text)).Detach(), field);
}

HRESULT CdoFields::PutItem(const VARIANT& name, const VARIANT& value) {
    std::u16string text;
    HRESULT hr = NameOf(name, &text);
    if (FAILED(hr)) return hr;
    return Set(text, value);
}

HRESULT CdoFields::GetCount(LONG* count) {
    *count = LONG(entries_.size());
    return S_OK;
}

HRESULT CdoFields::Delete(const VARIANT& name) {
    std::u16string text;
    HRESULT hr = NameOf(name, &text);
    if (FAILED(hr)) return hr;
    // Removes every entry matching regardless of case; deleting an absent name succeeds and
    // changes nothing.
    std::erase_if(entries_, [&](const Entry& e) { return SameName(e.name, text); });
    return S_OK;
}

// Fields(name) reads or writes one field; Fields alone is the collection.
static HRESULT FieldsMember(CdoFields* fields, const VARIANT& name, IDispatch** result) {
    // Under automation rules an omitted optional argument arrives as VT_ERROR, so Fields with no
    // name returns the collection itself with an added reference, while Fields(name) returns one
    // field.
    if (VariantDeref(&name)->vt == VT_ERROR) return HandOut(fields->dispatch(), result);
    return fields->GetItem(name, result);
}

// --- Configuration -------------------------------------------------------------------

CdoConfiguration::CdoConfiguration() : fields_(NewObject<CdoFields>()) {}

InterfaceTable CdoConfiguration::Table() {
    using C = CdoConfiguration;
    return {u"IConfiguration",
            classic::iid::ICdoConfiguration,
            {
                PropGet(u"Fields", 1, &C::GetFields, Optional(1)),
                PropPut(u"Fields", 1, &C::PutFields),
            }};
}

HRESULT CdoConfiguration::GetFields(const VARIANT& name, IDispatch** result) {
    return FieldsMember(fields_.get(), name, result);
}

HRESULT CdoConfiguration::PutFields(const VARIANT& name, const VARIANT& value) {
    return fields_->PutItem(name, value);
}

// --- Message -------------------------------------------------------------------------

CdoMessage::CdoMessage() : fields_(NewObject<CdoFields>()) {}

InterfaceTable CdoMessage::Table() {
    using M = CdoMessage;
    return {u"IMessage",
            classic::iid::ICdoMessage,
            {
                PropGet(u"From", 1, &M::GetFrom),
                PropPut(u"From", 1, &M::PutFrom),
                PropGet(u"To", 2, &M::GetTo),
                PropPut(u"To", 2, &M::PutTo),
                PropGet(u"CC", 3, &M::GetCc),
                PropPut(u"CC", 3, &M::PutCc),
                PropGet(u"BCC", 4, &M::GetBcc),
                PropPut(u"BCC", 4, &M::PutBcc),
                PropGet(u"ReplyTo", 5, &M::GetReplyTo),
                PropPut(u"ReplyTo", 5, &M::PutReplyTo),
                PropGet(u"Sender", 6, &M::GetSender),
                PropPut(u"Sender", 6, &M::PutSender),
                PropGet(u"Subject", 7, &M::GetSubject),
                PropPut(u"Subject", 7, &M::PutSubject),
                PropGet(u"TextBody", 8, &M::GetTextBody),
                PropPut(u"TextBody", 8, &M::PutTextBody),
                PropGet(u"HTMLBody", 9, &M::GetHTMLBody),
                PropPut(u"HTMLBody", 9, &M::PutHTMLBody),
                Method(u"AddAttachment", 10, &M::AddAttachment, Optional(2)),
                PropGet(u"BodyPart", 11, &M::GetBodyPart),
                PropGet(u"TextBodyPart", 12, &M::GetTextBodyPart),
                PropGet(u"HTMLBodyPart", 13, &M::GetHTMLBodyPart),
                PropGet(u"Fields", 14, &M::GetFields, Optional(1)),
                PropPut(u"Fields", 14, &M::PutFields),
                PropGet(u"Configuration", 15, &M::GetConfiguration),
                PropPutRef(u"Configuration", 15, &M::PutRefConfiguration),
                PropGet(u"AutoGenerateTextBody", 16, &M::GetAutoGenerateTextBody),
                PropPut(u"AutoGenerateTextBody", 16, &M::PutAutoGenerateTextBody),
                Method(u"CreateMHTMLBody", 17, &M::CreateMHTMLBody, Optional(3)),
                Method(u"Send", 18, &M::Send),
                PropGet(u"AttachmentCount", 19, &M::GetAttachmentCount),
            }};
}

HRESULT CdoMessage::Text(const std::string& utf8, BSTR* out) {
    return TextResult(Utf16(utf8), out);
}

// Message properties are kept as UTF-8 strings; Text converts them back to UTF-16 on each read.
HRESULT CdoMessage::Assign(std::string* field, BSTR value) {
    *field = BstrToUtf8(value);
    return S_OK;
}

std::string& CdoMessage::CharsetOf(Part part) {
    return part == Part::kHtml ? mime_.htmlCharset : mime_.textCharset;
}

HRESULT CdoMessage::AddAttachment(BSTR path, const VARIANT&, const VARIANT&, IDispatch** part) {
    const std::u16string text(BstrView(path));
    // Both checks ignore case, so "HTTP:" and "Https:" are refused too.
    if (StartsWithName(text, u"http:") || StartsWithName(text, u"https:"))
        return RaiseNotSupported(u"AddAttachment of a web address");
    std::u16string local = text;
    if (StartsWithName(local, u"file:///")) local = local.substr(7);
    std::string disk;
    // MapPath turns the script path into a disk path under the configured drive root; its failure
    // HRESULT is returned unchanged.
    HRESULT hr = fs::MapPath(local, &ConfiguredDriveRoot, &disk);
    if (FAILED(hr)) return hr;
    FILE* file = fopen(disk.c_str(), "rb");
    if (!file) return HRESULT_FROM_WIN32(2);  // the file cannot be found
    MimeAttachment attachment;
    char block[65536];
    size_t got = 0;
    // Reads in 64 KiB blocks and stops once the total passes the limit, so at most one block
    // beyond 256 MB is held before the check below refuses the file.
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        attachment.bytes.append(block, got);
        if (long(attachment.bytes.size()) > kMaxAttachmentBytes) break;
    }
    // The error flag is read before fclose because the stream cannot be queried after it is
    // closed.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) return HRESULT_FROM_WIN32(30);  // the file cannot be read
    if (long(attachment.bytes.size()) > kMaxAttachmentBytes)
        return RaiseClassicError(E_OUTOFMEMORY, u"The attachment is larger than 256 MB");
    // The stored name comes from FileNameOf applied to the path, and the content type is derived
    // from that name.
    attachment.fileName = Utf16ToUtf8(fs::FileNameOf(local));
    attachment.contentType = ContentTypeOf(attachment.fileName);
    mime_.attachments.push_back(std::move(attachment));
    // The new part points at the attachment just appended, at position size minus one.
    return HandOutNew(
        NewObject<CdoBodyPart>(this, Part::kAttachment, mime_.attachments.size() - 1).Detach(),
        part);
}

HRESULT CdoMessage::GetAttachmentCount(LONG* count) {
    *count = LONG(mime_.attachments.size());
    return S_OK;
}

HRESULT CdoMessage::GetBodyPart(IDispatch** part) {
    return HandOutNew(NewObject<CdoBodyPart>(this, Part::kRoot).Detach(), part);
}

HRESULT CdoMessage::GetTextBodyPart(IDispatch** part) {
    return HandOutNew(NewObject<CdoBodyPart>(this, Part::kText).Detach(), part);
}

HRESULT CdoMessage::GetHTMLBodyPart(IDispatch** part) {
    return HandOutNew(NewObject<CdoBodyPart>(this, Part::kHtml).Detach(), part);
}

HRESULT CdoMessage::GetFields(const VARIANT& name, IDispatch** result) {
    return FieldsMember(fields_.get(), name, result);
}

HRESULT CdoMessage::PutFields(const VARIANT& name, const VARIANT& value) {
    return fields_->PutItem(name, value);
}

const VARIANT* CdoMessage::ConfigField(std::u16string_view name) {
    // Reads the message's current configuration, creating an empty one if none exists, so an unset
    // field gives nullptr rather than an error.
    return Config().fields().Find(std::u16string(kConfigPrefix) + std::u16string(name));
}

// Creates the configuration lazily on first use; GetConfiguration, ConfigField and Send all see
// that same object afterwards.
CdoConfiguration& CdoMessage::Config() {
    if (!configuration_) configuration_ = NewObject<CdoConfiguration>();
    return *configuration_;
}

HRESULT CdoMessage::GetConfiguration(IDispatch** configuration) {
    return HandOut(Config().dispatch(), configuration);
}

HRESULT CdoMessage::PutRefConfiguration(IDispatch* configuration) {
    // The interface is wrapped in a variant so NativeOf can check its type; the AddRef gives the
    // variant its own reference to release when it is destroyed.
    Variant probe;
    probe.vt = VT_DISPATCH;
    probe.pdispVal = configuration;
    if (configuration) configuration->AddRef();
    CdoConfiguration* native = NativeOf<CdoConfiguration>(probe, classic::iid::ICdoConfiguration);
    // Null or an object that is not a native configuration is refused, and the current
    // configuration stays in place.
    if (!native)
        return RaiseClassicError(E_INVALIDARG, u"The configuration must be a CDO.Configuration");
    configuration_ = ComPtr<CdoConfiguration>(native);
    return S_OK;
}

HRESULT CdoMessage::GetAutoGenerateTextBody(bool* on) {
    *on = autoText_;
    return S_OK;
}

HRESULT CdoMessage::PutAutoGenerateTextBody(bool on) {
    autoText_ = on;
    return S_OK;
}

HRESULT CdoMessage::CreateMHTMLBody(BSTR, const VARIANT&, const VARIANT&, const VARIANT&) {
    return RaiseNotSupported(u"CreateMHTMLBody");
}

HRESULT CdoMessage::Compose(std::string* text) {
    // Works on a copy so the headers added below never accumulate in mime_ across repeated Compose
    // or Send calls.
    MimeMessage message = mime_;
    // The message's mail header fields become headers; the standard ones
    // come from the properties.
    static const char16_t* const kOwn[] = {u"from",    u"to",           u"cc",          u"bcc",
                                           u"subject", u"date",         u"message-id",  u"reply-to",
                                           u"sender",  u"mime-version", u"content-type"};
    // Each message field "urn:schemas:mailheader:X" with a non-empty X outside kOwn adds header X,
    // e.g. that prefix plus "X-Priority" with value 1 adds "X-Priority: 1"; kOwn names are skipped
    // in any case.
    for (size_t i = 0; i < fields_->size(); ++i) {
        const std::u16string name = fields_->NameAt(i);
        if (!StartsWithName(name, kHeaderPrefix)) continue;
        const std::u16string header = name.substr(kHeaderPrefix.size());
        bool own = false;
        for (const char16_t* o : kOwn) own = own || SameName(header, o);
        if (own || header.empty()) continue;
        // An Empty or Null value still adds the header, with empty text.
        message.headers.emplace_back(Utf16ToUtf8(header), ValueText(&fields_->ValueAt(i)));
    }
    return BuildMimeMessage(message, text);
}

HRESULT CdoMessage::Send() {
    auto field = [this](std::u16string_view name) { return ConfigField(name); };
    // Send checks sendusing, then the server, recipients and sender, then composes; the first
    // failing step raises its classic error and nothing is sent.
    const std::string server = ValueText(field(u"smtpserver"));
    // A missing sendusing counts as 2; any other value, including 1, is refused.
    const LONG sendUsing = ValueLong(field(u"sendusing"), 2);
    if (sendUsing != 2)
        return RaiseClassicError(kCdoSendUsingInvalid,
                                 u"The \"SendUsing\" configuration value is invalid. Only 2 "
                                 u"(send through the network to smtpserver) is supported here.");
    // A server name containing a line break is refused with the same error as an empty one.
    if (server.empty() || HasLineBreak(server))
        return RaiseClassicError(kCdoNoServer,
                                 u"The SMTP server name is required, and was not "
                                 u"found in the configuration source.");

    std::vector<MailAddress> recipients, list;
    // Recipients come from To, Cc and Bcc in that order; bcc_ lives outside mime_, so Bcc
    // addresses reach the envelope but never the composed headers, and one unparsable list fails
    // the whole send.
    for (const std::string* source : {&mime_.to, &mime_.cc, &bcc_}) {
        if (FAILED(ParseAddressList(*source, &list)))
            return RaiseClassicError(E_INVALIDARG,
                                     u"The address list \"" + Utf16(*source) + u"\" is not valid.");
        recipients.insert(recipients.end(), list.begin(), list.end());
    }
    if (recipients.empty())
        return RaiseClassicError(kCdoNoRecipients,
                                 u"At least one recipient is required, but none were found.");
    std::string envelopeFrom;
    for (const std::string* source : {&mime_.from, &mime_.sender}) {
        // The envelope sender is the first address of From, or of Sender when From yields none; a
        // list that fails to parse is passed over.
        if (SUCCEEDED(ParseAddressList(*source, &list)) && !list.empty() && envelopeFrom.empty())
            envelopeFrom = list[0].address;
    }
    if (envelopeFrom.empty())
        return RaiseClassicError(kCdoNoSender,
                                 u"At least one of the From or Sender fields is "
                                 u"required, and neither was found.");
    std::string text;
    HRESULT hr = Compose(&text);
    // Compose reports E_INVALIDARG for bad headers, addresses or charsets; that case is raised
    // again with a readable description, while other failures pass through unchanged.
    if (hr == E_INVALIDARG)
        return RaiseClassicError(E_INVALIDARG,
                                 u"A header of the message holds a line break, an address is "
                                 u"not valid, or a charset is not supported.");
    if (FAILED(hr)) return hr;
    std::vector<std::string> addresses;
    // Only the bare addresses go to the envelope; display names are left out.
    for (const MailAddress& a : recipients) addresses.push_back(a.address);
    return Transmit(text, addresses, envelopeFrom);
}

HRESULT CdoMessage::Transmit(const std::string& text, const std::vector<std::string>& recipients,
                             const std::string& envelopeFrom) {
    auto field = [this](std::u16string_view name) { return ConfigField(name); };
    // The server is read again here because Transmit receives only the text and the addresses.
    const std::string server = ValueText(field(u"smtpserver"));
    const LONG port = ValueLong(field(u"smtpserverport"), 25);
    const bool useTls = ValueBool(field(u"smtpusessl"));
    const LONG authenticate = ValueLong(field(u"smtpauthenticate"), 0);
    const LONG timeoutSeconds = ValueLong(field(u"smtpconnectiontimeout"), 30);

    SmtpSession session;
    // Seconds become milliseconds, and zero or negative falls back to 30 s, e.g. 10 gives 10000
    // and 0 gives 30000.
    session.SetTimeout(timeoutSeconds > 0 ? timeoutSeconds * 1000 : 30000);
    // TLS from the first byte only when smtpusessl is set and the port is 465; on any other port
    // smtpusessl means STARTTLS after the greeting.
    const bool implicitTls = useTls && port == 465;
    LONG rc = implicitTls ? session.ConnectTls(server, port) : session.Connect(server, port);
    if (rc != 0)
        return RaiseClassicError(kCdoConnectFailed,
                                 u"The transport failed to connect to the server.");
    const std::string domain = SmtpSession::LocalDomain();
    session.Ehlo(domain, &rc);
    // A 5xx reply to EHLO retries with HELO, and the check below sees the retry's code, so a
    // failing HELO also ends the send; any other nonzero EHLO code fails at once.
    if (rc >= 500 && rc < 600) session.Hello(domain, &rc);  // a server without extensions
    if (rc != 0)
        return RaiseClassicError(
            kCdoConnectFailed,
            WithResponse(u"The transport failed to connect to the server.", session));
    // STARTTLS is skipped when the session is already secure.
    if (useTls && !implicitTls && !session.IsSecure()) {
        rc = session.StartTls();
        if (rc != 0)
            return RaiseClassicError(
                kCdoConnectFailed,
                WithResponse(u"The transport failed to connect to the server (STARTTLS).",
                             session));
    }
    // smtpauthenticate values other than 1 and 2 send no logon at all.
    if (authenticate == 2)
        return RaiseClassicError(kCdoLogonFailed,
                                 u"NTLM authentication is not supported on this platform; use "
                                 u"smtpauthenticate 1 (basic).");
    if (authenticate == 1) {
        std::string password = ValueText(field(u"sendpassword"));
        HRESULT hr = session.Authenticate(ValueText(field(u"sendusername")), password, "", &rc);
        // The local copy of the password is overwritten once it has been used.
        std::fill(password.begin(), password.end(), '\0');
        // Either a failed HRESULT or a nonzero reply code counts as a rejected logon.
        if (FAILED(hr) || rc != 0)
            return RaiseClassicError(
                kCdoLogonFailed,
                WithResponse(u"The message could not be sent to the SMTP server: the server "
                             u"rejected the logon.",
                             session));
    }
    session.MailFrom(envelopeFrom, &rc);
    if (rc != 0)
        return RaiseClassicError(kCdoSenderRejected,
                                 WithResponse(u"The server rejected the sender address.", session));
    // The first rejected recipient stops the send, so the DATA phase is never reached and nothing
    // is delivered.
    for (const std::string& to : recipients) {
        session.RcptTo(to, &rc);
        if (rc != 0)
            return RaiseClassicError(
                kCdoRecipientsRejected,
                WithResponse(u"The server rejected one or more recipient addresses.", session));
    }
    rc = session.SendData(text);
    if (rc != 0)
        return RaiseClassicError(
            kCdoSendFailed,
            WithResponse(u"The message could not be sent to the SMTP server.", session));
    // Close is called only after a successful DATA; every earlier error return leaves without
    // calling it.
    session.Close();
    return S_OK;
}

void RegisterCdoClasses() {
    // call_once makes repeated or concurrent calls register the two classes and their ProgIDs only
    // once.
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry& registry = ClassRegistry::Instance();
        registry.RegisterClass(classic::clsid::CdoMessage, &CreateObjectInstance<CdoMessage>);
        registry.RegisterProgId(u"CDO.Message", classic::clsid::CdoMessage);
        registry.RegisterClass(classic::clsid::CdoConfiguration,
                               &CreateObjectInstance<CdoConfiguration>);
        registry.RegisterProgId(u"CDO.Configuration", classic::clsid::CdoConfiguration);
    });
}

}  // namespace tarnix
