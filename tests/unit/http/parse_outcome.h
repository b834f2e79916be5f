/*
 * Captures a RequestParser's state in Outcome, a value type whose defaults equal the result of a
 * bare "GET / HTTP/1.1" request with no headers, so table rows state only what differs. Snapshot
 * reads the parser's status and its request record and copies each text into an owned string. The
 * defaulted == compares every member, pending bytes included, and operator<< lets gtest print both
 * sides when a comparison fails. Tests use it to check that feeding one input whole or in pieces
 * gives equal Outcomes.
 */
#pragma once
// Test helper: a copy of what the parser produced, comparable and printable,
// so one request fed in different pieces can be checked for the same result.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "http/request_parser.h"

namespace tarnix::http::parse_check {

struct Outcome {
    int status = 0;  // 0 complete, -1 incomplete, else the error status
    int method = 0;
    std::string url = "/";
    std::string query;
    std::string protocol = "HTTP/1.1";
    std::string host;
    int port = 80;
    bool keep_alive = true;
    uint64_t content_length = 0;
    int range_kind = 0;
    uint64_t range_first = 0;
    uint64_t range_last = 0;
    bool utf8_url = false;
    bool depth = false;
    size_t headers = 0;
    std::string pending;
    // pending is compared too, so callers whose pending bytes depend on arrival pattern clear it
    // before comparing.
    bool operator==(const Outcome&) const = default;
};

inline Outcome Snapshot(const RequestParser& parser) {
    const Request& r = parser.request();
    Outcome o;
    // error_status is read only when the parse is neither complete nor incomplete, so any positive
    // status is an HTTP error code.
    o.status = parser.status() == ParseStatus::kComplete     ? 0
               : parser.status() == ParseStatus::kIncomplete ? -1
                                                             : parser.error_status();
    o.method = static_cast<int>(r.method);
    // Each view is copied into a std::string, so an Outcome stays comparable after its parser is
    // reset or destroyed.
    o.url = std::string(r.url);
    o.query = std::string(r.query);
    o.protocol = std::string(r.protocol);
    o.host = std::string(r.host_name);
    o.port = r.port;
    o.keep_alive = r.keep_alive;
    o.content_length = r.content_length;
    o.range_kind = static_cast<int>(r.range.kind);
    o.range_first = r.range.first;
    o.range_last = r.range.last;
    o.utf8_url = r.utf8_url;
    o.depth = r.depth;
    // Only the header count is kept; names and values are checked by tests that read the request
    // directly.
    o.headers = r.headers.size();
    o.pending = std::string(parser.Pending());
    return o;
}

// Declared in Outcome's namespace so gtest finds it by argument-dependent lookup when printing a
// failed comparison.
inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{status " << o.status << ", method " << o.method << ", url '" << o.url
              << "', query '" << o.query << "', protocol '" << o.protocol << "', host '" << o.host
              << "':" << o.port << ", keep_alive " << o.keep_alive << ", length "
              << o.content_length << ", range " << o.range_kind << ":" << o.range_first << "-"
              << o.range_last << ", utf8 " << o.utf8_url << ", depth " << o.depth << ", headers "
              << o.headers << ", pending '" << o.pending << "'}";
}

}  // namespace tarnix::http::parse_check
