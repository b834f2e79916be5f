// The request parser: request line, headers and the record they fill.
#include "http/request_parser.h"

#include <algorithm>
#include <cstring>

#include "http/header_text.h"
#include "http/http_date.h"
#include "platform/ascii.h"
#include "platform/codepage.h"

namespace tarnix::http {
namespace {

// The limit is applied to the name part only, after SplitHost has removed the port (brackets
// included for an IPv6 literal). It holds both for the Host header and for an absolute request
// target.
constexpr size_t kMaxHostName = 255;  // a DNS name has at most 253 bytes

// A client that sends these methods with this agent is refused.
constexpr std::string_view kRefusedWebFolderAgent = "Microsoft-WebDAV-MiniRedir";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && AsciiEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// "HTTP/d.d": false for anything else; `major` gets the first digit.
bool IsProtocolToken(std::string_view protocol, char* major) {
    // The token must be exactly 8 bytes with "HTTP/" in any case. ReadRequestLine relies on this
    // length when it reads protocol[7].
    if (protocol.size() != 8 || !StartsWithNoCase(protocol, "HTTP/")) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(protocol[5]) || protocol[6] != '.' || !digit(protocol[7])) return false;
    *major = protocol[5];
    return true;
}

// Splits a Host value into name and port; false when the port is not a
// number from 0 to 65535 or a bracketed address is not closed.
bool SplitHost(std::string_view value, std::string_view* name, int32_t* port) {
    size_t name_end;
    // For "[::1]:8080", close is 4 and name_end is 5, so the name is "[::1]" and the port is 8080.
    // After the bracket, only a colon or the end is allowed.
    if (!value.empty() && value.front() == '[') {
        size_t close = value.find(']');
        if (close == std::string_view::npos) return false;
        name_end = close + 1;
        if (name_end < value.size() && value[name_end] != ':') return false;
    } else {
        // When find returns npos, min turns it into size, meaning there is no port.
        name_end = std::min(value.find(':'), value.size());
    }
    *name = value.substr(0, name_end);
    // With no port, *port is left untouched, so it keeps its previous value (80 for a fresh
    // record).
    if (name_end == value.size()) return true;
    uint64_t number = 0;
    // An empty port, as in "host:", fails ParseDecimal. So does an unbracketed IPv6 address such
    // as "a:b:c".
    if (!ParseDecimal(value.substr(name_end + 1), &number) || number > 65535) return false;
    *port = static_cast<int32_t>(number);
    return true;
}

uint8_t AcceptedEncodings(std::string_view value) {
    uint8_t accepted = 0;
    uint8_t refused = 0;
    bool any = false;
    ForEachListToken(value, [&](std::string_view coding, std::string_view params) {
        // "q=0", "q=0.0", "q=0.000": the coding is refused.
        bool zero = false;
        if (StartsWithNoCase(params, "q=")) {
            std::string_view q = TrimWhitespace(params.substr(2));
            // Only zeros and dots count as a zero weight. "q=0.5" keeps the coding because '5' is
            // found.
            zero = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
        }
        uint8_t bit = 0;
        if (AsciiEqualsNoCase(coding, "gzip") || AsciiEqualsNoCase(coding, "x-gzip"))
            bit = kAcceptGzip;
        else if (AsciiEqualsNoCase(coding, "deflate"))
            bit = kAcceptDeflate;
        else if (coding == "*")
            any = !zero;
        // An unknown coding has bit 0, so it changes neither mask.
        if (zero)
            refused |= bit;
        else
            accepted |= bit;
    });
    // The wildcard adds only the codings that were not named with q=0. For "gzip;q=0, *", the
    // result is deflate alone.
    if (any) accepted |= static_cast<uint8_t>((kAcceptGzip | kAcceptDeflate) & ~refused);
    // A refusal wins over an acceptance of the same bit. "gzip, x-gzip;q=0" gives no gzip.
    return static_cast<uint8_t>(accepted & ~refused);
}

}  // namespace

Method MethodFromToken(std::string_view token) {
    // Each index equals its Method value, so this order must match the enum.
    static constexpr std::string_view kTokens[] = {"GET",    "POST", "HEAD", "OPTIONS", "PROPFIND",
                                                   "DELETE", "PUT",  "MOVE", "COPY",    "MKCOL"};
    for (size_t i = 0; i < std::size(kTokens); ++i)
        if (AsciiEqualsNoCase(token, kTokens[i])) return static_cast<Method>(i);
    return Method::kOther;
}

