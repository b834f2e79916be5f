// The SMTP client dialogue (see smtp_session.h).
#include "net/smtp_session.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "automation/bstr.h"
#include "automation/safearray.h"
#include "automation/variant.h"
#include "library/encoding_codecs.h"
#include "net/tls_context.h"

namespace tarnix {

namespace {

// Base64Encode gives UTF-16 text. Each unit is narrowed to a char, which keeps its value because
// the base64 alphabet and its padding are ASCII.
std::string Base64Text(std::string_view bytes) {
    const std::u16string encoded = Base64Encode(bytes, -1);
    return std::string(encoded.begin(), encoded.end());  // the alphabet is ASCII
}

// The code of a reply line: its leading digits (0 when there are none).
int ReplyCode(std::string_view line) {
    // At most nine digits are read, so the int cannot overflow. "250-first" gives 250, and "abc"
    // gives 0.
    int code = 0;
    for (size_t i = 0; i < line.size() && i < 9 && isdigit(uint8_t(line[i])); ++i)
        code = code * 10 + (line[i] - '0');
    return code;
}

// Each byte is cast to uint8_t first because toupper takes values of unsigned char.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(toupper(uint8_t(c)));
    return out;
}

// The bytes of one line read as a byte array.
std::string LineBytes(const VARIANT& v) {
    // Only a one-dimensional byte array is read. Any other variant, or an array whose upper bound
    // is -1, gives an empty line, and the length is the upper bound plus one.
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return {};
    LONG upper = -1;
    SafeArrayGetUBound(v.parray, 1, &upper);
    void* data = nullptr;
    if (upper < 0 || FAILED(SafeArrayAccessData(v.parray, &data))) return {};
    std::string bytes(static_cast<const char*>(data), size_t(upper + 1));
    SafeArrayUnaccessData(v.parray);
    return bytes;
}

}  // namespace

bool HasLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The socket gets the session's timeout at once, so even the first Connect waits at most 60000 ms
// unless SetTimeout changes it.
SmtpSession::SmtpSession() : socket_(NewObject<SocketObject>()), verifyPeer_(DefaultVerifyPeer()) {
    socket_->PutTimeout(timeoutMs_);
}

SmtpSession::~SmtpSession() {
    Close();
}

// The handle is the socket's descriptor, and the session counts as open only while it is positive.
bool SmtpSession::IsOpen() const {
    LONG handle = 0;
    return SUCCEEDED(socket_->GetHandle(&handle)) && handle > 0;
}

// A negative wait becomes 0, which the socket treats as no limit. The value is also passed to the
// socket so both agree.
void SmtpSession::SetTimeout(LONG ms) {
    timeoutMs_ = ms < 0 ? 0 : ms;
    socket_->PutTimeout(timeoutMs_);
}

std::string SmtpSession::LocalDomain() {
    // gethostname may fill one byte less than the buffer, so the zeroed last byte always ends the
    // string, even for a truncated name. An empty name, or one with a line break, falls back to
    // "localhost" because the name goes into HELO or EHLO.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0] || HasLineBreak(name))
        return "localhost";
    return name;
}

// --- connection ------------------------------------------------------------------

LONG SmtpSession::Connect(const std::string& host, LONG port) {
    // Close sends QUIT to any previous server first. host_ is kept for the TLS name check, and the
    // extensions and last reply are cleared so nothing from an earlier server carries over.
    Close();
    host_ = host;
    extensions_.clear();
    lastReply_.clear();
    LONG result = -1;
    Bstr name = Bstr::Attach(BstrFromAcp(host));
    // A failed lookup or connect gives -1 without reading. Otherwise the server's greeting must be
    // 220 for a result of 0.
    if (FAILED(socket_->Connect(name.get(), port, &result)) || result != 0) return -1;
    return CheckReply(220);
}

LONG SmtpSession::ConnectTls(const std::string& host, LONG port) {
    Close();
    host_ = host;
    extensions_.clear();
    lastReply_.clear();
    LONG result = -1;
    Bstr name = Bstr::Attach(BstrFromAcp(host));
    if (FAILED(socket_->Connect(name.get(), port, &result)) || result != 0) return -1;
    // The handshake runs before the greeting is read, so the 220 arrives over TLS. A failed
    // handshake drops the connection without QUIT, since no SMTP was spoken yet.
    if (Handshake() != 0) {
        Drop();
        return -1;
    }
    return CheckReply(220);
}

// Closes without QUIT and resets the data-line state. It is used where the dialogue cannot
// continue.
void SmtpSession::Drop() {
    socket_->Close();
    atLineStart_ = true;
    afterCr_ = false;
}

void SmtpSession::Close() {
    // QUIT is sent without waiting for its reply.
    if (IsOpen()) Send("QUIT\r\n");
    Drop();
}

// --- commands and replies ------------------------------------------------------------

void SmtpSession::Send(std::string_view bytes) {
    if (!IsOpen() || bytes.empty()) return;
    ULONG written = 0;
    // A failed write leaves the socket closed; the reply check then says -1.
    if (FAILED(socket_->Write(bytes.data(), ULONG(bytes.size()), &written)) ||
        written != bytes.size())
        Drop();
}

