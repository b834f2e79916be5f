#pragma once
// A mail message built as MIME text ready for SMTP data: headers with
// non-ASCII words as RFC 2047 encoded-words in UTF-8 (display names and the
// subject), Date and Message-ID, the body text quoted-printable in its
// charset, multipart/alternative when there is both text and HTML,
// multipart/mixed around it when there are attachments (base64 in lines of
// 76 characters, the content type from the file name). Every line ends with
// CR LF. Boundaries are random and contain "=_", which neither
// quoted-printable nor base64 text can hold, so no content line can match one.
//
// Text fields are UTF-8. Header values and addresses with CR, LF or NUL are
// refused (E_INVALIDARG): a header line cannot be split into two.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

namespace tarnix {

struct MimeAttachment {
    std::string fileName;     // the name the recipient sees
    std::string contentType;  // empty: from the file name
    std::string bytes;
};

struct MimeMessage {
    std::string from, to, cc, replyTo, sender, subject;  // address lists as written
    std::string textBody, htmlBody;
    std::string textCharset = "utf-8", htmlCharset = "utf-8";
    // Further headers (name, value), written after the standard ones.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<MimeAttachment> attachments;
};

// One address of a list: the display name (may be empty) and the address.
struct MailAddress {
    std::string name;
    std::string address;
};

// Splits an address list on ',' and ';' outside quotes and angle brackets;
// "Name <addr>", "\"Last, First\" <addr>" and bare "addr" forms. Empty
// entries are skipped. E_INVALIDARG for a line break or an address with
// blanks or angle brackets in it.
HRESULT ParseAddressList(std::string_view list, std::vector<MailAddress>* out);

// The MIME text of `message`.
HRESULT BuildMimeMessage(const MimeMessage& message, std::string* out);

// The header form of a UTF-8 text: unchanged when it is printable ASCII,
// otherwise encoded-words ("=?UTF-8?B?...?=") of whole characters, folded.
std::string EncodeHeaderText(std::string_view utf8);

// Quoted-printable lines (CR LF, at most 76 characters) of `bytes`; every
// line end of the input (CR LF, CR, LF) becomes a hard line end.
std::string QuotedPrintable(std::string_view bytes);

// The code page of a MIME charset name (utf-8, us-ascii, iso-8859-1, ...);
// 0 when it is not known.
uint32_t CharsetCodePage(std::string_view charset);

}  // namespace tarnix
