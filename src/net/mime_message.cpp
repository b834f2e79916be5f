// The MIME builder of outgoing mail (see mime_message.h).
#include "net/mime_message.h"

#include <ctime>

#include "library/encoding_codecs.h"
#include "library/random.h"
#include "net/smtp_session.h"
#include "platform/codepage.h"
#include "platform/content_type.h"

namespace tarnix {

namespace {

// The line length limit used for both quoted-printable soft breaks and base64 wrapping.
constexpr size_t kLineLimit = 76;

// Narrows each UTF-16 unit to one char; used here only on base64 text.
std::string Ascii(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Lowers ASCII A to Z only; every other byte, including UTF-8, stays unchanged.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Trims spaces and tabs only; empty or all-blank input gives an empty string.
std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Tab, CR, LF and every byte of a multi-byte UTF-8 character fall outside 0x20..0x7E and fail this
// test; empty text passes.
bool IsPrintableAscii(std::string_view text) {
    for (const char c : text)
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) return false;
    return true;
}

// A display name as a header word: plain atoms stay, ASCII with specials is
// quoted, anything else is encoded.
std::string DisplayName(std::string_view name) {
    if (!IsPrintableAscii(name)) return EncodeHeaderText(name);
    // Ann Lee stays bare, while Lee, Ann contains a comma and comes out as "Lee, Ann". Quotes and
    // backslashes inside are escaped with a backslash.
    if (name.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos) return std::string(name);
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Parsing comes first, so a malformed list fails before anything is written. Every later address
// is preceded by ",\r\n ", which folds the header to one address per line. A list holding only
// separators gives an empty result, and the caller then omits the header.
HRESULT FormatAddressList(std::string_view list, std::string* out) {
    std::vector<MailAddress> addresses;
    HRESULT hr = ParseAddressList(list, &addresses);
    if (FAILED(hr)) return hr;
    out->clear();
    for (const MailAddress& a : addresses) {
        if (!out->empty()) *out += ",\r\n ";
        if (a.name.empty()) {
            *out += a.address;
        } else {
            *out += DisplayName(a.name) + " <" + a.address + ">";
        }
    }
    return S_OK;
}

// Two lowercase hex digits per random byte. More than 32 bytes would overrun the buffer, so that
// is refused with E_INVALIDARG.
HRESULT RandomHex(size_t bytes, std::string* out) {
    uint8_t raw[32];
    if (bytes > sizeof raw) return E_INVALIDARG;
    HRESULT hr = RandomBytes(raw, bytes);
    if (FAILED(hr)) return hr;
    static const char kDigits[] = "0123456789abcdef";
    out->clear();
    for (size_t i = 0; i < bytes; ++i) {
        *out += kDigits[raw[i] >> 4];
        *out += kDigits[raw[i] & 15];
    }
    return S_OK;
}

HRESULT NewBoundary(std::string* boundary) {
    std::string hex;
    // 12 random bytes give 24 hex digits after the fixed prefix.
    HRESULT hr = RandomHex(12, &hex);
    if (FAILED(hr)) return hr;
    *boundary = "----=_Part_" + hex;
    return S_OK;
}

// "Mon, 14 Dec 2026 04:35:47 +0000"
std::string MailDate() {
    // Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January).
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    tm utc{};
    // Taking UTC is what lets the zone be written as a fixed +0000.
    gmtime_r(&now, &utc);
    char text[64];
    snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d +0000", kDays[utc.tm_wday],
             utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
             utc.tm_sec);
    return text;
}

// The body text in `charset`, as quoted-printable.
HRESULT EncodedText(std::string_view utf8, const std::string& charset, std::string* out) {
    const uint32_t cp = CharsetCodePage(charset);
    // A charset not in the table, or one the platform lacks, gives 0 and fails the whole message.
    if (cp == 0) return E_INVALIDARG;
    // 65001 is the table's utf-8 entry: the input already is UTF-8, so it is encoded without
    // conversion.
    if (cp == 65001) {
        *out = QuotedPrintable(utf8);
        return S_OK;
    }
    std::string bytes;
    // Other charsets go UTF-8 to UTF-16 to the code page. A character the code page cannot hold
    // makes the conversion fail with E_INVALIDARG.
    if (!FromUtf16(cp, Utf8ToUtf16(utf8), &bytes)) return E_INVALIDARG;
    *out = QuotedPrintable(bytes);
    return S_OK;
}

HRESULT AppendTextPart(std::string_view type, std::string_view utf8, const std::string& charset,
                       std::string* out) {
    std::string body;
    // The body is encoded before any header line is appended, so a failed encoding adds nothing to
    // out.
    HRESULT hr = EncodedText(utf8, charset, &body);
    if (FAILED(hr)) return hr;
    *out += "Content-Type: " + std::string(type) + "; charset=\"" + Lower(charset) + "\"\r\n";
    *out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    *out += body;
    return S_OK;
}

// The body without attachments: one text part or an alternative of two.
HRESULT AppendBody(const MimeMessage& m, std::string* out) {
    const bool hasHtml = !m.htmlBody.empty();
    // Also true when both bodies are empty, so an empty message still gets one empty text/plain
    // part.
    const bool hasText = !m.textBody.empty() || !hasHtml;
    if (!hasHtml) return AppendTextPart("text/plain", m.textBody, m.textCharset, out);
    if (!hasText) return AppendTextPart("text/html", m.htmlBody, m.htmlCharset, out);
    // With both bodies, they form multipart/alternative, plain text first and HTML last, ordered
    // from plainest to richest. The boundary is random per call, so it differs from any outer
    // multipart/mixed boundary.
    std::string boundary;
    HRESULT hr = NewBoundary(&boundary);
    if (FAILED(hr)) return hr;
    *out += "Content-Type: multipart/alternative;\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
    *out += "--" + boundary + "\r\n";
    hr = AppendTextPart("text/plain", m.textBody, m.textCharset, out);
    if (FAILED(hr)) return hr;
    *out += "\r\n--" + boundary + "\r\n";
    hr = AppendTextPart("text/html", m.htmlBody, m.htmlCharset, out);
    if (FAILED(hr)) return hr;
    *out += "\r\n--" + boundary + "--\r\n";
    return S_OK;
}

// A file name as a MIME parameter value: quoted ASCII, or an encoded-word.
std::string FileNameParameter(std::string_view name) {
    // Non-ASCII names become an encoded-word inside quotes. ASCII names are always quoted, unlike
    // DisplayName, which leaves plain atoms bare.
    if (!IsPrintableAscii(name)) return "\"" + EncodeHeaderText(name) + "\"";
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

HRESULT AppendAttachment(const MimeAttachment& a, std::string* out) {
    // Both values are written into header lines, where a break would start a new header, so they
    // are refused.
    if (HasLineBreak(a.fileName) || HasLineBreak(a.contentType)) return E_INVALIDARG;
    // Without a given type, it is looked up from the file name.
    const std::string type = a.contentType.empty() ? ContentTypeOf(a.fileName) : a.contentType;
    const std::string name = FileNameParameter(a.fileName);
    *out += "Content-Type: " + type + ";\r\n\tname=" + name + "\r\n";
    *out += "Content-Transfer-Encoding: base64\r\n";
    *out += "Content-Disposition: attachment;\r\n\tfilename=" + name + "\r\n\r\n";
    *out += Ascii(Base64Encode(a.bytes, int(kLineLimit)));
    *out += "\r\n";
    return S_OK;
}

}  // namespace

uint32_t CharsetCodePage(std::string_view charset) {
    static const struct {
        const char* name;
        uint32_t cp;
    } kCharsets[] = {
        {"utf-8", 65001},       {"us-ascii", 20127},    {"iso-8859-1", 28591},
        {"iso-8859-2", 28592},  {"iso-8859-15", 28605}, {"windows-1250", 1250},
        {"windows-1251", 1251}, {"windows-1252", 1252}, {"koi8-r", 20866},
        {"shift_jis", 932},     {"gb2312", 936},        {"big5", 950},
    };
    // Matching ignores case and surrounding blanks: " UTF-8 " finds the utf-8 entry. A listed name
    // whose code page is not valid on the platform still gives 0.
    const std::string name = Lower(Trim(charset));
    for (const auto& c : kCharsets)
        if (name == c.name) return IsValidCodePage(c.cp) ? c.cp : 0;
    return 0;
}

HRESULT ParseAddressList(std::string_view list, std::vector<MailAddress>* out) {
    out->clear();
    // Rejecting breaks up front keeps any parsed name or address from splitting a header line.
    if (HasLineBreak(list)) return E_INVALIDARG;
    std::string entry;
    bool quoted = false, angle = false;
    // Turns the text gathered since the last separator into one address. Blank entries, as in
    // "a@x,,b@y" or after a trailing comma, are skipped.
    auto finish = [&]() -> HRESULT {
        std::string text = Trim(entry);
        entry.clear();
        if (text.empty()) return S_OK;
        MailAddress a;
        // The last '<' is taken, so a quoted name holding '<' still finds the real angle address.
        // Anything other than blanks after the matching '>' is an error.
        const size_t open = text.rfind('<');
        if (open != std::string::npos) {
            const size_t close = text.find('>', open);
            if (close == std::string::npos ||
                !Trim(std::string_view(text).substr(close + 1)).empty())
                return E_INVALIDARG;
            a.address = Trim(std::string_view(text).substr(open + 1, close - open - 1));
            std::string name = Trim(std::string_view(text).substr(0, open));
            // A quoted name loses its outer quotes and backslash escapes, so "Lee, \"A\"" becomes
            // Lee, "A". A backslash just before the closing quote is kept as written.
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                std::string plain;
                for (size_t i = 1; i + 1 < name.size(); ++i) {
                    if (name[i] == '\\' && i + 2 < name.size()) ++i;
                    plain += name[i];
                }
                name = plain;
            }
            a.name = name;
        } else {
            a.address = text;
        }
        // Whichever form was used, the address must be non-empty and free of blanks, angle
        // brackets and quotes.
        if (a.address.empty() || a.address.find_first_of(" \t<>\"") != std::string::npos)
            return E_INVALIDARG;
        out->push_back(std::move(a));
        return S_OK;
    };
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        // Inside quotes every character is kept, and a backslash carries the next one along so an
        // escaped quote does not end the string.
        if (quoted) {
            entry += c;
            if (c == '\\' && i + 1 < list.size())
                entry += list[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        // Quotes open only outside angle brackets. Commas and semicolons split entries only
        // outside quotes and angles, so "Lee, Ann" <a@x>; b@y gives two addresses.
        if (c == '"' && !angle) quoted = true;
        if (c == '<') angle = true;
        if (c == '>') angle = false;
        if ((c == ',' || c == ';') && !angle) {
            HRESULT hr = finish();
            if (FAILED(hr)) return hr;
            continue;
        }
        entry += c;
    }
    // An unclosed quote or '<' fails. Otherwise the final entry, which has no trailing separator,
    // is finished here.
    if (quoted || angle) return E_INVALIDARG;
    return finish();
}

std::string EncodeHeaderText(std::string_view utf8) {
    // Printable ASCII needs no encoding. Anything else becomes base64 encoded-words joined by CRLF
    // plus a space, which folds the header.
    if (IsPrintableAscii(utf8)) return std::string(utf8);
    // Words of at most 45 bytes (60 base64 characters, 72 with the
    // wrapping), each holding whole characters.
    constexpr size_t kWordBytes = 45;
    std::string out;
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = std::min(start + kWordBytes, utf8.size());
        while (end < utf8.size() && end > start + 1 && (uint8_t(utf8[end]) & 0xC0) == 0x80) --end;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Ascii(Base64Encode(utf8.substr(start, end - start), -1)) + "?=";
        start = end;
    }
    return out;
}

std::string QuotedPrintable(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8 + 4);
    size_t column = 0;
    // Before a piece would pass column 75, a soft break "=\r\n" is inserted, leaving room for the
    // '='. At column 73, a 3-character escape would reach 76, so the break comes first.
    auto put = [&](std::string_view piece) {
        // A soft break keeps every line at 76 characters or fewer.
        if (column + piece.size() > kLineLimit - 1) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t c = uint8_t(bytes[i]);
        // CRLF, a lone CR and a lone LF each become one CRLF hard break that resets the column.
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            out += "\r\n";
            column = 0;
            continue;
        }
        // True at the end of input or just before a break. A space or tab there is escaped, for
        // example as =20.
        const bool lineEnds = i + 1 == bytes.size() || bytes[i + 1] == '\r' || bytes[i + 1] == '\n';
        // Blanks before a line end would be lost in transit: encode them.
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds);
        if (literal) {
            const char one[1] = {char(c)};
            put(std::string_view(one, 1));
        } else {
            const char three[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            put(std::string_view(three, 3));
        }
    }
    // Non-empty output always ends with CRLF; empty input stays empty.
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out;
}

