#pragma once
// The HTML sanitizer behind IEncoding.HtmlFormat: it turns an HTML fragment
// into a filtered, regularly laid-out one for display. Unknown elements,
// scripts, comments, attributes outside the kept list and style
// declarations outside the property list are dropped; element nesting is
// repaired against each element's nesting row; the output is broken into
// CR LF lines by the elements' layout classes.
//
// Beyond the tables, nothing executable passes: URLs in href, src, lowsrc
// and background are checked after their entities and blanks are decoded
// (only http, https, mailto, ftp and relative URLs stay), style values that
// can run code (expression(), script URLs, bindings, escapes) are dropped,
// and a '<' that starts no kept tag is written as "&lt;" so that removed
// markup cannot join surrounding text into a new tag.
//
// Each call keeps its own state, so calls on several threads run at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix {

// Layout and nesting classes of an element.
constexpr uint8_t kHtmlDropContent = 0x01;  // dropped with the text that follows (style, title)
constexpr uint8_t kHtmlContainer = 0x02;    // opened and closed (has an end tag)
constexpr uint8_t kHtmlBreakBefore = 0x04;  // a line break before the start tag
constexpr uint8_t kHtmlBreakInside =
    0x08;  // a line break after the start tag and before the end tag
constexpr uint8_t kHtmlBreakAfter = 0x10;    // a line break after the end tag
constexpr uint8_t kHtmlPreformatted = 0x20;  // white space kept as it is inside (pre)

struct HtmlTag {
    std::string_view name;  // lower case
    uint8_t classBits;
    // Character 0: the element's own mark; character k + 1: its relation to
    // the open element with table index k ('0' to '3').
    std::string_view nesting;
};

constexpr size_t kHtmlTagCount = 64;

// The elements in table (alphabetical) order.
const HtmlTag* HtmlTagTable();
// The table index of a lower-case element name, or -1.
int FindHtmlTag(std::string_view lowerName);
bool IsKeptHtmlAttribute(std::string_view lowerName);
bool IsKeptStyleProperty(std::string_view lowerName);

// True when a URL attribute value (quotes removed, entities not yet
// decoded) is http, https, mailto, ftp or relative.
bool IsSafeHtmlUrl(std::string_view value);
// True when a style value (as written, with its leading ':') cannot run code.
bool IsSafeStyleValue(std::string_view value);

// The sanitized form of a UTF-8 fragment (UTF-8 out).
std::string SanitizeHtml(std::string_view html);

}  // namespace tarnix
