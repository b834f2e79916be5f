// The sanitizer's tables: the elements it knows with their layout classes
// and nesting rows, the attributes it keeps and the style properties it
// lets through. Kept as data: changing what is allowed means editing a row.

#include "library/html_format.h"

#include <algorithm>

namespace tarnix {

namespace {

// Element name, class bits, nesting row (character 0: the element's own
// mark; character k + 1: its relation to the open element with index k).
constexpr HtmlTag kTags[] = {
    {"a", 0x02, "00000000302000020000020000000000000000220000000100000000210200000"},
    {"acronym", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"address", 0x1E, "20000002322000220022220000000000000000222200320100000022212220202"},
    {"b", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"bdo", 0x16, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"big", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"blockquote", 0x16, "20020000322000220022220000000000000000222200320100000022212220202"},
    {"br", 0x08, "00000000000000000000000000000000000000000000000100000000010000000"},
    {"button", 0x16, "30030003302300000033300003333330000000223300330100000022212220203"},
    {"caption", 0x1E, "11111111300111001111101011111110100111001100101111101100010000111"},
    {"center", 0x1E, "00000000322000020000020000000000000000220000300100000000210200000"},
    {"cite", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"code", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"colgroup", 0x1E, "11111111300111001111101011111110100111001100101111101100010000111"},
    {"dd", 0x16, "20020002322000000022220000000000000000222200220100000022212220202"},
    {"del", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"dfn", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"dir", 0x16, "20020002322000220002220000000000000000222200320100000022212220202"},
    {"div", 0x16, "00020002322000020020220000000000000000222200320100000022212220202"},
    {"dl", 0x1E, "20020002322000220022020000000000000000222200320100000022212220202"},
    {"dt", 0x16, "20020002322000020022200000000000000000222200220100000022212220202"},
    {"em", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"embed", 0x0C, "00000000300000000000000000000000000000000000000100000000010000000"},
    {"font", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"h1", 0x16, "00000000322000020000020000222220000000220000300100000000210200000"},
    {"h2", 0x16, "00000000322000020000020002022220000000220000300100000000210200000"},
    {"h3", 0x16, "00000000322000020000020002202220000000220000300100000000210200000"},
    {"h4", 0x16, "00000000322000020000020002220220000000220000300100000000210200000"},
    {"h5", 0x16, "00000000322000020000020002222020000000220000300100000000210200000"},
    {"h6", 0x16, "00000000322000020000020002222200000000220000300100000000210200000"},
    {"hr", 0x0C, "00000000300000000000000000000000000000000000000100000000010000000"},
    {"i", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"img", 0x00, "00000000300000000000000000000000000000000000000100000000010000000"},
    {"input", 0x0C, "00000000300000000000000000000000000000000000000000000000010000000"},
    {"ins", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"kbd", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"label", 0x16, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"li", 0x04, "20020002322000020022220000000000000000022200220100000022212220202"},
    {"marquee", 0x1E, "30030003302300000033300003333330000000203300330100000022212220203"},
    {"menu", 0x1E, "20020002322000220022220000000000000000220200320100000022212220202"},
    {"ol", 0x1E, "20020002322000220022220000000000000000222000320100000022212220202"},
    {"optgroup", 0x16, "11111111300111001111101011111110100111001100101211101100010000011"},
    {"option", 0x16, "11111111300111001111101011111110100111001100101211101100010000011"},
    {"p", 0x04, "20020002322000220022220000000000000000222200020100000022212220202"},
    {"pre", 0x36, "20020002322000020022220000000000000000222200200100000022212220202"},
    {"q", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"select", 0x1E, "22222222202222222222222222222222222222222222222122202222212220222"},
    {"small", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"span", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"strong", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"style", 0x01, "11111111000111001111101011111110100111001100101111101100010000011"},
    {"sub", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"sup", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"table", 0x1E, "30030003300000200033300000000000000000223322330100000001012020103"},
    {"tbody", 0x1E, "11111111300111001111101011111110100111001100101111101120010000111"},
    {"td", 0x16, "11111111300111001111101011111110100111001100101111101100010000211"},
    {"textarea", 0x16, "22222222202222222222222222222222222222222222222222202222212220222"},
    {"tfoot", 0x1E, "11111111300111001111101011111110100111001100101111101100010000111"},
    {"th", 0x16, "11111111300111001111101011111110100111001100101111101100010000011"},
    {"thead", 0x1E, "11111111300111001111101011111110100111001100101111101100010000111"},
    {"title", 0x01, "11111111111111111111111111111111111111111111111111101111111110111"},
    {"tr", 0x16, "11111111300111001111101011111110100111001100101111101122012020011"},
    {"tt", 0x02, "00000000322000020000020000000000000000220000000100000000210200000"},
    {"ul", 0x1E, "20020002322000220022220000000000000000222200320100000022212220200"},
};
static_assert(std::size(kTags) == kHtmlTagCount);

// Attributes written through (names lower case, in order for searching).
constexpr std::string_view kAttributes[] = {
    "align",
    "alt",
    "background",
    "bgcolor",
    "border",
    "bordercolor",
    "bordercolordark",
    "bordercolorlight",
    "cellpadding",
    "cellspacing",
    "clear",
    "color",
    "cols",
    "colspan",
    "dir",
    "direction",
    "disabled",
    "face",
    "frame",
    "galleryimg",
    "headers",
    "height",
    "href",
    "loop",
    "lowsrc",
    "rows",
    "rowspan",
    "rules",
    "scope",
    "scrollamount",
    "scrolldelay",
    "size",
    "span",
    "src",
    "start",
    "summary",
    "target",
    "text",
    "title",
    "truespeed",
    "type",
    "units",
    "unselectable",
    "urn",
    "valign",
    "value",
    "volume",
    "vspace",
    "width",
    "wrap",
};

// Style properties written through (lower case, in order for searching).
constexpr std::string_view kStyleProperties[] = {
    "background",
    "background-attachment",
    "background-color",
    "background-image",
    "background-position",
    "background-position-x",
    "background-position-y",
    "background-repeat",
    "border",
    "border-bottom",
    "border-bottom-color",
    "border-bottom-style",
    "border-bottom-width",
    "border-collapse",
    "border-color",
    "border-left",
    "border-left-color",
    "border-left-style",
    "border-left-width",
    "border-right",
    "border-right-color",
    "border-right-style",
    "border-right-width",
    "border-style",
    "border-top",
    "border-top-color",
    "border-top-style",
    "border-top-width",
    "border-width",
    "clear",
    "color",
    "direction",
    "float",
    "font",
    "font-family",
    "font-size",
    "font-style",
    "font-variant",
    "font-weight",
    "height",
    "layout-flow",
    "layout-grid",
    "layout-grid-char",
    "layout-grid-line",
    "layout-grid-mode",
    "layout-grid-type",
    "letter-spacing",
    "line-break",
    "line-height",
    "margin",
    "margin-bottom",
    "margin-left",
    "margin-right",
    "margin-top",
    "min-height",
    "padding",
    "padding-bottom",
    "padding-left",
    "padding-right",
    "padding-top",
    "ruby-align",
    "ruby-overhang",
    "ruby-position",
    "scrollbar-3dlight-color",
    "scrollbar-arrow-color",
    "scrollbar-base-color",
    "scrollbar-darkshadow-color",
    "scrollbar-face-color",
    "scrollbar-highlight-color",
    "scrollbar-shadow-color",
    "scrollbar-track-color",
    "table-layout",
    "text-align",
    "text-align-last",
    "text-autospace",
    "text-decoration",
    "text-indent",
    "text-justify",
    "text-kashida-space",
    "text-overflow",
    "text-transform",
    "text-underline-position",
    "unicode-bidi",
    "vertical-align",
    "white-space",
    "width",
    "word-break",
    "word-spacing",
    "word-wrap",
};

bool Contains(const std::string_view* begin, const std::string_view* end, std::string_view name) {
    return std::binary_search(begin, end, name);
}

}  // namespace

const HtmlTag* HtmlTagTable() {
    return kTags;
}

int FindHtmlTag(std::string_view lowerName) {
    const HtmlTag* end = kTags + kHtmlTagCount;
    const HtmlTag* at = std::lower_bound(
        kTags, end, lowerName, [](const HtmlTag& t, std::string_view n) { return t.name < n; });
    return at != end && at->name == lowerName ? int(at - kTags) : -1;
}

bool IsKeptHtmlAttribute(std::string_view lowerName) {
    return Contains(std::begin(kAttributes), std::end(kAttributes), lowerName);
}

bool IsKeptStyleProperty(std::string_view lowerName) {
    return Contains(std::begin(kStyleProperties), std::end(kStyleProperties), lowerName);
}

}  // namespace tarnix
