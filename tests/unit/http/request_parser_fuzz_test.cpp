// Seeded random and mutated requests through the parser, fed in random
// pieces: the result must not depend on how the bytes arrived, every text in
// the record must come from the input, and errors must close the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "http/request_parser.h"
#include "unit/http/parse_outcome.h"

namespace tarnix::http {
namespace {

using parse_check::Outcome;
using parse_check::Snapshot;

const char* const kSeeds[] = {
    "GET /a/b.asp?x=1 HTTP/1.1\r\nHost: example.com:8080\r\nCookie: a=b\r\n\r\n",
    "POST /f HTTP/1.0\r\nContent-Length: 4\r\nConnection: Keep-Alive\r\n\r\nbodyGET / "
    "HTTP/1.1\r\n\r\n",
    "PROPFIND /d HTTP/1.1\r\nDepth: 1\r\nContent-Language: en\r\nRange: bytes=0-9\r\n\r\n",
    "GET /x\r\n",
    "GET http://h:8/p?q HTTP/1.1\r\nHost: x\r\nUser-Agent: a\r\n\r\n",
    "HEAD / HTTP/1.1\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\nAccept-Encoding: gzip\n\n",
    "PUT /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
};

// Bytes that steer the parser into its different paths.
constexpr char kAlphabet[] = "\r\n :?%-=,;0123456789HTTP/1.GETa\0\t";

std::string Mutate(std::string text, std::mt19937& rng) {
    int edits = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int e = 0; e < edits; ++e) {
        size_t at =
            text.empty() ? 0 : std::uniform_int_distribution<size_t>(0, text.size() - 1)(rng);
        char c = kAlphabet[std::uniform_int_distribution<size_t>(0, sizeof(kAlphabet) - 2)(rng)];
        switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
            case 0:
                if (!text.empty()) text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            case 2:
                if (!text.empty()) text.erase(at, 1);
                break;
            case 3: {  // repeat a run, to reach the limits
                size_t len = std::min<size_t>(text.size() - at, 16);
                std::string run = text.substr(at, len);
                int times = std::uniform_int_distribution<int>(1, 64)(rng);
                for (int t = 0; t < times; ++t) text.insert(at, run);
                break;
            }
            default:
                text.resize(at);
                break;
        }
    }
    return text;
}

// Parses all requests in `input`, feeding pieces whose sizes come from `rng`
// (or the whole input at once when `rng` is null); records each outcome.
std::vector<Outcome> ParseAll(const std::string& input, const ParserLimits& limits,
                              std::mt19937* rng) {
    RequestParser parser(limits);
    std::vector<Outcome> outcomes;
    size_t fed = 0;
    auto feed_some = [&] {
        size_t piece = input.size() - fed;
        if (rng != nullptr && piece > 1)
            piece = std::uniform_int_distribution<size_t>(1, piece)(*rng);
        fed += parser.Feed(std::string_view(input).substr(fed, piece));
    };
    feed_some();
    for (int guard = 0; guard < 10000; ++guard) {
        ParseStatus status = parser.status();
        if (status == ParseStatus::kIncomplete) {
            if (fed == input.size() || parser.ReceiveSpace().empty()) break;
            size_t before = fed;
            feed_some();
            EXPECT_GT(fed, before);
            continue;
        }
        Outcome o = Snapshot(parser);
        const Request& r = parser.request();
        // Every text is a piece of the input.
        for (std::string_view text : {r.method_text, r.url, r.query, r.protocol, r.host_name,
                                      r.cookie_text, r.content_type, r.user_agent})
            EXPECT_NE(input.find(text), std::string::npos) << text;
        for (const HeaderField& h : r.headers) {
            EXPECT_FALSE(h.name.empty());
            EXPECT_FALSE(h.value.empty());
            EXPECT_EQ(h.name.find_first_of(" \t\r\n:"), std::string_view::npos);
        }
        if (status == ParseStatus::kError) {
            const int allowed[] = {400, 411, 413, 414, 501, 505};
            EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), parser.error_status()),
                      std::end(allowed));
            EXPECT_FALSE(r.keep_alive);
            EXPECT_TRUE(parser.Pending().empty());
            outcomes.push_back(o);
            break;
        }
        EXPECT_NE(r.method, Method::kOther);
        EXPECT_FALSE(r.url.empty());
        EXPECT_LE(r.url.size(), limits.url);
        EXPECT_LE(r.headers.size(), limits.headers);
        // The pending bytes are what the input holds after the head.
        std::string_view pending = parser.Pending();
        EXPECT_EQ(input.substr(fed - pending.size(), pending.size()), pending);
        // Outcomes are compared without the pending bytes, which depend on
        // how much had arrived.
        o.pending.clear();
        outcomes.push_back(o);
        parser.Next(std::min<uint64_t>(r.content_length, pending.size()));
    }
    return outcomes;
}

TEST(RequestParserFuzzTest, MutatedRequestsInRandomPieces) {
    std::mt19937 rng(20261214);
    ParserLimits small;
    small.request_line = 96;
    small.url = 48;
    small.header_line = 80;
    small.head = 256;
    small.headers = 6;
    int complete = 0;
    int errors = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string input = kSeeds[round % std::size(kSeeds)];
        if (round % 7 != 0) input = Mutate(input, rng);
        const ParserLimits& limits = round % 2 == 0 ? small : ParserLimits();
        std::vector<Outcome> whole = ParseAll(input, limits, nullptr);
        std::vector<Outcome> pieces = ParseAll(input, limits, &rng);
        // Bodies are not read here, so a body fed in pieces may be taken for
        // the next request; only the first head is compared.
        ASSERT_EQ(whole.empty(), pieces.empty()) << input;
        if (!whole.empty()) {
            ASSERT_EQ(whole.front(), pieces.front()) << ::testing::PrintToString(input);
            (whole.front().status == 0 ? complete : errors)++;
        }
        if (HasFatalFailure()) return;
    }
    // The mutations reach both outcomes.
    EXPECT_GT(complete, 100);
    EXPECT_GT(errors, 100);
}

}  // namespace
}  // namespace tarnix::http
