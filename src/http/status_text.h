#pragma once
// The status table: the text after "HTTP/1.1 " for each status code, and
// which statuses never carry a body.

#include <string_view>

namespace tarnix::http {

// "404 File Not Found" for 404. A code below 100 or from 600 up, or one
// past the last entry of its class, gives "500 Internal Server Error".
std::string_view StatusText(int code);

// 1xx, 204 and 304 answers end at their headers: no body and no
// Content-Length other than the one a HEAD would have had.
constexpr bool StatusHasNoBody(int code) {
    return (code >= 100 && code < 200) || code == 204 || code == 304;
}

}  // namespace tarnix::http