HRESULT BuildMimeMessage(const MimeMessage& m, std::string* out) {
    out->clear();
    // The subject is checked here. The address fields are checked by their parser, and custom
    // headers are checked below.
    if (HasLineBreak(m.subject)) return E_INVALIDARG;
    struct Field {
        const char* name;
        const std::string* value;
    };
    const Field lists[] = {{"From", &m.from},
                           {"To", &m.to},
                           {"Cc", &m.cc},
                           {"Reply-To", &m.replyTo},
                           {"Sender", &m.sender}};
    std::string formatted;
    for (const Field& f : lists) {
        // Empty fields are left out, and so is a list that parses to no addresses.
        if (f.value->empty()) continue;
        HRESULT hr = FormatAddressList(*f.value, &formatted);
        if (FAILED(hr)) return hr;
        if (!formatted.empty()) *out += std::string(f.name) + ": " + formatted + "\r\n";
    }
    *out += "Subject: " + EncodeHeaderText(m.subject) + "\r\n";
    *out += "Date: " + MailDate() + "\r\n";
    std::string id;
    // 16 random bytes give 32 hex digits as the Message-ID's local part.
    HRESULT hr = RandomHex(16, &id);
    if (FAILED(hr)) return hr;
    std::vector<MailAddress> senders;
    std::string domain = SmtpSession::LocalDomain();
    // The domain comes from the text after the last '@' of the first From address, else
    // LocalDomain. An unparsable non-empty From has already failed above, so only an empty From or
    // a bare name falls back.
    if (SUCCEEDED(ParseAddressList(m.from, &senders)) && !senders.empty()) {
        const size_t at = senders[0].address.rfind('@');
        if (at != std::string::npos && at + 1 < senders[0].address.size())
            domain = senders[0].address.substr(at + 1);
    }
    *out += "Message-ID: <" + id + "@" + domain + ">\r\n";
    *out += "MIME-Version: 1.0\r\n";
    for (const auto& [name, value] : m.headers) {
        // Custom header names must be non-empty with no colon, blank or break. Values must have no
        // break and are encoded when they are not printable ASCII.
        if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
            name.find_first_of(": \t") != std::string::npos)
            return E_INVALIDARG;
        *out += name + ": " + EncodeHeaderText(value) + "\r\n";
    }
    // Without attachments, the body is the message's top-level content.
    if (m.attachments.empty()) return AppendBody(m, out);
    // With attachments, the message becomes multipart/mixed: the preamble is for non-MIME readers,
    // the body part (itself possibly multipart/alternative) comes first, then each attachment,
    // then the closing delimiter.
    std::string boundary;
    hr = NewBoundary(&boundary);
    if (FAILED(hr)) return hr;
    *out += "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
    *out += "This is a multi-part message in MIME format.\r\n\r\n";
    *out += "--" + boundary + "\r\n";
    hr = AppendBody(m, out);
    if (FAILED(hr)) return hr;
    for (const MimeAttachment& a : m.attachments) {
        *out += "\r\n--" + boundary + "\r\n";
        hr = AppendAttachment(a, out);
        if (FAILED(hr)) return hr;
    }
    *out += "\r\n--" + boundary + "--\r\n";
    return S_OK;
}

}  // namespace tarnix
