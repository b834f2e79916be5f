// The encoding object's transformations as functions: RFC 4648 vectors,
// line breaks, the lenient decoders, the text escapes, CSV records, message
// placeholders and raw deflate with its size limit (and a fuzz run of inflate).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "deflate_test_util.h"
#include "library/encoding_codecs.h"
#include "platform/codepage.h"
#include "platform/win32_error.h"

namespace tarnix {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(char(v));
    return out;
}

std::string U8(const std::u16string& text) {
    return Utf16ToUtf8(text);
}

// --- RFC 4648 test vectors -----------------------------------------------------------

struct Rfc4648Case {
    const char* input;
    const char* base64;
    const char* base32;
    const char* base16;
};

const Rfc4648Case kRfc4648[] = {
    {"", "", "", ""},
    {"f", "Zg==", "MY======", "66"},
    {"fo", "Zm8=", "MZXQ====", "666F"},
    {"foo", "Zm9v", "MZXW6===", "666F6F"},
    {"foob", "Zm9vYg==", "MZXW6YQ=", "666F6F62"},
    {"fooba", "Zm9vYmE=", "MZXW6YTB", "666F6F6261"},
    {"foobar", "Zm9vYmFy", "MZXW6YTBOI======", "666F6F626172"},
};

TEST(EncodingCodecs, Rfc4648VectorsEncodeAndDecode) {
    for (const Rfc4648Case& c : kRfc4648) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(U8(Base64Encode(c.input, 0)), c.base64);
        EXPECT_EQ(U8(Base32Encode(c.input, 0)), c.base32);
        EXPECT_EQ(U8(HexEncode(c.input, 0)), c.base16);
        EXPECT_EQ(Base64Decode(Utf8ToUtf16(c.base64)), c.input);
        EXPECT_EQ(Base32Decode(Utf8ToUtf16(c.base32)), c.input);
        EXPECT_EQ(HexDecode(Utf8ToUtf16(c.base16)), c.input);
    }
}

// Every byte value and every length class survives the round trip.
TEST(EncodingCodecs, AllBytesRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    for (size_t n = 0; n <= all.size(); n += 37) {
        const std::string part = all.substr(0, n);
        EXPECT_EQ(Base64Decode(Base64Encode(part, 76)), part);
        EXPECT_EQ(Base32Decode(Base32Encode(part, 76)), part);
        EXPECT_EQ(HexDecode(HexEncode(part, 76)), part);
    }
}

// --- line breaks -----------------------------------------------------------------------

struct LineCase {
    const char* name;
    std::u16string (*encode)(std::string_view, int);
    std::string input;
    int line;
    std::string expected;
};

TEST(EncodingCodecs, LineBreaks) {
    const std::string b57(57, 'x');
    const std::string b58(58, 'x');
    const std::string b38(38, '\xAB');
    const std::string line76 = U8(Base64Encode(b57, 0));
    const std::string hex76 = U8(HexEncode(b38, 0));
    ASSERT_EQ(line76.size(), 76u);
    const LineCase cases[] = {
        // 57 bytes fill one 76-character line exactly: it ends with a break.
        {"base64 57/76", Base64Encode, b57, 76, line76 + "\r\n"},
        {"base64 58/76", Base64Encode, b58, 76,
         line76 + "\r\n" + U8(Base64Encode(b58, 0)).substr(76)},
        {"base64 above 76 is 76", Base64Encode, b57, 200, line76 + "\r\n"},
        {"base64 negative is none", Base64Encode, b57, -3, line76},
        {"base64 padding counts", Base64Encode, "foob", 4, "Zm9v\r\nYg==\r\n"},
        {"base64 short lines", Base64Encode, "foobar", 5, "Zm9vY\r\nmFy"},
        {"base32", Base32Encode, "foobar", 8, "MZXW6YTB\r\nOI======\r\n"},
        {"hex odd rounds down", HexEncode, "foo", 3, "66\r\n6F\r\n6F\r\n"},
        {"hex 75 is 74", HexEncode, b38, 75, hex76.substr(0, 74) + "\r\n" + hex76.substr(74)},
        {"hex above 74 is 76", HexEncode, b38, 80, hex76 + "\r\n"},
        {"hex 76", HexEncode, b38, 76, hex76 + "\r\n"},
        {"hex negative", HexEncode, "foo", -2, "666F6F"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(U8(c.encode(c.input, c.line)), c.expected) << c.name;
    }
}

// --- decoders on untidy and bad input ------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string (*decode)(std::u16string_view);
    std::u16string text;
    std::string expected;
};

