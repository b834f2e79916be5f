// The MIME builder: address lists, encoded header words, quoted-printable
// text and whole messages taken apart again.

#include "net/mime_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/encoding_codecs.h"
#include "platform/codepage.h"

namespace tarnix {
namespace {

std::u16string Wide(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string_view::npos; start = end + 2)
        lines.emplace_back(text.substr(start, end - start));
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

// Decodes "=?UTF-8?B?...?=" words separated by folding white space.
std::string DecodeWords(std::string_view header) {
    std::string out;
    size_t at = 0;
    while ((at = header.find("=?UTF-8?B?", at)) != std::string_view::npos) {
        const size_t end = header.find("?=", at + 10);
        const std::string word = Base64Decode(Wide(header.substr(at + 10, end - at - 10)));
        // Every word holds whole characters on its own.
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(word)), word);
        out += word;
        at = end + 2;
    }
    return out;
}

std::string DecodeQuotedPrintable(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        if (text.substr(i + 1, 2) == "\r\n") {
            i += 2;  // a soft break
            continue;
        }
        out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

TEST(MimeAddresses, ListTable) {
    struct Case {
        const char* list;
        std::vector<std::pair<std::string, std::string>> expected;  // name, address
    } cases[] = {
        {"a@x.test", {{"", "a@x.test"}}},
        {" A <a@x.test>, b@y.test; \"Doe, John\" <j@z.test> ;",
         {{"A", "a@x.test"}, {"", "b@y.test"}, {"Doe, John", "j@z.test"}}},
        {"\"Quote \\\" Mark\" <q@x.test>", {{"Quote \" Mark", "q@x.test"}}},
        {"Zoë <z@x.test>", {{"Zoë", "z@x.test"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<MailAddress> got;
        ASSERT_EQ(ParseAddressList(c.list, &got), S_OK);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.expected[i].first);
            EXPECT_EQ(got[i].address, c.expected[i].second);
        }
    }
    for (const char* bad : {"a@x.test\r\nBcc: e@evil.test", "A <a@x.test", "a b@x.test",
                            "\"open <a@x.test>", "x <a@x>y>"}) {
        SCOPED_TRACE(bad);
        std::vector<MailAddress> got;
        EXPECT_EQ(ParseAddressList(bad, &got), E_INVALIDARG);
    }
}

TEST(MimeHeaders, EncodedWordsRoundTrip) {
    EXPECT_EQ(EncodeHeaderText("plain subject"), "plain subject");
    std::string long_text;
    for (int i = 0; i < 40; ++i) long_text += "Grüße € 日本 ";
    for (const std::string& text : {std::string("Köln"), long_text, std::string("tab\there")}) {
        SCOPED_TRACE(text);
        const std::string header = EncodeHeaderText(text);
        EXPECT_EQ(DecodeWords(header), text);
        for (const std::string& line : Lines(header)) EXPECT_LE(line.size(), 76u);
    }
}

TEST(MimeBody, QuotedPrintableTable) {
    struct Case {
        std::string in, decoded;
    } cases[] = {
        {"plain", "plain\r\n"},
        {"a=b", "a=b\r\n"},
        {"trailing  \nnext\r\nlast\rend", "trailing  \r\nnext\r\nlast\r\nend\r\n"},
        {"Grüße", "Grüße\r\n"},
        {std::string(300, 'x') + "\r\n" + std::string(200, '='),
         std::string(300, 'x') + "\r\n" + std::string(200, '=') + "\r\n"},
        {std::string("nul\0byte", 8), std::string("nul\0byte\r\n", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 20));
        const std::string qp = QuotedPrintable(c.in);
        EXPECT_EQ(DecodeQuotedPrintable(qp), c.decoded);
        for (const std::string& line : Lines(qp)) {
            EXPECT_LE(line.size(), 76u);
            EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t'));
            for (const char ch : line) EXPECT_TRUE(uint8_t(ch) >= 32 && uint8_t(ch) < 127);
        }
    }
}

struct Part {
    std::vector<std::string> headers;
    std::string body;
};

std::string HeaderValue(const std::vector<std::string>& headers, std::string_view name) {
    std::string value;
    bool in = false;
    for (const std::string& line : headers) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (in) value += line;
            continue;
        }
        in = line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
             line[name.size()] == ':';
        if (in) value = line.substr(name.size() + 2);
    }
    return value;
}

Part SplitPart(std::string_view text) {
    Part part;
    const size_t blank = text.find("\r\n\r\n");
    for (const std::string& line : Lines(text.substr(0, blank))) part.headers.push_back(line);
    part.body = std::string(text.substr(blank + 4));
    return part;
}

std::string BoundaryOf(const Part& part) {
    const std::string type = HeaderValue(part.headers, "Content-Type");
    const size_t at = type.find("boundary=\"");
    EXPECT_NE(at, std::string::npos);
    return type.substr(at + 10, type.find('"', at + 10) - at - 10);
}