bool RetriesPathAsUtf8(const Request& request) {
    // This holds for the method codes GET through DELETE (0 to 5) when no Content-Language header
    // was seen and the thread's code page is not UTF-8.
    return static_cast<int32_t>(request.method) <= static_cast<int32_t>(Method::kDelete) &&
           !request.utf8_url && ThreadCodePage() != CP_UTF8;
}

// Limits of zero still allocate one byte and one field, so capacity_ is never 0.
RequestParser::RequestParser(const ParserLimits& limits)
    : limits_(limits),
      buffer_(new char[std::max<size_t>(limits.head, 1)]),
      capacity_(std::max<size_t>(limits.head, 1)),
      headers_(new HeaderField[std::max<size_t>(limits.headers, 1)]) {}

std::span<char> RequestParser::ReceiveSpace() {
    // The caller writes received bytes here and then calls Received with the count. When the
    // buffer is full, the span is empty.
    return {buffer_.get() + size_, capacity_ - size_};
}

ParseStatus RequestParser::Received(size_t count) {
    // The count is clamped to the free space. Once the status is complete or an error, bytes are
    // only stored, and they are parsed after Next.
    size_ += std::min(count, capacity_ - size_);
    return status_ == ParseStatus::kIncomplete ? Parse() : status_;
}

size_t RequestParser::Feed(std::string_view bytes) {
    // Only what fits is copied. The caller must feed the rest after Next frees space.
    size_t count = std::min(bytes.size(), capacity_ - size_);
    if (count != 0) std::memcpy(buffer_.get() + size_, bytes.data(), count);
    Received(count);
    return count;
}

std::string_view RequestParser::Pending() const {
    // These are the bytes after the head: the start of a body or of a pipelined request. Before
    // the head is complete, the view is empty.
    if (status_ != ParseStatus::kComplete) return {};
    return {buffer_.get() + head_end_, size_ - head_end_};
}

ParseStatus RequestParser::Next(size_t pending_used) {
    if (status_ != ParseStatus::kComplete) {
        // After an error, every buffered byte is discarded, including any that followed the bad
        // request.
        Reset();
        return status_;
    }
    // The head is dropped along with the body bytes the caller consumed, clamped to what is
    // buffered. With size_ 500, head_end_ 300 and pending_used 150, 450 bytes go and 50 are parsed
    // at once.
    size_t drop = head_end_ + std::min(pending_used, size_ - head_end_);
    std::memmove(buffer_.get(), buffer_.get() + drop, size_ - drop);
    size_ -= drop;
    line_start_ = scan_ = head_end_ = 0;
    line_read_ = false;
    status_ = ParseStatus::kIncomplete;
    error_status_ = 0;
    // The memmove has just moved the bytes that the old record's views pointed into, so the record
    // must be cleared.
    ClearRecord();
    return size_ != 0 ? Parse() : status_;
}

void RequestParser::Reset() {
    size_ = line_start_ = scan_ = head_end_ = 0;
    line_read_ = false;
    status_ = ParseStatus::kIncomplete;
    error_status_ = 0;
    ClearRecord();
}

void RequestParser::ClearRecord() {
    // Assigning a fresh Request also restores port 80 and the other defaults.
    request_ = Request();
    header_count_ = 0;
    header_lines_ = 0;
    has_host_ = false;
    host_from_target_ = false;
    other_coding_ = false;
    connection_close_ = false;
}

ParseStatus RequestParser::Fail(int status) {
    status_ = ParseStatus::kError;
    error_status_ = status;
    // An error always ends the connection. Since status_ is no longer kIncomplete, Received stops
    // parsing.
    request_.keep_alive = false;
    return status_;
}

// Finds each line's end in the bytes not yet scanned; a line still open at
// the end of the buffer waits for more bytes unless it already breaks a limit.
ParseStatus RequestParser::Parse() {
    const char* base = buffer_.get();
    while (status_ == ParseStatus::kIncomplete) {
        // The search starts at scan_, not at line_start_, so bytes already searched are not
        // searched again.
        const void* found = std::memchr(base + scan_, '\n', size_ - scan_);
        if (found == nullptr) {
            scan_ = size_;
            size_t open = size_ - line_start_;
            // The limit for an open line depends on whether the request line was read: 414 for the
            // request line, 413 for a header. A full buffer with no line end fails the same way.
            if (open > (line_read_ ? limits_.header_line : limits_.request_line) ||
                size_ == capacity_)
                return Fail(line_read_ ? 413 : 414);
            return status_;
        }
        size_t end = static_cast<size_t>(static_cast<const char*>(found) - base);
        std::string_view line(base + line_start_, end - line_start_);
        // Both the line start and the scan position move past the LF, ready for the next line.
        line_start_ = scan_ = end + 1;
        // Stripping only a final CR lets both CRLF and bare LF end a line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length is checked after the CR is removed, so the CR does not count toward the
        // limit.
        if (line.size() > (line_read_ ? limits_.header_line : limits_.request_line))
            return Fail(line_read_ ? 413 : 414);
        // A bare CR or a NUL inside a line is read differently by other
        // servers on the path: refuse rather than guess.
        if (line.find('\r') != std::string_view::npos || std::memchr(line.data(), 0, line.size()))
            return Fail(400);
        ParseStatus step = line_read_ ? ReadHeader(line) : ReadRequestLine(line);
        // A complete or failed step stops the loop, which leaves any bytes that follow for
        // Pending.
        if (step != ParseStatus::kIncomplete) return step;
    }
    return status_;
}

