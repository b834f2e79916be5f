#pragma once
// The request record: what the parser read from one request's head. Texts
// are views into the connection's request buffer (RequestParser) and stay
// valid until the parser moves on to the next request.

#include <cstdint>
#include <span>
#include <string_view>

#include "http/byte_range.h"
#include "platform/wintypes.h"

namespace tarnix::http {

// Method codes, in the order scripts and logs know them.
enum class Method : int32_t {
    kGet = 0,
    kPost = 1,
    kHead = 2,
    kOptions = 3,
    kPropfind = 4,
    kDelete = 5,
    kPut = 6,
    kMove = 7,
    kCopy = 8,
    kMkcol = 9,
    kOther = 10,  // answered 400
};

// The method code of a request-line token (compared without case).
Method MethodFromToken(std::string_view token);

// Content codings the client accepts (Accept-Encoding), as bits.
enum AcceptedEncoding : uint8_t {
    kAcceptGzip = 1,
    kAcceptDeflate = 2,
};

struct HeaderField {
    std::string_view name;   // as received
    std::string_view value;  // without surrounding white space
};

struct Request {
    std::string_view method_text;  // first token of the request line, as received
    Method method = Method::kGet;
    std::string_view url;       // path part of the request target, undecoded
    std::string_view query;     // after the '?', undecoded
    std::string_view protocol;  // "HTTP/1.1"; empty for a request line without a version

    std::string_view host_name;  // Host up to the port
    int32_t port = 80;           // Host's port; 80 when absent
    std::string_view user_agent;
    std::string_view content_type;
    std::string_view cookie_text;
    std::string_view accept_encoding;  // raw value
    uint8_t accepted_encodings = 0;    // AcceptedEncoding bits
    std::string_view if_none_match;

    bool has_content_length = false;
    uint64_t content_length = 0;  // 0 when absent
    bool chunked = false;         // Transfer-Encoding: chunked (answered 411)

    ByteRange range;
    SYSTEMTIME if_modified_since{};  // all zero when absent or invalid

    bool keep_alive = false;
    bool utf8_url = false;  // Content-Language with a method beyond GET/POST/HEAD
    bool depth = false;     // Depth other than "0" with a method beyond GET/POST/HEAD

    std::span<const HeaderField> headers;  // every stored header, in arrival order
};

}  // namespace tarnix::http