// The parts between the delimiter lines of a multipart body.
std::vector<Part> Children(const Part& parent) {
    const std::string delimiter = "\r\n--" + BoundaryOf(parent);
    std::vector<Part> children;
    const std::string body = "\r\n" + parent.body;
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        const size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0) break;
        const size_t next = body.find(delimiter, start);
        children.push_back(SplitPart(std::string_view(body).substr(start + 2, next - start - 2)));
        at = next;
    }
    return children;
}

TEST(MimeMessageBuild, MixedAlternativeWithAttachment) {
    MimeMessage m;
    m.from = "Zoë <zoe@sender.test>";
    m.to = "Carol <carol@x.test>, dave@x.test";
    m.subject = "Grüße – Köln";
    m.textBody = "line one\n.dot\nGrüße";
    m.htmlBody = "<p>Grüße</p>";
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += char(i * 7);
    m.attachments.push_back({"data.pdf", "", bytes});
    m.headers.emplace_back("X-Mailer", "test");
    std::string text;
    ASSERT_EQ(BuildMimeMessage(m, &text), S_OK);

    // Every line ends with CR LF; none is longer than SMTP allows.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << i;
        }
    }
    for (const std::string& line : Lines(text)) EXPECT_LE(line.size(), 998u);

    const Part top = SplitPart(text);
    EXPECT_EQ(DecodeWords(HeaderValue(top.headers, "Subject")), m.subject);
    EXPECT_EQ(DecodeWords(HeaderValue(top.headers, "From")), "Zoë");
    EXPECT_NE(HeaderValue(top.headers, "From").find("<zoe@sender.test>"), std::string::npos);
    EXPECT_EQ(HeaderValue(top.headers, "X-Mailer"), "test");
    EXPECT_NE(HeaderValue(top.headers, "Message-ID").find("@sender.test>"), std::string::npos);
    EXPECT_FALSE(HeaderValue(top.headers, "Date").empty());
    EXPECT_EQ(HeaderValue(top.headers, "MIME-Version"), "1.0");

    const std::vector<Part> parts = Children(top);
    ASSERT_EQ(parts.size(), 2u);
    const std::vector<Part> alternative = Children(parts[0]);
    ASSERT_EQ(alternative.size(), 2u);
    EXPECT_NE(HeaderValue(alternative[0].headers, "Content-Type").find("text/plain"),
              std::string::npos);
    EXPECT_EQ(DecodeQuotedPrintable(alternative[0].body), "line one\r\n.dot\r\nGrüße\r\n");
    EXPECT_EQ(DecodeQuotedPrintable(alternative[1].body), "<p>Grüße</p>\r\n");
    EXPECT_NE(HeaderValue(parts[1].headers, "Content-Type").find("application/pdf"),
              std::string::npos);
    EXPECT_NE(HeaderValue(parts[1].headers, "Content-Disposition").find("filename=\"data.pdf\""),
              std::string::npos);
    for (const std::string& line : Lines(parts[1].body)) EXPECT_LE(line.size(), 76u);
    EXPECT_EQ(Base64Decode(Wide(parts[1].body)), bytes);

    // Two builds never share a boundary.
    std::string again;
    ASSERT_EQ(BuildMimeMessage(m, &again), S_OK);
    EXPECT_NE(BoundaryOf(SplitPart(again)), BoundaryOf(top));
}

TEST(MimeMessageBuild, CharsetOfTheText) {
    MimeMessage m;
    m.from = "a@x.test";
    m.textBody = "Grüße";
    m.textCharset = "iso-8859-1";
    std::string text;
    ASSERT_EQ(BuildMimeMessage(m, &text), S_OK);
    const Part top = SplitPart(text);
    EXPECT_NE(HeaderValue(top.headers, "Content-Type").find("charset=\"iso-8859-1\""),
              std::string::npos);
    EXPECT_EQ(DecodeQuotedPrintable(top.body),
              "Gr\xFC\xDF"
              "e\r\n");
    m.textCharset = "no-such-charset";
    EXPECT_EQ(BuildMimeMessage(m, &text), E_INVALIDARG);
}

TEST(MimeMessageBuild, LineBreaksInHeadersAreRefused) {
    const auto with = [](auto change) {
        MimeMessage m;
        m.from = "a@x.test";
        m.to = "b@x.test";
        change(m);
        std::string text;
        return BuildMimeMessage(m, &text);
    };
    EXPECT_EQ(with([](MimeMessage& m) { m.subject = "hi\r\nBcc: e@evil.test"; }), E_INVALIDARG);
    EXPECT_EQ(with([](MimeMessage& m) { m.to = "b@x.test\nBcc: e@evil.test"; }), E_INVALIDARG);
    EXPECT_EQ(with([](MimeMessage& m) { m.headers.emplace_back("X-A", "1\rX-B: 2"); }),
              E_INVALIDARG);
    EXPECT_EQ(with([](MimeMessage& m) { m.headers.emplace_back("X A", "1"); }), E_INVALIDARG);
    EXPECT_EQ(with([](MimeMessage& m) {
                  m.attachments.push_back({"a\r\nb.txt", "", "x"});
              }),
              E_INVALIDARG);
    EXPECT_EQ(with([](MimeMessage&) {}), S_OK);
}

}  // namespace
}  // namespace tarnix