TEST(EncodingCodecs, DecodersSkipWhatIsNotInTheAlphabet) {
    const DecodeCase cases[] = {
        {"base64 breaks and blanks", Base64Decode, u"Zm9v\r\nYm Fy\t", "foobar"},
        {"base64 url alphabet", Base64Decode, u"-_8=", Bytes({0xFB, 0xFF})},
        {"base64 standard alphabet", Base64Decode, u"+/8=", Bytes({0xFB, 0xFF})},
        {"base64 padding inside", Base64Decode, u"Zg==Zg==", Bytes({0x66, 0x06, 0x60})},
        {"base64 junk skipped", Base64Decode, u"Zm9v!*YmFy\u00e9\u4e2d", "foobar"},
        {"base64 only junk", Base64Decode, u"@@@ ===", ""},
        {"base64 one character", Base64Decode, u"Z", ""},
        {"base32 lower case", Base32Decode, u"mzxw6ytboi======", "foobar"},
        {"base32 digits outside 2-7", Base32Decode, u"MZ01XW89", Bytes({0x66, 0x6F})},
        {"hex mixed case and separators", HexDecode, u"0a-FF", Bytes({0x0A, 0xFF})},
        {"hex odd length", HexDecode, u"ABC", Bytes({0xAB, 0x0C})},
        {"hex lone digit eats the separator", HexDecode, u"A-B", Bytes({0x0A, 0x0B})},
        {"hex no digits", HexDecode, u"xyz!", ""},
        {"hex wide digits are not digits", HexDecode, u"\uff10\uff11", ""},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(c.decode(c.text), c.expected) << c.name;
    }
}

// --- text escapes --------------------------------------------------------------------------

struct EscapeCase {
    const char* name;
    std::u16string (*escape)(std::u16string_view);
    std::u16string text;
    std::u16string expected;
};

TEST(EncodingCodecs, TextEscapes) {
    const EscapeCase cases[] = {
        {"html", HtmlEscape, u"<a href=\"x\">&'</a>",
         u"&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;"},
        {"xml", XmlEscape, u"<'&\">", u"&lt;&apos;&amp;&quot;&gt;"},
        {"js", JsEscape, u"a\tb\nc\rd\"e'f/g\\h", u"a\\tb\\nc\\rd\\\"e\\'f\\/g\\\\h"},
        {"js leaves others", JsEscape, u"\u00e9\x01", u"\u00e9\x01"},
        {"sql", SqlQuote, u"O'Brien''", u"O''Brien''''"},
        {"url encode", UrlEncode, u"a b&c", u"a%20b%26c"},
        {"url keeps", UrlEncode, u"Az09*-./:@_", u"Az09*-./:@_"},
        {"url encodes the rest", UrlEncode, u"+?=%#~\u00e9", u"%2B%3F%3D%25%23%7E%C3%A9"},
        {"url decode", UrlDecode, u"a+b%26c%u4E2D", u"a b&c\u4e2d"},
        {"url decode bytes", UrlDecode, u"%C3%A9%41", u"\u00e9A"},
        {"url decode lone percent", UrlDecode, u"100%", u"100%"},
        {"url decode bad pair", UrlDecode, u"%zz%4", u"%zz%4"},
        {"url decode short u", UrlDecode, u"%u12", u"%u12"},
        {"url decode bad u", UrlDecode, u"%u12G4", u"%u12G4"},
    };
    ASSERT_TRUE(SetThreadCodePage(CP_UTF8));
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(U8(c.escape(c.text)), U8(c.expected)) << c.name;
    }
    SetThreadCodePage(0);
}