ParseStatus RequestParser::ReadRequestLine(std::string_view line) {
    // line_read_ stays false here, so a blank line does not count as the request line.
    if (line.empty()) return ParseStatus::kIncomplete;  // blank lines between requests
    line_read_ = true;
    Request& r = request_;
    size_t space = line.find(' ');
    // The method is recorded before the checks below, so a failed request still carries its
    // method.
    r.method_text = line.substr(0, space);
    r.method = MethodFromToken(r.method_text);
    if (space == std::string_view::npos) return Fail(400);
    // Several spaces between the tokens are accepted.
    size_t at = line.find_first_not_of(' ', space);
    if (at == std::string_view::npos) return Fail(400);
    // The path ends at the first space or '?'.
    size_t url_end = std::min(line.find_first_of(" ?", at), line.size());
    r.url = line.substr(at, url_end - at);
    if (r.url.empty()) return Fail(400);
    // A target that is neither a path nor an http or https URL, such as "*", passes through as it
    // was received.
    if (r.url.front() != '/' && SplitAbsoluteTarget() != ParseStatus::kIncomplete) return status_;
    at = url_end;
    if (at < line.size() && line[at] == '?') {
        // The query runs to the next space, or to the end of the line when the version is absent.
        size_t query_end = std::min(line.find(' ', at + 1), line.size());
        r.query = line.substr(at + 1, query_end - at - 1);
        at = query_end;
    }
    at = std::min(line.find_first_not_of(' ', at), line.size());
    r.protocol = line.substr(at);
    if (!r.protocol.empty()) {
        char major = 0;
        if (!IsProtocolToken(r.protocol, &major)) return Fail(400);
        // A well-formed version whose major digit is not 1, such as "HTTP/2.0", gets 505 rather
        // than 400.
        if (major != '1') return Fail(505);
    }
    // A path or query cut short would name another resource.
    if (r.url.size() > limits_.url || r.query.size() > limits_.url) return Fail(414);
    if (r.protocol.empty()) {
        // A request line without a version has no headers.
        if (r.method == Method::kOther) return Fail(400);
        // With no headers, the head ends right after this line, and any bytes that follow are
        // Pending.
        head_end_ = line_start_;
        status_ = ParseStatus::kComplete;
        return status_;
    }
    // protocol[7] is the minor digit, so HTTP/1.1 starts as keep-alive and HTTP/1.0 does not. A
    // later Connection header can change this.
    r.keep_alive = r.protocol[7] > '0';
    return ParseStatus::kIncomplete;
}

// "http://host:port/path" (as sent to proxies): the authority becomes the
// host name and port, the rest the path.
ParseStatus RequestParser::SplitAbsoluteTarget() {
    Request& r = request_;
    size_t scheme_end = r.url.find("://");
    if (scheme_end == std::string_view::npos) return ParseStatus::kIncomplete;
    std::string_view scheme = r.url.substr(0, scheme_end);
    if (!AsciiEqualsNoCase(scheme, "http") && !AsciiEqualsNoCase(scheme, "https"))
        return ParseStatus::kIncomplete;
    std::string_view rest = r.url.substr(scheme_end + 3);
    size_t slash = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, slash);
    // An authority with userinfo ('@') is refused, as is an empty one.
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        !SplitHost(authority, &r.host_name, &r.port) || r.host_name.size() > kMaxHostName)
        return Fail(400);
    host_from_target_ = true;
    r.url = slash < rest.size() ? rest.substr(slash) : std::string_view("/");
    return ParseStatus::kIncomplete;
}

