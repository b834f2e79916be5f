// The HTML sanitizer: nesting repair and line layout, the attribute and
// style filters, a table of known script-injection tricks (nothing
// executable may survive any of them) and a fuzz run whose every output is
// checked by an independent reader of the markup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "library/html_format.h"

namespace tarnix {
namespace {

struct FormatCase {
    const char* name;
    std::string html;
    std::string expected;
};

const FormatCase kFormatCases[] = {
    {"table with an unclosed cell", "<table><tr><td>a<td>b</table>",
     "<table>\r\n<tr>\r\n<td>a</td>\r\n<td>b</td>\r\n</tr>\r\n</table>"},
    {"overlapping inline elements", "<b>x<i>y</b>z</i>", "<b>x<i>y</b>z</i>"},
    {"paragraphs have no end tags", "<p>a</p><p>b</p>", "<p>a\r\n<p>b"},
    {"cell without a table", "<td>x</td>", "x"},
    {"title with its text", "<title>T i t l e</title>after", "after"},
    {"script with its content", "a<script>alert(1)</script>b", "ab"},
    {"script with attributes and blanks", "a<SCRIPT type=x>1<2</script >b", "ab"},
    {"comment", "a<!-- <b>c</b> -->b", "ab"},
    {"style attribute filtered", "<p STYLE=\"COLOR:red;position:absolute\">x",
     "<p style=\"color:red;\">x"},
    {"value with a double quote", "<span title='say \"hi\"'>x</span>",
     "<span title='say \"hi\"'>x</span>"},
    {"attributes lower-cased and quoted",
     "<A HREF=http://x.org/ TARGET=_blank onclick=\"e()\">go</A>",
     "<a href=\"http://x.org/\" target=\"_blank\">go</a>"},
    {"name without value and doubled equals", "<img alt src==x.png width=3>", "<img width=\"3\">"},
    {"unknown elements dropped, text kept", "<blink>on</blink> <foo a=b>off</foo>", "on off"},
    {"list layout", "<ul><li>a<li>b</ul>", "<ul>\r\n<li>a\r\n<li>b\r\n</ul>"},
    {"blanks collapse", "  a \r\n\t b  ", "a b"},
    {"preformatted keeps blanks", "<pre>a  b\n c</pre>x", "<pre>a  b\n c</pre>\r\nx"},
    {"line break element", "a<br>b", "a<br>\r\nb"},
    {"end tag without open element", "</b>x", "x"},
    {"unclosed elements closed at the end", "<div><b>x", "<div><b>x</b></div>"},
    {"block elements break lines", "a<div>b</div>c<h1>d</h1>",
     "a\r\n<div>b</div>\r\nc\r\n<h1>d</h1>"},
    {"text outside tags unchanged", "1 > 0 & a&amp;b", "1 > 0 & a&amp;b"},
    {"a stray less-than", "1 < 2", "1 &lt; 2"},
    {"style with a url", "<div style=\"background:url(http://x/y.png)\">x</div>",
     "<div style=\"background:url(http://x/y.png);\">x</div>"},
    {"relative and mail links", "<a href=\"/p?q=1\">a</a><a href=\"mailto:x@y\">b</a>",
     "<a href=\"/p?q=1\">a</a><a href=\"mailto:x@y\">b</a>"},
};

TEST(HtmlFormat, DescribedCases) {
    for (const FormatCase& c : kFormatCases) {
        EXPECT_EQ(SanitizeHtml(c.html), c.expected) << c.name;
    }
}

TEST(HtmlFormat, LongTextWrapsAtColumn78) {
    std::string words;
    for (int i = 0; i < 20; ++i) words += "abcdefghi ";
    std::string line8;
    for (int i = 0; i < 8; ++i) line8 += (i ? " " : "") + std::string("abcdefghi");
    const std::string line4 = line8.substr(0, 4 * 10 - 1);
    EXPECT_EQ(SanitizeHtml(words), line8 + "\r\n" + line8 + "\r\n" + line4);
}

TEST(HtmlFormat, TablesAreData) {
    const HtmlTag* tags = HtmlTagTable();
    for (size_t i = 0; i < kHtmlTagCount; ++i) {
        EXPECT_EQ(tags[i].nesting.size(), kHtmlTagCount + 1) << tags[i].name;
        if (i > 0) {
            EXPECT_LT(tags[i - 1].name, tags[i].name);
        }
        EXPECT_EQ(FindHtmlTag(tags[i].name), int(i));
    }
    EXPECT_EQ(FindHtmlTag("script"), -1);
    EXPECT_EQ(FindHtmlTag("A"), -1);  // callers lower-case first
    EXPECT_TRUE(IsKeptHtmlAttribute("bordercolorlight"));
    EXPECT_FALSE(IsKeptHtmlAttribute("onclick"));
    EXPECT_FALSE(IsKeptHtmlAttribute("style"));
    EXPECT_TRUE(IsKeptStyleProperty("word-wrap"));
    EXPECT_FALSE(IsKeptStyleProperty("position"));
    EXPECT_FALSE(IsKeptStyleProperty("behavior"));
}

TEST(HtmlFormat, UrlCheck) {
    const std::pair<const char*, bool> cases[] = {
        {"http://x", true},
        {"HTTPS://x", true},
        {"ftp://x", true},
        {"mailto:a@b", true},
        {"page.html", true},
        {"/a/b?c=d:e", true},
        {"#top", true},
        {"//cdn.example/x", true},
        {"", true},
        {"javascript:alert(1)", false},
        {"JaVaScRiPt:alert(1)", false},
        {" \t javascript:x", false},
        {"java\tscript:x", false},
        {"java\nscript:x", false},
        {"\x01javascript:x", false},
        {"&#106;avascript:x", false},
        {"&#x6A;avascript:x", false},
        {"&#X6a;avascript:x", false},
        {"&#0000106avascript:x", false},
        {"javascript&colon;x", false},
        {"javascript&#58;x", false},
        {"javascript&#x3A;x", false},
        {"java&Tab;script:x", false},
        {"java&NewLine;script:x", false},
        {"jav&#x09;ascript:x", false},
        {"&unknown;javascript:x", false},
        {"vbscript:msgbox", false},
        {"data:text/html,x", false},
        {"DATA:image/svg+xml;base64,x", false},
        {"file:///etc/passwd", false},
        {"page:1", false},
    };
    for (const auto& [url, safe] : cases) {
        EXPECT_EQ(IsSafeHtmlUrl(url), safe) << url;
    }
}

TEST(HtmlFormat, StyleValueCheck) {
    const std::pair<const char*, bool> cases[] = {
        {":red", true},
        {": 12px solid #abc", true},
        {":url(http://x/y.png) no-repeat", true},
        {":expression(alert(1))", false},
        {":EXPRESSION (alert(1))", false},
        {":exp/**/ression(alert(1))", false},
        {":e\\xpression(alert(1))", false},
        {":url(javascript:alert(1))", false},
        {":url( &#106;avascript:alert(1))", false},
        {":url(vbscript:x)", false},
        {":url(data:image/png;base64,x)", false},
        {":url(x", false},
        {":x;behavior:url(x.htc)", false},
        {":-moz-binding:url(x)", false},
        {":&#101;xpression(x)", false},
    };
    for (const auto& [value, safe] : cases) {
        EXPECT_EQ(IsSafeStyleValue(value), safe) << value;
    }
}

// --- an independent reader of the output -----------------------------------------------

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The length of a named reference a browser turns into URL syntax at `i`
// (its character appended to `out`), or 0.
size_t NamedReference(const std::string& value, size_t i, std::string* out) {
    const std::pair<std::string_view, char> names[] = {
        {"&colon;", ':'}, {"&tab;", '\t'}, {"&newline;", '\n'}, {"&lpar;", '('},
        {"&lt;", '<'},    {"&gt;", '>'},   {"&amp;", '&'}};
    for (const auto& [name, c] : names) {
        if (Lower(value.substr(i, name.size())) == name) {
            out->push_back(c);
            return name.size();
        }
    }
    return 0;
}

// Numeric references and the named ones a browser would turn into URL
// syntax, decoded; blanks and control characters removed; lower case.
std::string Flatten(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size();) {
        if (value[i] == '&' && i + 1 < value.size() && value[i + 1] == '#') {
            size_t j = i + 2;
            const bool hex = j < value.size() && (value[j] | 0x20) == 'x';
            if (hex) ++j;
            unsigned long cp = 0;
            const size_t first = j;
            while (j < value.size() && std::isxdigit(uint8_t(value[j])) &&
                   (hex || std::isdigit(uint8_t(value[j])))) {
                cp = std::min(
                    cp * (hex ? 16 : 10) + std::stoul(std::string(1, value[j]), nullptr, 16),
                    0x110000ul);
                ++j;
            }
            if (j > first) {
                if (j < value.size() && value[j] == ';') ++j;
                out.push_back(cp < 128 ? char(cp) : '?');
                i = j;
                continue;
            }
        }
        const size_t named = NamedReference(value, i, &out);
        if (named > 0) {
            i += named;
            continue;
        }
        out.push_back(value[i++]);
    }
    std::string flat;
    for (char c : out)
        if (uint8_t(c) > 0x20 && c != 0x7F) flat.push_back(c);
    return Lower(flat);
}

bool HasAny(const std::string& flat, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (flat.find(word) != std::string::npos) return true;
    return false;
}

bool IsActiveStyle(const std::string& flat) {
    return HasAny(
        flat, {"javascript:", "vbscript:", "expression", "-moz-binding", "behavior", "@import"});
}

// A browser's reading of a URL: a scheme is a letter and letters, digits,
// '+', '-' or '.' up to a ':'; anything else is relative. A reference left
// undecoded right after such a run could still be a colon, so it fails.
bool SchemeIsAllowed(const std::string& flat) {
    size_t n = 0;
    while (n < flat.size() &&
           (std::isalnum(uint8_t(flat[n])) || flat[n] == '+' || flat[n] == '-' || flat[n] == '.'))
        ++n;
    if (n == flat.size()) return true;
    if (flat[n] == '&') return false;
    if (flat[n] != ':' || n == 0 || !std::isalpha(uint8_t(flat[0]))) return true;
    const std::string scheme = flat.substr(0, n);
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp";
}

// Every '<' of the output must open a known element, written as
// <name( attr="value")*> or </name>, with kept attribute names only;
// URL and style values may hold nothing a browser would run.
::testing::AssertionResult IsInert(const std::string& out) {
    auto fail = [&](const std::string& why, size_t at) {
        return ::testing::AssertionFailure()
               << why << " at " << at << " in: " << ::testing::PrintToString(out);
    };
    const size_t n = out.size();
    for (size_t i = out.find('<'); i != std::string::npos; i = out.find('<', i)) {
        size_t j = i + 1;
        const bool end = j < n && out[j] == '/';
        if (end) ++j;
        const size_t nameAt = j;
        while (j < n && ((out[j] >= 'a' && out[j] <= 'z') || (out[j] >= '0' && out[j] <= '9'))) ++j;
        const std::string name = out.substr(nameAt, j - nameAt);
        if (FindHtmlTag(name) < 0) return fail("unknown element '" + name + "'", i);
        if (name == "style" || name == "title") return fail("content element", i);
        while (!end) {
            if (j >= n) return fail("unfinished tag", i);
            if (out[j] == '>') break;
            if (out[j] != ' ') return fail("no blank before an attribute", j);
            const size_t attrAt = ++j;
            while (j < n && ((out[j] >= 'a' && out[j] <= 'z') || out[j] == '-')) ++j;
            const std::string attr = out.substr(attrAt, j - attrAt);
            if (attr != "style" && !IsKeptHtmlAttribute(attr))
                return fail("attribute '" + attr + "'", attrAt);
            if (j + 1 >= n || out[j] != '=' || (out[j + 1] != '"' && out[j + 1] != '\''))
                return fail("attribute without a quoted value", j);
            const char quote = out[j + 1];
            const size_t close = out.find(quote, j + 2);
            if (close == std::string::npos) return fail("unclosed value", j);
            const std::string flat = Flatten(out.substr(j + 2, close - j - 2));
            const bool url =
                attr == "href" || attr == "src" || attr == "lowsrc" || attr == "background";
            if (attr == "style" && IsActiveStyle(flat)) return fail("active style", j);
            if (url && !SchemeIsAllowed(flat)) return fail("scheme", j);
            if (attr == "style" && flat.find("url(") != std::string::npos) {
                const std::string target = flat.substr(flat.find("url(") + 4);
                if (!SchemeIsAllowed(target.substr(0, target.find(')'))))
                    return fail("style url scheme", j);
            }
            j = close + 1;
        }
        if (end && (j >= n || out[j] != '>')) return fail("unfinished end tag", i);
        i = j + 1;
    }
    return ::testing::AssertionSuccess();
}

// Known ways of slipping script past filters. For each, the output is read
// as a browser would and must hold nothing executable; where the filter's
// answer is fixed it is also compared.
const FormatCase kBypassCases[] = {
    {"plain javascript link", "<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
    {"mixed case scheme", "<a href=\"JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
    {"unquoted", "<a href=javascript:alert(1)>x</a>", "<a>x</a>"},
    {"decimal reference", "<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
    {"hex reference", "<a href=\"&#x6A;avascript:alert(1)\">x</a>", "<a>x</a>"},
    {"reference without semicolon", "<a href=\"&#0000106&#0000097vascript:alert(1)\">x</a>",
     "<a>x</a>"},
    {"named colon", "<a href=\"javascript&colon;alert(1)\">x</a>", "<a>x</a>"},
    {"numeric colon", "<a href=\"javascript&#58;alert(1)\">x</a>", "<a>x</a>"},
    {"tab reference in scheme", "<a href=\"java&#9;script:alert(1)\">x</a>", "<a>x</a>"},
    {"named tab in scheme", "<a href=\"java&Tab;script:alert(1)\">x</a>", "<a>x</a>"},
    {"line feed reference", "<a href=\"jav&#x0A;ascript:alert(1)\">x</a>", "<a>x</a>"},
    {"literal tab in scheme", "<a href=\"java\tscript:alert(1)\">x</a>", "<a>x</a>"},
    {"literal line break in scheme", "<a href=\"java\nscript:alert(1)\">x</a>", ""},
    {"leading blanks", "<a href=\" \t javascript:alert(1)\">x</a>", "<a>x</a>"},
    {"leading control", "<a href=\"\x01javascript:alert(1)\">x</a>", "<a>x</a>"},
    {"vbscript", "<a href=\"vbscript:msgbox(1)\">x</a>", "<a>x</a>"},
    {"data image", "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\">", "<img>"},
    {"data html link", "<a href=\"data:text/html,<script>alert(1)</script>\">x</a>", "<a>x</a>"},
    {"image source", "<img src=\"javascript:alert(1)\">", "<img>"},
    {"low source", "<img lowsrc=\"javascript:alert(1)\">", "<img>"},
    {"backtick quotes", "<img src=`javascript:alert(1)`>", "<img>"},
    {"input image", "<input type=\"image\" src=\"javascript:alert(1)\">", "<input type=\"image\">"},
    {"table background", "<table background=\"javascript:alert(1)\"><tr><td>x</table>", ""},
    {"cell background", "<table><tr><td background=\"vbscript:x\">x</table>", ""},
    {"event handler", "<img src=x onerror=alert(1)>", "<img src=\"x\">"},
    {"event handler on a link", "<a href=\"http://ok/\" onmouseover=\"alert(1)\">x</a>",
     "<a href=\"http://ok/\">x</a>"},
    {"handler after a slash", "<a href=\"http://ok/\"/onclick=alert(1)>x</a>",
     "<a href=\"http://ok/\">x</a>"},
    {"handler after style", "<p style=\"color:red\" onmouseover=\"alert(1)\">x",
     "<p style=\"color:red;\">x"},
    {"body onload", "<body onload=alert(1)>x", "x"},
    {"svg onload", "<svg onload=alert(1)><circle/></svg>", ""},
    {"iframe", "<iframe src=\"javascript:alert(1)\"></iframe>", ""},
    {"object data", "<object data=\"javascript:alert(1)\"></object>", ""},
    {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">", ""},
    {"base href", "<base href=\"javascript:alert(1)//\">", ""},
    {"style expression", "<div style=\"width:expression(alert(1))\">x</div>", "<div>x</div>"},
    {"style expression with comment", "<div style=\"width:exp/**/ression(alert(1))\">x</div>",
     "<div>x</div>"},
    {"style expression with escape", "<div style=\"width:e\\xpression(alert(1))\">x</div>",
     "<div>x</div>"},
    {"style script url", "<div style=\"background:url(javascript:alert(1))\">x</div>",
     "<div>x</div>"},
    {"style url with reference",
     "<div style=\"background-image:url(&#106;avascript:alert(1))\">x</div>", "<div>x</div>"},
    {"style behavior", "<div style=\"behavior:url(x.htc);color:red\">x</div>",
     "<div style=\"color:red;\">x</div>"},
    {"style binding", "<div style=\"-moz-binding:url(x.xml#x)\">x</div>", "<div>x</div>"},
    {"style element", "<style>body{background:url(javascript:alert(1))}</style>x", "x"},
    {"unquoted style", "<p style=color:expression(alert(1))>x", "<p>x"},
    {"unclosed tag at the end", "<img src=x onerror=alert(1)", "<img src=\"x\">"},
    {"unclosed quote", "<img title=\"x onerror=alert(1)>", "<img title=\"x\">"},
    {"script split by a script", "<scr<script>ipt>alert(1)</script>", ""},
    {"script inside a tag name", "<<script>alert(1)//<</script>", "&lt;"},
    {"less-than joined over a dropped tag", "<<x>img src=x onerror=alert(1)>", ""},
    {"less-than joined over a comment", "<<!-- -->script>alert(1)</script>", ""},
    {"script with a slash", "<script/src=\"http://evil/x.js\"></script>", ""},
    {"script upper case", "<SCRIPT SRC=http://evil/x.js></SCRIPT>", ""},
    {"script without end", "a<script>alert(1)", "a"},
    {"comment hiding a tag", "<!--<img src=x onerror=alert(1)>-->", ""},
    {"bang comment end", "<!-- --!><img src=x onerror=alert(1)>-->", ""},
    {"triple quotes", "<img \"\"\"><script>alert(1)</script>\">", "<img>"},
    {"nested elements", "<b><i><a href=\"javascript:x\"><b>t</b></a></i></b>",
     "<b><i><a><b>t</b></a></i></b>"},
    {"attribute name with entities", "<a hr&#101;f=\"javascript:x\">x</a>", "<a>x</a>"},
    {"double reference", "<a href=\"&#x26;#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
    {"title breaking out", "<a title=\"\"><img src=x onerror=alert(1)>\">x</a>", ""},
    {"textarea breakout", "<textarea></textarea><script>alert(1)</script>", ""},
    {"noscript breakout", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">",
     "<p title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\">"},
};

TEST(HtmlFormat, NothingExecutableSurvivesKnownBypasses) {
    for (const FormatCase& c : kBypassCases) {
        const std::string out = SanitizeHtml(c.html);
        EXPECT_TRUE(IsInert(out)) << c.name;
        EXPECT_EQ(Lower(out).find("<script"), std::string::npos) << c.name;
        EXPECT_EQ(Lower(out).find("<img src=x"), std::string::npos) << c.name;
        if (!std::string(c.expected).empty()) {
            EXPECT_EQ(out, c.expected) << c.name;
        }
        // Filtering its own output again finds nothing new to let through.
        EXPECT_TRUE(IsInert(SanitizeHtml(out))) << c.name;
    }
}

// The reader itself refuses what it should.
TEST(HtmlFormat, ReaderCatchesActiveMarkup) {
    for (const char* active :
         {"<script>x</script>", "<img src=\"javascript:x\">", "<img onerror=\"x\">", "<img src=x>",
          "<a href=\"&#106;avascript:x\">", "<p style=\"width:expression(x)\">", "<iframe>",
          "<a href='data:x'>"}) {
        EXPECT_FALSE(IsInert(active)) << active;
    }
}

// Random markup built from pieces that matter to the filter, and mutations
// of the bypass table: every output must pass the reader.
TEST(HtmlFormat, Fuzz) {
    static const std::string kPieces[] = {
        "<",        ">",     "</",         "/",        "=",        "\"",       "'",
        " ",        "\t",    "\n",         "\r",       "&",        "#",        ";",
        ":",        "(",     ")",          "a",        "b",        "p",        "td",
        "tr",       "table", "pre",        "img",      "div",      "title",    "style",
        "script",   "!--",   "-->",        "href",     "src",      "lowsrc",   "background",
        "on",       "error", "javascript", "vbscript", "data",     "&#106;",   "&#x3A;",
        "&colon;",  "&Tab;", "expression", "url",      "x",        "\xc3\xa9", std::string("\0", 1),
        "\x0c",     "`",     "http",       "style=\"", "color",    "<b>",      "</b>",
        "<a href=", "<td>",  "<table>",    "<li>",     "<select>", "<option>",
    };
    std::mt19937 rng(1357);
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> count(0, 80);
    for (int round = 0; round < 4000; ++round) {
        std::string html;
        if (round % 2 == 0) {
            for (int k = count(rng); k > 0; --k) html += kPieces[piece(rng)];
        } else {
            html = kBypassCases[size_t(round / 2) % std::size(kBypassCases)].html;
            std::uniform_int_distribution<size_t> at(0, html.size());
            for (int k = 1 + round % 4; k > 0; --k) {
                const size_t where = at(rng) % (html.size() + 1);
                switch (k % 3) {
                    case 0:
                        html.insert(where, kPieces[piece(rng)]);
                        break;
                    case 1:
                        if (where < html.size()) html.erase(where, 1);
                        break;
                    default:
                        if (where < html.size()) html[where] = char(rng() & 0x7F);
                        break;
                }
            }
        }
        const std::string out = SanitizeHtml(html);
        ASSERT_TRUE(IsInert(out)) << "round " << round << " input "
                                  << ::testing::PrintToString(html);
    }
}

}  // namespace
}  // namespace tarnix
