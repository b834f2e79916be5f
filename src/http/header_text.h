#pragma once
// Small helpers for header values: white space, decimal numbers and
// comma-separated token lists.

#include <cstdint>
#include <string_view>

namespace tarnix::http {

constexpr bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimWhitespace(std::string_view text);

// Digits only (no sign, no spaces), at most 2^63 - 1: false otherwise.
bool ParseDecimal(std::string_view text, uint64_t* value);

// True when an If-None-Match value ("*" or a list of entity tags) matches
// `etag`. Weak tags (W/"...") match by their opaque part, as a GET allows.
bool EntityTagMatches(std::string_view if_none_match, std::string_view etag);

// Calls `fn(token, parameters)` for each comma-separated element of a list
// header, trimmed; `parameters` is the text after the first ';' (or empty).
template <typename Fn>
void ForEachListToken(std::string_view list, Fn&& fn) {
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        size_t semi = item.find(';');
        std::string_view params = semi == std::string_view::npos
                                      ? std::string_view()
                                      : TrimWhitespace(item.substr(semi + 1));
        std::string_view token = TrimWhitespace(item.substr(0, semi));
        if (!token.empty()) fn(token, params);
    }
}

}  // namespace tarnix::http