ParseStatus RequestParser::ReadHeader(std::string_view line) {
    // The blank line ends the head.
    if (line.empty()) return EndOfHead();
    // Continuation lines (obsolete folding) are refused, as is white space
    // before the colon: both let two readers see different headers.
    if (IsSpaceOrTab(line.front())) return Fail(400);
    // Every header line counts, including ignored ones. Because at most limits_.headers lines are
    // stored, header_count_ stays within the headers_ array.
    if (++header_lines_ > limits_.headers) return Fail(413);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return ParseStatus::kIncomplete;  // not a field: ignored
    std::string_view name = line.substr(0, colon);
    if (std::any_of(name.begin(), name.end(), IsSpaceOrTab)) return Fail(400);
    std::string_view value = TrimWhitespace(line.substr(colon + 1));
    // A field with an empty value is dropped without being stored, and so is a line with no colon
    // (707).
    if (name.empty() || value.empty()) return ParseStatus::kIncomplete;
    headers_[header_count_++] = HeaderField{name, value};
    // The span is refreshed after each store, so it covers every field kept so far.
    request_.headers = {headers_.get(), header_count_};
    return ApplyHeader(name, value);
}

ParseStatus RequestParser::ApplyHeader(std::string_view name, std::string_view value) {
    Request& r = request_;
    if (AsciiEqualsNoCase(name, "Content-Length")) {
        uint64_t length = 0;
        if (!ParseDecimal(value, &length)) return Fail(400);
        // A repeated Content-Length is accepted only when it carries the same number.
        if (r.has_content_length && length != r.content_length) return Fail(400);
        r.has_content_length = true;
        r.content_length = length;
    } else if (AsciiEqualsNoCase(name, "Range")) {
        // A later Range header replaces an earlier one.
        r.range = ParseByteRange(value);
    } else if (AsciiEqualsNoCase(name, "Content-Type")) {
        r.content_type = value;
    } else if (AsciiEqualsNoCase(name, "Cookie")) {
        r.cookie_text = value;
    } else if (AsciiEqualsNoCase(name, "Accept-Encoding")) {
        r.accept_encoding = value;
        r.accepted_encodings = AcceptedEncodings(value);
    } else if (AsciiEqualsNoCase(name, "Connection")) {
        ForEachListToken(value, [&](std::string_view option, std::string_view) {
            // When both "close" and "keep-alive" are present, EndOfHead lets close win.
            if (AsciiEqualsNoCase(option, "close")) connection_close_ = true;
            if (AsciiEqualsNoCase(option, "keep-alive")) r.keep_alive = true;
        });
    } else if (AsciiEqualsNoCase(name, "Host")) {
        // A second Host is refused, even when the host came from an absolute target.
        if (has_host_) return Fail(400);
        has_host_ = true;
        // The host named by an absolute request target wins over the header.
        if (host_from_target_) return ParseStatus::kIncomplete;
        if (!SplitHost(value, &r.host_name, &r.port) || r.host_name.size() > kMaxHostName)
            return Fail(400);
    } else if (AsciiEqualsNoCase(name, "If-Modified-Since")) {
        // An invalid date leaves if_modified_since all zero.
        ParseHttpDate(value, &r.if_modified_since);
    } else if (AsciiEqualsNoCase(name, "If-None-Match")) {
        r.if_none_match = value;
    } else if (AsciiEqualsNoCase(name, "User-Agent")) {
        r.user_agent = value;
    } else if (AsciiEqualsNoCase(name, "Transfer-Encoding")) {
        ForEachListToken(value, [&](std::string_view coding, std::string_view) {
            if (AsciiEqualsNoCase(coding, "chunked"))
                r.chunked = true;
            else
                other_coding_ = true;
        });
    }
    // Web folder requests (methods beyond GET, POST and HEAD).
    if (static_cast<int32_t>(r.method) > static_cast<int32_t>(Method::kHead)) {
        if (AsciiEqualsNoCase(name, "User-Agent") &&
            StartsWithNoCase(value, kRefusedWebFolderAgent))
            r.method = Method::kOther;
        else if (AsciiEqualsNoCase(name, "Content-Language"))
            r.utf8_url = true;
        else if (AsciiEqualsNoCase(name, "Depth"))
            r.depth = value != "0";
    }
    return ParseStatus::kIncomplete;
}

ParseStatus RequestParser::EndOfHead() {
    Request& r = request_;
    // line_start_ already points past the blank line, so Pending starts at the first body byte.
    head_end_ = line_start_;
    if (connection_close_) r.keep_alive = false;
    // A body whose end we cannot find must not be read as the next request.
    if (other_coding_) return Fail(501);
    if (r.chunked) return Fail(411);
    if (r.method == Method::kOther) return Fail(400);
    status_ = ParseStatus::kComplete;
    return status_;
}

}  // namespace tarnix::http
