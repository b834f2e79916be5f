// Small helpers for header values.
#include "http/header_text.h"

namespace tarnix::http {

// Only spaces and tabs are stripped, from both ends; other control bytes stay.
std::string_view TrimWhitespace(std::string_view text) {
    while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
    return text;
}

bool ParseDecimal(std::string_view text, uint64_t* value) {
    constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
    if (text.empty()) return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // The test runs before the multiply, so result * 10 + digit never exceeds INT64_MAX. For
        // example, 922337203685477580 followed by the digit 8 fails, while 7 passes.
        if (result > (kMax - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

namespace {

std::string_view OpaqueTag(std::string_view tag) {
    // Both "W/" and "w/" are stripped, so a weak and a strong tag with the same quoted text
    // compare equal.
    if (tag.size() >= 2 && (tag[0] == 'W' || tag[0] == 'w') && tag[1] == '/') tag.remove_prefix(2);
    return tag;
}

}  // namespace

bool EntityTagMatches(std::string_view if_none_match, std::string_view etag) {
    // An empty etag matches nothing, not even "*".
    if (etag.empty()) return false;
    std::string_view wanted = OpaqueTag(etag);
    bool matched = false;
    // Tags are quoted and hold no commas, so the list splits at commas.
    ForEachListToken(if_none_match, [&](std::string_view tag, std::string_view) {
        // The callback keeps running after a match; only the flag is set.
        if (tag == "*" || OpaqueTag(tag) == wanted) matched = true;
    });
    return matched;
}

}  // namespace tarnix::http