// For the reply lines "250-first" and "250 last", lastReply_ becomes "250-first\r\n250 last", the
// code 250 comes from the first line, and an expected 250 gives 0. A single "550 no" gives 550.
LONG SmtpSession::CheckReply(int expected) {
    lastReply_.clear();
    if (!IsOpen()) return -1;
    int code = -1;
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
        Variant raw;
        if (FAILED(socket_->ReadRawLine(&raw))) {
            Drop();  // ended, failed or timed out: the dialogue cannot go on
            return -1;
        }
        const std::string line = LineBytes(raw);
        // A reply that would pass kMaxReplyBytes leaves the loop and reaches the Drop below.
        if (lastReply_.size() + line.size() > kMaxReplyBytes) break;
        if (!lastReply_.empty()) lastReply_ += "\r\n";
        lastReply_ += line;
        if (code < 0) code = ReplyCode(line);
        // Only a '-' in the fourth position continues a reply.
        if (line.size() < 4 || line[3] != '-') return code == expected ? 0 : LONG(code);
    }
    Drop();  // a reply without end: not a server this client can talk to
    lastReply_.clear();
    return -1;
}

// On a closed session this returns -1 before CheckReply, so lastReply_ keeps its previous text.
LONG SmtpSession::Command(std::string_view line, int expected) {
    if (!IsOpen()) return -1;
    Send(line);
    return CheckReply(expected);
}

HRESULT SmtpSession::Hello(std::string_view domain, LONG* result) {
    *result = -1;
    if (HasLineBreak(domain)) return E_INVALIDARG;
    domain_ = domain;
    *result = Command("HELO " + std::string(domain) + "\r\n", 250);
    return S_OK;
}

HRESULT SmtpSession::Ehlo(std::string_view domain, LONG* result) {
    *result = -1;
    if (HasLineBreak(domain)) return E_INVALIDARG;
    domain_ = domain;
    extensions_.clear();
    *result = Command("EHLO " + std::string(domain) + "\r\n", 250);
    // After a refused EHLO, extensions_ stays empty because it was cleared above.
    if (*result != 0) return S_OK;
    // Every line after the first names one extension and its parameters.
    size_t start = lastReply_.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const size_t end = lastReply_.find("\r\n", start);
        const std::string_view line =
            std::string_view(lastReply_)
                .substr(start, end == std::string::npos ? end : end - start);
        if (line.size() > 4) extensions_.push_back(Upper(line.substr(4)));
        start = end;
    }
    return S_OK;
}

// Only the first word of each kept line is compared, so "size" matches "SIZE 35882577".
bool SmtpSession::HasExtension(std::string_view keyword) const {
    const std::string wanted = Upper(keyword);
    for (const std::string& line : extensions_) {
        const std::string_view name = std::string_view(line).substr(0, line.find(' '));
        if (name == wanted) return true;
    }
    return false;
}

HRESULT SmtpSession::MailFrom(std::string_view address, LONG* result) {
    *result = -1;
    if (HasLineBreak(address)) return E_INVALIDARG;
    *result = Command("MAIL FROM: <" + std::string(address) + ">\r\n", 250);
    return S_OK;
}

HRESULT SmtpSession::RcptTo(std::string_view address, LONG* result) {
    *result = -1;
    if (HasLineBreak(address)) return E_INVALIDARG;
    *result = Command("RCPT TO: <" + std::string(address) + ">\r\n", 250);
    // "User not local; will forward" accepts the recipient as well.
    if (*result == 251) *result = 0;
    return S_OK;
}

LONG SmtpSession::Reset() {
    return Command("RSET\r\n", 250);
}

// --- message data ----------------------------------------------------------------------

LONG SmtpSession::BeginData() {
    // New data always starts at a line start, so a leading "." is doubled even when an earlier
    // message ended mid-line.
    atLineStart_ = true;
    afterCr_ = false;
    return Command("DATA\r\n", 354);
}

void SmtpSession::WriteData(std::string_view text) {
    if (!IsOpen() || text.empty()) return;
    // The member buffer is reused between calls. The reserve leaves room for some added dots and
    // CRs.
    std::string& out = dataScratch_;
    out.clear();
    out.reserve(text.size() + text.size() / 32 + 8);
    for (const char c : text) {
        // A CR LF split across calls still gives one line end. For "a\r" then "\nb", the first
        // call sends "a\r\n" and leaves afterCr_ set, and the second call skips the LF and sends
        // "b".
        if (c == '\n' && afterCr_) {  // the LF of a CR LF already sent
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            atLineStart_ = true;
            continue;
        }
        // Dot stuffing: ".x" at a line start goes out as "..x", so the server cannot read a data
        // line as the lone "." that ends the data.
        if (atLineStart_ && c == '.') out += '.';
        out += c;
        atLineStart_ = false;
    }
    Send(out);
    // A buffer grown past 64 KiB by a large write is released instead of being held for the
    // session's life.
    if (out.capacity() > 65536) std::string().swap(out);
}

