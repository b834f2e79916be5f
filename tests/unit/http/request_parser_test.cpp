// The request parser: a table of raw requests and what they parse to, each
// also fed in every split into two pieces; limits, pipelining and methods.
#include "http/request_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/http/parse_outcome.h"

namespace tarnix::http {
namespace {

using parse_check::Outcome;
using parse_check::Snapshot;

// expected is built with designated initializers, so every field left out keeps its Outcome
// default.
struct RawCase {
    const char* name;
    std::string raw;
    Outcome expected;
};

// Outcome of an error: only the status and the closed connection are checked
// by the table; the rest is compared between the splits.
Outcome Error(int status) {
    Outcome o;
    o.status = status;
    // Every error must close the connection, and ExpectSame checks that even when a row only gives
    // the status.
    o.keep_alive = false;
    return o;
}

// For errors, only the status and keep_alive false are required. Otherwise the defaulted ==
// requires every field, header count and pending bytes included, to match.
void ExpectSame(const Outcome& actual, const Outcome& expected, bool error_only) {
    if (error_only) {
        EXPECT_EQ(actual.status, expected.status) << actual;
        EXPECT_FALSE(actual.keep_alive) << actual;
    } else {
        EXPECT_EQ(actual, expected);
    }
}

const std::vector<RawCase>& RawCases() {
    // The table is built once by an immediately invoked lambda into a function-local static. raw
    // is a std::string so a case can hold an embedded NUL.
    static const std::vector<RawCase> cases = [] {
        std::vector<RawCase> c;
        // Empty expectations mean the Outcome defaults: GET, "/", HTTP/1.1, port 80, kept alive,
        // no headers.
        c.push_back({"plain 1.1", "GET / HTTP/1.1\r\n\r\n", {}});
        // The method is matched without case. The query starts after the first '?' and keeps its
        // percent escapes, and HTTP/1.0 defaults to closing.
        c.push_back({"path, query, 1.0 closes",
                     "get /a/b.asp?x=1&y=%20 HTTP/1.0\r\n\r\n",
                     {.url = "/a/b.asp",
                      .query = "x=1&y=%20",
                      .protocol = "HTTP/1.0",
                      .keep_alive = false}});
        c.push_back({"1.0 with Keep-Alive stays open",
                     "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
                     {.protocol = "HTTP/1.0", .headers = 1}});
        c.push_back({"1.1 with close",
                     "GET / HTTP/1.1\r\nConnection: close\r\n\r\n",
                     {.keep_alive = false, .headers = 1}});
        // close anywhere in the list wins, whatever its position.
        c.push_back({"close wins over keep-alive",
                     "GET / HTTP/1.1\r\nConnection: keep-alive, close\r\n\r\n",
                     {.keep_alive = false, .headers = 1}});
        c.push_back({"other Connection options keep the default",
                     "GET / HTTP/1.1\r\nConnection: Upgrade\r\n\r\n",
                     {.headers = 1}});
        // Bare LF line ends are accepted. The body is not consumed: its five bytes stay as
        // pending.
        c.push_back({"LF-only lines, body pending",
                     "POST /f HTTP/1.1\nHost: h\nContent-Length: 5\n\nhello",
                     {.method = 1,
                      .url = "/f",
                      .host = "h",
                      .content_length = 5,
                      .headers = 2,
                      .pending = "hello"}});
        c.push_back({"blank lines before the request are skipped",
                     "\r\n\r\nHEAD /x HTTP/1.1\r\n\r\n",
                     {.method = 2, .url = "/x"}});
        // Without a protocol no headers are read; the following lines stay pending and the
        // connection closes.
        c.push_back(
            {"no protocol: no headers read",
             "GET /x\r\nHost: a\r\n\r\n",
             {.url = "/x", .protocol = "", .keep_alive = false, .pending = "Host: a\r\n\r\n"}});
        c.push_back(
            {"protocol compared without case", "GET / http/1.1\r\n\r\n", {.protocol = "http/1.1"}});
        c.push_back({"spaces between tokens",
                     "GET   /a?b   HTTP/1.1\r\n\r\n",
                     {.url = "/a", .query = "b"}});
        c.push_back({"host with port",
                     "GET / HTTP/1.1\r\nHost: example.com:8080\r\n\r\n",
                     {.host = "example.com", .port = 8080, .headers = 1}});
        // A bracketed address keeps its brackets, and the port is read after the closing bracket.
        c.push_back({"bracketed address with port",
                     "GET / HTTP/1.1\r\nHost: [::1]:81\r\n\r\n",
                     {.host = "[::1]", .port = 81, .headers = 1}});
        // An http target overrides the Host header with its own host and port; the host keeps its
        // case and the rest splits into path and query.
        c.push_back(
            {"absolute target names the host",
             "GET http://Example.com:81/a/b?c HTTP/1.1\r\nHost: other\r\n\r\n",
             {.url = "/a/b", .query = "c", .host = "Example.com", .port = 81, .headers = 1}});
        // The scheme is matched without case, and a target without a path gets "/".
        c.push_back({"absolute target without a path",
                     "GET HTTPS://h HTTP/1.1\r\n\r\n",
                     {.url = "/", .host = "h"}});
        c.push_back({"other absolute target left as it is",
                     "GET ftp://h/x HTTP/1.1\r\n\r\n",
                     {.url = "ftp://h/x"}});
        // User information or a non-numeric port in the target gives 400.
        c.push_back({"absolute target with user", "GET http://u@h/ HTTP/1.1\r\n\r\n", Error(400)});
        c.push_back(
            {"absolute target with a bad port", "GET http://h:x/ HTTP/1.1\r\n\r\n", Error(400)});
        // A length beyond 32 bits is kept exactly.
        c.push_back({"64-bit length",
                     "PUT /big HTTP/1.1\r\nContent-Length: 5000000000\r\n\r\n",
                     {.method = 6, .url = "/big", .content_length = 5000000000ULL, .headers = 1}});
        // Equal repeated lengths are accepted and both lines count as headers; different lengths,
        // below, give 400.
        c.push_back({"repeated equal length",
                     "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
                     {.method = 1, .content_length = 2, .headers = 2, .pending = "ab"}});
        // A suffix range puts its length in range_last and leaves range_first 0.
        c.push_back({"suffix range",
                     "GET / HTTP/1.1\r\nRange: bytes=-500\r\n\r\n",
                     {.range_kind = 3, .range_last = 500, .headers = 1}});
        c.push_back({"first byte range",
                     "GET / HTTP/1.1\r\nrange: bytes=0-0\r\n\r\n",
                     {.range_kind = 1, .headers = 1}});
        // A list of ranges leaves the range at its default rather than failing the request.
        c.push_back({"list of ranges ignored",
                     "GET / HTTP/1.1\r\nRange: bytes=0-1,4-5\r\n\r\n",
                     {.headers = 1}});
        // Empty or blank values, empty names and lines without a colon are dropped without error.
        // A value's trailing space is trimmed, so only "A: b" is counted.
        c.push_back({"empty values and names are not stored",
                     "GET / HTTP/1.1\r\nX-Empty:\r\nX-Blank:   \r\n: v\r\nnocolon\r\nA: b \r\n\r\n",
                     {.headers = 1}});
        // The agent is matched without case, and the refusal applies only to PROPFIND.
        c.push_back({"web folder agent refused for PROPFIND",
                     "PROPFIND / HTTP/1.1\r\nUser-Agent: Microsoft-WebDAV-MiniRedir/10.0\r\n\r\n",
                     Error(400)});
        c.push_back({"web folder agent served for GET",
                     "GET / HTTP/1.1\r\nUser-Agent: microsoft-webdav-miniredir/10.0\r\n\r\n",
                     {.headers = 1}});
        // For MOVE, Content-Language sets utf8_url and Depth 1 sets depth; for GET both are
        // ignored, and Depth 0 leaves depth false.
        c.push_back({"Content-Language marks a UTF-8 path beyond GET/POST/HEAD",
                     "MOVE /a HTTP/1.1\r\nContent-Language: en\r\nDepth: 1\r\n\r\n",
                     {.method = 7, .url = "/a", .utf8_url = true, .depth = true, .headers = 2}});
        c.push_back({"Content-Language and Depth ignored for GET",
                     "GET / HTTP/1.1\r\nContent-Language: en\r\nDepth: 1\r\n\r\n",
                     {.headers = 2}});
        c.push_back(
            {"Depth 0", "PROPFIND / HTTP/1.1\r\nDepth: 0\r\n\r\n", {.method = 4, .headers = 1}});
        // A request line without a URL gives 400, as does a URL that is empty before its query.
        c.push_back({"unknown method", "BREW / HTTP/1.1\r\n\r\n", Error(400)});
        c.push_back({"method only", "GET\r\n", Error(400)});
        c.push_back({"method and spaces only", "GET   \r\n", Error(400)});
        c.push_back({"empty URL", "GET ?x HTTP/1.1\r\n\r\n", Error(400)});
        // The version needs the name HTTP and one digit on each side of the dot; a well-formed
        // major version 2 gives 505 instead of 400.
        c.push_back({"three-digit version", "GET / HTTP/1.10\r\n\r\n", Error(400)});
        c.push_back({"other scheme", "GET / HTTPS/1.1\r\n\r\n", Error(400)});
        c.push_back({"letters for version", "GET / HTTP/a.b\r\n\r\n", Error(400)});
        c.push_back({"version 2", "GET / HTTP/2.0\r\n\r\n", Error(505)});
        // Content-Length must be plain decimal within 63 bits.
        c.push_back(
            {"negative length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", Error(400)});
        c.push_back({"signed length", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", Error(400)});
        c.push_back(
            {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 12ab\r\n\r\n", Error(400)});
        c.push_back({"length past 63 bits",
                     "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", Error(400)});
        c.push_back({"two different lengths",
                     "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
                     Error(400)});
        // Chunked bodies give 411 and other transfer codings 501.
        c.push_back({"chunked body",
                     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", Error(411)});
        c.push_back({"other transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
                     Error(501)});
        // Duplicate Host headers, ports above 65535 or non-numeric, folded lines, a space before
        // the colon, a NUL and a bare CR all give 400.
        c.push_back(
            {"two Host headers", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", Error(400)});
        c.push_back({"port out of range", "GET / HTTP/1.1\r\nHost: a:65536\r\n\r\n", Error(400)});
        c.push_back({"port not a number", "GET / HTTP/1.1\r\nHost: a:http\r\n\r\n", Error(400)});
        c.push_back({"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", Error(400)});
        c.push_back(
            {"space before colon", "GET / HTTP/1.1\r\nContent-Length : 5\r\n\r\n", Error(400)});
        // The explicit length 24 keeps the NUL that would end the C string.
        c.push_back(
            {"NUL in a header", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 24), Error(400)});
        c.push_back({"bare CR", "GET / HTTP/1.1\r\nA: b\rContent-Length: 5\r\n\r\n", Error(400)});
        // An unfinished head reports -1, with the fields read so far already set.
        c.push_back({"head not finished",
                     "GET / HTTP/1.1\r\nHost: a\r\n",
                     {.status = -1, .host = "a", .headers = 1}});
        return c;
    }();
    return cases;
}

// Each case is parsed whole and checked against the table. It is then fed as two pieces at every
// cut from 0 to its full size, empty pieces included. Each split must equal the whole-input
// reference exactly, even in error details the table leaves out.
TEST(RequestParserTest, RawRequestsWholeAndInEverySplit) {
    for (const RawCase& c : RawCases()) {
        SCOPED_TRACE(c.name);
        // Error() sets a positive status; 0 and -1 rows are compared in full.
        bool error_only = c.expected.status > 0;
        RequestParser whole;
        // Every case fits the default limits, so Feed must take all of it.
        ASSERT_EQ(whole.Feed(c.raw), c.raw.size());
        Outcome reference = Snapshot(whole);
        ExpectSame(reference, c.expected, error_only);
        for (size_t cut = 0; cut <= c.raw.size(); ++cut) {
            RequestParser split;
            split.Feed(std::string_view(c.raw).substr(0, cut));
            split.Feed(std::string_view(c.raw).substr(cut));
            ASSERT_EQ(Snapshot(split), reference) << "split at " << cut;
        }
    }
}

// Only a request without a protocol, whether served or refused, gets no status line; a bad
// protocol is still answered with a status line.
TEST(RequestParserTest, RequestWithoutProtocolIsAnsweredWithoutStatusLine) {
    struct Row {
        std::string raw;
        bool status_line;
    };
    const Row rows[] = {
        {"GET /x\r\n", false},  // served: body only
        {"GET\r\n", false},     // refused: the connection just closes
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTPS/1.1\r\n", true},  // bad protocol: answered 400
    };
    for (const Row& row : rows) {
        RequestParser parser;
        parser.Feed(row.raw);
        EXPECT_EQ(parser.AnswersWithStatusLine(), row.status_line) << row.raw;
    }
}

// Tokens match without case but in full, so "GETS" and "GE" give kOther.
TEST(RequestParserTest, MethodCodes) {
    const std::pair<const char*, Method> rows[] = {
        {"GET", Method::kGet},         {"post", Method::kPost},         {"Head", Method::kHead},
        {"OPTIONS", Method::kOptions}, {"PROPFIND", Method::kPropfind}, {"DELETE", Method::kDelete},
        {"PUT", Method::kPut},         {"MOVE", Method::kMove},         {"COPY", Method::kCopy},
        {"MKCOL", Method::kMkcol},     {"GETS", Method::kOther},        {"GE", Method::kOther},
        {"", Method::kOther},
    };
    for (const auto& [token, method] : rows) {
        EXPECT_EQ(MethodFromToken(token), method) << token;
        // kOther tokens are refused by the parser, so only known methods are parsed. Their
        // method_text keeps the spelling as sent.
        if (method == Method::kOther) continue;
        RequestParser parser;
        parser.Feed(std::string(token) + " /p HTTP/1.1\r\n\r\n");
        ASSERT_EQ(parser.status(), ParseStatus::kComplete) << token;
        EXPECT_EQ(parser.request().method, method);
        EXPECT_EQ(parser.request().method_text, token);
    }
}

// Headers keep arrival order and their names as sent, and values lose spaces and tabs at both
// ends. Known headers are also copied to their own fields.
TEST(RequestParserTest, HeadersKeptInArrivalOrderWithTrimmedValues) {
    RequestParser parser;
    parser.Feed(
        "GET / HTTP/1.1\r\nHost: h\r\nCookie: a=1; b=2\r\nX-Two:\t two words \t\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nUser-Agent: agent/1\r\n"
        "If-None-Match: \"abc\"\r\nAccept-Encoding: GZIP, deflate;q=0\r\n\r\n");
    ASSERT_EQ(parser.status(), ParseStatus::kComplete);
    const Request& r = parser.request();
    const std::pair<const char*, const char*> expected[] = {
        {"Host", "h"},
        {"Cookie", "a=1; b=2"},
        {"X-Two", "two words"},
        {"Content-Type", "text/plain; charset=utf-8"},
        {"User-Agent", "agent/1"},
        {"If-None-Match", "\"abc\""},
        {"Accept-Encoding", "GZIP, deflate;q=0"},
    };
    ASSERT_EQ(r.headers.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(r.headers[i].name, expected[i].first);
        EXPECT_EQ(r.headers[i].value, expected[i].second);
    }
    EXPECT_EQ(r.cookie_text, "a=1; b=2");
    EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(r.user_agent, "agent/1");
    EXPECT_EQ(r.if_none_match, "\"abc\"");
    // "GZIP" counts as gzip, while deflate is excluded by its q=0.
    EXPECT_EQ(r.accepted_encodings, kAcceptGzip);
}

// x-gzip counts as gzip, and "*" grants both unless one is listed with q=0. A zero weight may be
// written 0.0, and a longer token such as "gzipped" does not match.
TEST(RequestParserTest, AcceptedEncodings) {
    const std::pair<const char*, int> rows[] = {
        {"gzip, deflate", kAcceptGzip | kAcceptDeflate},
        {"x-gzip", kAcceptGzip},
        {"br", 0},
        {"*", kAcceptGzip | kAcceptDeflate},
        {"*, gzip;q=0", kAcceptDeflate},
        {"deflate; q=0.0, gzip; q=0.5", kAcceptGzip},
        {"*;q=0", 0},
        {"gzipped", 0},
    };
    for (const auto& [value, bits] : rows) {
        RequestParser parser;
        parser.Feed(std::string("GET / HTTP/1.1\r\nAccept-Encoding: ") + value + "\r\n\r\n");
        ASSERT_EQ(parser.status(), ParseStatus::kComplete) << value;
        EXPECT_EQ(parser.request().accepted_encodings, bits) << value;
    }
}

TEST(RequestParserTest, IfModifiedSinceIsReadAndInvalidDatesLeftZero) {
    RequestParser parser;
    parser.Feed("GET / HTTP/1.1\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    ASSERT_EQ(parser.status(), ParseStatus::kComplete);
    const SYSTEMTIME& t = parser.request().if_modified_since;
    EXPECT_EQ(t.wYear, 1994);
    EXPECT_EQ(t.wMonth, 11);
    EXPECT_EQ(t.wDay, 6);
    EXPECT_EQ(t.wSecond, 37);
    // Reset lets the same parser take a fresh request.
    parser.Reset();
    parser.Feed("GET / HTTP/1.1\r\nIf-Modified-Since: Wed, 31 Apr 2024 08:49:37 GMT\r\n\r\n");
    ASSERT_EQ(parser.status(), ParseStatus::kComplete);
    // An impossible date does not fail the request; the field is left zero.
    EXPECT_EQ(parser.request().if_modified_since.wYear, 0);
    EXPECT_EQ(parser.request().if_modified_since.wDay, 0);
}

// Small limits so each can be met exactly and passed by one byte.
TEST(RequestParserTest, SizeLimitsGiveTheirStatus) {
    ParserLimits limits;
    limits.request_line = 40;
    limits.url = 16;
    limits.header_line = 30;
    limits.head = 100;
    limits.headers = 3;
    auto parse = [&](const std::string& raw) {
        RequestParser parser(limits);
        parser.Feed(raw);
        return Snapshot(parser).status;
    };
    // A 16-byte path meets the URL limit exactly, and the query is held to 16 bytes on its own.
    const std::string url16 = "/" + std::string(15, 'a');
    const std::string query16(16, 'q');
    // header30 is 30 bytes with its CRLF. Three of them give 16 + 90 + 2 = 108 bytes of head, past
    // the 100-byte limit.
    const std::string header30 = "A: " + std::string(25, 'v') + "\r\n";
    struct Row {
        const char* name;
        std::string raw;
        int status;
    };
    // Header lines count without their line end: "X: " plus 27 bytes passes and 28 fails.
    // Unfinished rows show that lines are refused before their end arrives. 130 blank lines fill
    // the head without a request line and give 414, not 413.
    const Row rows[] = {
        {"url at its limit", "GET " + url16 + " HTTP/1.1\r\n\r\n", 0},
        {"url past its limit", "GET " + url16 + "a HTTP/1.1\r\n\r\n", 414},
        {"query at its limit", "GET /?" + query16 + " HTTP/1.1\r\n\r\n", 0},
        {"query past its limit", "GET /?" + query16 + "q HTTP/1.1\r\n\r\n", 414},
        {"url past its limit without protocol", "GET " + url16 + "a\r\n", 414},
        {"request line past its limit, unfinished", "GET /" + std::string(40, 'a'), 414},
        {"request line past its limit", "GET /?" + std::string(40, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"header line at its limit", "GET / HTTP/1.1\r\nX: " + std::string(27, 'v') + "\r\n\r\n",
         0},
        {"header line past its limit", "GET / HTTP/1.1\r\nX: " + std::string(28, 'v') + "\r\n\r\n",
         413},
        {"header line past its limit, unfinished", "GET / HTTP/1.1\r\nX: " + std::string(40, 'v'),
         413},
        {"header count at its limit", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", 0},
        {"header count past its limit", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n",
         413},
        {"head past the buffer", "GET / HTTP/1.1\r\n" + header30 + header30 + header30 + "\r\n",
         413},
        {"blank lines filling the buffer", std::string(130, '\n'), 414},
    };
    for (const Row& row : rows) EXPECT_EQ(parse(row.raw), row.status) << row.name;
}

TEST(RequestParserTest, DefaultLimits) {
    struct Row {
        std::string raw;
        int status;
    };
    // Under default limits, "/" plus 4095 bytes passes and one more fails. A 9000-byte query gives
    // 414, a 9000-byte Cookie 413, and 101 headers give 413.
    const Row rows[] = {
        {"GET /" + std::string(4095, 'a') + " HTTP/1.1\r\n\r\n", 0},
        {"GET /" + std::string(4096, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"GET /?" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"GET / HTTP/1.1\r\nCookie: " + std::string(9000, 'c') + "\r\n\r\n", 413},
    };
    for (const Row& row : rows) {
        RequestParser parser;
        parser.Feed(row.raw);
        EXPECT_EQ(Snapshot(parser).status, row.status) << row.raw.substr(0, 40);
        if (row.status != 0) {
            EXPECT_FALSE(parser.request().keep_alive);
        }
    }
    std::string many = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    RequestParser parser;
    parser.Feed(many + "\r\n");
    EXPECT_EQ(parser.error_status(), 413);
}

// Next(n) drops the current head and n body bytes, then parses what follows. The blank line before
// DELETE is skipped, and the last request stays incomplete until its end is fed.
TEST(RequestParserTest, PipelinedRequestsWithBodies) {
    RequestParser parser;
    std::string stream =
        "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz"
        "GET /b?q HTTP/1.1\r\n\r\n"
        "\r\nDELETE /c HTTP/1.1\r\nHost: h:1\r\n\r\n"
        "GET /d HTTP/1.1\r\n";
    parser.Feed(stream);
    ASSERT_EQ(parser.status(), ParseStatus::kComplete);
    EXPECT_EQ(parser.request().url, "/a");
    // Pending starts with the body and runs on into the next request, so only the first three
    // bytes are checked.
    EXPECT_EQ(parser.Pending().substr(0, 3), "xyz");
    ASSERT_EQ(parser.Next(parser.request().content_length), ParseStatus::kComplete);
    EXPECT_EQ(parser.request().url, "/b");
    EXPECT_EQ(parser.request().query, "q");
    EXPECT_EQ(parser.request().headers.size(), 0u);
    ASSERT_EQ(parser.Next(0), ParseStatus::kComplete);
    EXPECT_EQ(parser.request().method, Method::kDelete);
    EXPECT_EQ(parser.request().host_name, "h");
    EXPECT_EQ(parser.request().port, 1);
    // The remaining bytes hold no complete head, so Next reports kIncomplete.
    ASSERT_EQ(parser.Next(0), ParseStatus::kIncomplete);
    parser.Feed("\r\n");
    ASSERT_EQ(parser.status(), ParseStatus::kComplete);
    EXPECT_EQ(parser.request().url, "/d");
    EXPECT_EQ(parser.Pending(), "");
}

// ReceiveSpace and Received let a caller write straight into the parser's buffer; here a byte at a
// time, complete only on the last byte.
TEST(RequestParserTest, ReceivesIntoItsOwnBuffer) {
    const std::string raw = "GET /r HTTP/1.1\r\nHost: x\r\n\r\n";
    RequestParser parser;
    for (size_t i = 0; i < raw.size(); ++i) {
        std::span<char> space = parser.ReceiveSpace();
        ASSERT_FALSE(space.empty());
        space[0] = raw[i];
        ParseStatus status = parser.Received(1);
        EXPECT_EQ(status, i + 1 == raw.size() ? ParseStatus::kComplete : ParseStatus::kIncomplete);
    }
    EXPECT_EQ(parser.request().url, "/r");
    EXPECT_EQ(parser.request().host_name, "x");
    // A full buffer offers no room and takes no more.
    ParserLimits limits;
    // With an 8-byte buffer, Feed takes just "GET /abc". The buffer then offers no room, and the
    // unended request line gives 414.
    limits.head = 8;
    RequestParser small(limits);
    EXPECT_EQ(small.Feed("GET /abcdefgh"), 8u);
    EXPECT_TRUE(small.ReceiveSpace().empty());
    EXPECT_EQ(small.error_status(), 414);
}

}  // namespace
}  // namespace tarnix::http