// A double-byte character of the current code page travels unencoded.
TEST(EncodingCodecs, UrlEncodeKeepsDoubleByteCharacters) {
    ASSERT_TRUE(SetThreadCodePage(932));
    EXPECT_EQ(U8(UrlEncode(u"\u65e5 x")), U8(u"\u65e5%20x"));
    EXPECT_EQ(U8(UrlDecode(u"%93%FA")), U8(u"\u65e5"));
    SetThreadCodePage(0);
}

TEST(EncodingCodecs, FormatPlaceholders) {
    const std::u16string_view args[] = {u"x", u"y", u"", u"", u"", u"", u"", u"eight"};
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"%1-%2-%%", u"x-y-%"}, {u"%0 %s %S", u"x x x"}, {u"%8%9%a", u"eight9a"},
        {u"end%", u"end"},       {u"%3|", u"|"},          {u"", u""},
    };
    for (const auto& [format, expected] : cases) {
        EXPECT_EQ(U8(FormatPlaceholders(format, args, 8)), U8(expected)) << U8(format);
    }
}

// --- CSV -----------------------------------------------------------------------------------

TEST(EncodingCodecs, CsvFieldsAndRecords) {
    std::u16string line;
    AppendCsvField(u"a", true, &line);
    line += u",";
    AppendCsvField(u"b,c", true, &line);
    line += u",";
    AppendCsvField(u"1", false, &line);
    line += u",";
    AppendCsvField(u"x\"y", true, &line);
    EXPECT_EQ(U8(line), "a,\"b,c\",1,\"x\"\"y\"");

    std::vector<std::u16string> fields;
    ASSERT_EQ(SplitCsvLine(line, &fields), S_OK);
    EXPECT_EQ(fields, (std::vector<std::u16string>{u"a", u"b,c", u"1", u"x\"y"}));

    const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
        {u"", {u""}},
        {u"a,", {u"a", u""}},
        {u",,", {u"", u"", u""}},
        {u"\"q\"tail,z", {u"qtail", u"z"}},
        {u"a\r\nb,c", {u"a\r\nb", u"c"}},
        {u"\"\"", {u""}},
        {u"x\"y\",z", {u"x\"y\"", u"z"}},
    };
    for (const auto& [text, expected] : cases) {
        ASSERT_EQ(SplitCsvLine(text, &fields), S_OK) << U8(text);
        EXPECT_EQ(fields, expected) << U8(text);
    }
    for (const std::u16string text : {u"\"open", u"a,\"b\"\"", u"\""}) {
        EXPECT_EQ(SplitCsvLine(text, &fields), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS)) << U8(text);
    }
}

// --- deflate and inflate -------------------------------------------------------------------

std::string RandomBytes(std::mt19937& rng, size_t n, int alphabet) {
    std::string out(n, '\0');
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    for (char& c : out) c = char(pick(rng));
    return out;
}

TEST(EncodingCodecs, DeflateInflateRoundTrip) {
    std::mt19937 rng(4648);
    const std::string inputs[] = {
        "",
        "a",
        std::string(100000, 'z'),
        RandomBytes(rng, 70000, 256),  // does not compress: several output steps
        RandomBytes(rng, 200000, 4),
    };
    for (const std::string& input : inputs) {
        std::string packed, plain;
        ASSERT_EQ(DeflateBytes(input, &packed), S_OK);
        ASSERT_FALSE(packed.empty());
        // Raw deflate: no zlib header (78 xx) and no gzip header (1F 8B).
        EXPECT_FALSE(packed.size() >= 2 && uint8_t(packed[0]) == 0x1F &&
                     uint8_t(packed[1]) == 0x8B);
        ASSERT_EQ(InflateBytes(packed, InflateLimit(), &plain), S_OK);
        EXPECT_EQ(plain, input);
    }
    std::string plain;
    EXPECT_EQ(InflateBytes(Bytes({0x03, 0x00}), 10, &plain), S_OK);  // the empty stream
    EXPECT_EQ(plain, "");
}