LONG SmtpSession::EndData() {
    if (!IsOpen()) return -1;
    // After "abc" the session sends "\r\n.\r\n". After "abc\n", which already went out as
    // "abc\r\n", it sends only ".\r\n".
    Send(atLineStart_ ? std::string_view(".\r\n") : std::string_view("\r\n.\r\n"));
    atLineStart_ = true;
    afterCr_ = false;
    return CheckReply(250);
}

LONG SmtpSession::SendData(std::string_view text) {
    // A non-zero DATA result, such as 503 or -1, is returned without sending any text.
    const LONG begun = BeginData();
    if (begun != 0) return begun;
    WriteData(text);
    return EndData();
}

HRESULT SmtpSession::SendMail(std::string_view from, std::string_view to, std::string_view text,
                              LONG* result) {
    *result = -1;
    // Both addresses are checked before MAIL FROM, so a bad recipient sends nothing at all.
    if (HasLineBreak(from) || HasLineBreak(to)) return E_INVALIDARG;
    HRESULT hr = MailFrom(from, result);
    if (FAILED(hr) || *result != 0) return hr;
    hr = RcptTo(to, result);
    if (FAILED(hr) || *result != 0) return hr;
    *result = SendData(text);
    if (*result != 0) return S_OK;
    *result = Reset();
    return S_OK;
}

// --- TLS and authentication -----------------------------------------------------------

bool SmtpSession::IsSecure() const {
    return socket_->IsSecure();
}

void SmtpSession::SetVerifyPeer(bool on) {
    verifyPeer_ = on;
}

LONG SmtpSession::Handshake() {
    // The session's setting is copied to the socket at each handshake, so SetVerifyPeer takes
    // effect at the next one. host_ is the name the peer's certificate is checked against.
    socket_->SetVerifyPeer(verifyPeer_);
    return socket_->StartClientTls(host_);
}

LONG SmtpSession::StartTls() {
    const LONG ready = Command("STARTTLS\r\n", 220);
    if (ready != 0) return ready;
    // Bytes that came after the 220 were sent before TLS began: taking them
    // as replies under TLS would let anyone on the path answer for the
    // server, so the session ends instead.
    LONG early = 0;
    // GetDataAvailable counts bytes the stream already buffered past the 220 reply.
    if (FAILED(socket_->GetDataAvailable(&early)) || early != 0 || Handshake() != 0) {
        Drop();
        return -1;
    }
    // Extensions learned before TLS are discarded, and EHLO is sent again. The result of StartTls
    // is the result of that EHLO.
    extensions_.clear();
    LONG result = -1;
    Ehlo(domain_.empty() ? LocalDomain() : domain_, &result);
    return result;
}

HRESULT SmtpSession::Authenticate(std::string_view user, std::string_view password,
                                  std::string_view method, LONG* result) {
    *result = -1;
    // The password may hold CR or LF because it only goes out base64-encoded. A NUL, however,
    // would shift the fields of the PLAIN token.
    if (HasLineBreak(user) || password.find('\0') != std::string_view::npos) return E_INVALIDARG;
    std::string chosen = Upper(method);
    if (!chosen.empty() && chosen != "PLAIN" && chosen != "LOGIN") return E_INVALIDARG;
    if (!IsOpen()) return S_OK;
    // Empty extensions mean no EHLO has succeeded yet in this connection, so one is sent first.
    // Its failure ends the call with its result.
    if (extensions_.empty()) {
        HRESULT hr = Ehlo(domain_.empty() ? LocalDomain() : domain_, result);
        if (FAILED(hr) || *result != 0) return hr;
    }
    if (chosen.empty()) {
        bool plain = false;
        // An AUTH line selects PLAIN when it lists PLAIN as a whole word. The added spaces let it
        // match at either end, so "AUTH LOGIN PLAIN" becomes " AUTH LOGIN PLAIN ", which contains
        // " PLAIN ". Each AUTH line sets the flag anew.
        for (const std::string& line : extensions_) {
            if (line.rfind("AUTH", 0) != 0) continue;
            plain = (" " + line + " ").find(" PLAIN ") != std::string::npos;
        }
        chosen = plain ? "PLAIN" : "LOGIN";
    }
    if (chosen == "PLAIN") {
        // The token is an empty authorization name, NUL, the user, NUL, then the password. User
        // "u" with password "p" gives the bytes 0 'u' 0 'p', which encode as "AHUAcA==".
        std::string token;
        token.reserve(user.size() + password.size() + 2);
        token += '\0';
        token += user;
        token += '\0';
        token += password;
        std::string line = "AUTH PLAIN " + Base64Text(token) + "\r\n";
        *result = Command(line, 235);
        // The plain token and the command line holding it are overwritten before they are freed.
        std::fill(token.begin(), token.end(), '\0');
        std::fill(line.begin(), line.end(), '\0');
        return S_OK;
    }
    *result = Command("AUTH LOGIN\r\n", 334);
    if (*result != 0) return S_OK;
    *result = Command(Base64Text(user) + "\r\n", 334);
    if (*result != 0) return S_OK;
    std::string line = Base64Text(password) + "\r\n";
    *result = Command(line, 235);
    std::fill(line.begin(), line.end(), '\0');
    return S_OK;
}

}  // namespace tarnix