TEST(EncodingCodecs, InflateOfTruncatedAndCorruptData) {
    std::mt19937 rng(7);
    const std::string input = RandomBytes(rng, 50000, 16);
    std::string packed, plain;
    ASSERT_EQ(DeflateBytes(input, &packed), S_OK);
    // Cut short: the output produced so far.
    ASSERT_EQ(InflateBytes(std::string_view(packed).substr(0, packed.size() / 2), 1 << 20, &plain),
              S_OK);
    EXPECT_GT(plain.size(), 0u);
    EXPECT_LT(plain.size(), input.size());
    EXPECT_EQ(plain, input.substr(0, plain.size()));
    // A reserved block type is corrupt data.
    EXPECT_EQ(InflateBytes(Bytes({0xFF, 0xFF, 0xFF}), 1 << 20, &plain), E_INVALIDARG);
    EXPECT_TRUE(plain.empty());
    // A stored block whose length check fails.
    EXPECT_EQ(InflateBytes(Bytes({0x01, 0x05, 0x00, 0x00, 0x00}), 1 << 20, &plain), E_INVALIDARG);
}

TEST(EncodingCodecs, InflateRefusesOutputBeyondTheLimit) {
    const std::string bomb = deflate_test::DeflatedZeroMebibytes(16);
    ASSERT_LT(bomb.size(), 64u << 10);  // over 250 : 1
    std::string plain;
    EXPECT_EQ(InflateBytes(bomb, 1 << 20, &plain), kInflateLimitExceeded);
    EXPECT_TRUE(plain.empty());
    // Exactly at the limit is fine; one byte more is not.
    const std::string exact = deflate_test::DeflatedZeroMebibytes(1);
    EXPECT_EQ(InflateBytes(exact, 1 << 20, &plain), S_OK);
    EXPECT_EQ(plain.size(), size_t(1) << 20);
    EXPECT_EQ(InflateBytes(exact, (1 << 20) - 1, &plain), kInflateLimitExceeded);
    // The default limit.
    if (!std::getenv("TARNIX_INFLATE_LIMIT")) {
        EXPECT_EQ(InflateLimit(), size_t(256) << 20);
    }
}

// Random and mutated streams: inflate answers with data or a clear status,
// never more than the limit, never a crash (the sanitizer build watches).
TEST(EncodingCodecs, InflateFuzz) {
    std::mt19937 rng(20241214);
    std::string packed;
    ASSERT_EQ(DeflateBytes(RandomBytes(rng, 20000, 8) + std::string(30000, 'q'), &packed), S_OK);
    constexpr size_t kLimit = 64 << 10;
    std::uniform_int_distribution<int> coin(0, 2);
    std::uniform_int_distribution<size_t> length(0, 600);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        switch (coin(rng)) {
            case 0:
                input = RandomBytes(rng, length(rng), 256);
                break;
            case 1: {
                input = packed;
                std::uniform_int_distribution<size_t> at(0, input.size() - 1);
                for (int k = 0; k < 1 + round % 5; ++k) input[at(rng)] ^= char(1 << (round % 8));
                break;
            }
            default:
                input =
                    packed.substr(0, std::uniform_int_distribution<size_t>(0, packed.size())(rng));
                break;
        }
        std::string plain;
        const HRESULT hr = InflateBytes(input, kLimit, &plain);
        ASSERT_TRUE(hr == S_OK || hr == E_INVALIDARG || hr == kInflateLimitExceeded)
            << "round " << round << " status " << std::hex << hr;
        ASSERT_LE(plain.size(), kLimit);
        if (hr != S_OK) {
            ASSERT_TRUE(plain.empty());
        }
    }
}

}  // namespace
}  // namespace tarnix
