// Server variables built from a parsed request.
#include "http/server_variables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "http/request_parser.h"
#include "platform/codepage.h"

namespace tarnix::http {
namespace {

TEST(ServerVariablesTest, HeaderVariableNames) {
    const std::pair<const char*, const char*> rows[] = {
        {"User-Agent", "HTTP_USER_AGENT"},
        {"x-my-header", "HTTP_X_MY_HEADER"},
        {"ACCEPT", "HTTP_ACCEPT"},
        {"a1-b2", "HTTP_A1_B2"},
    };
    for (const auto& [name, variable] : rows) EXPECT_EQ(HeaderVariableName(name), variable);
}

TEST(ServerVariablesTest, FromAParsedRequest) {
    RequestParser parser;
    parser.Feed(
        "post /app/page.asp?a=1 HTTP/1.1\r\nHost: www.example.com:8080\r\nX-Empty:\r\n"
        "Content-Type: text/plain\r\nContent-Length: 3\r\nx-custom-one: v\r\n\r\nabc");
    ASSERT_EQ(parser.status(), ParseStatus::kComplete);
    ServerVariableSources sources;
    sources.appl_physical_path = "/srv/app/";
    sources.path_info = "/app/page.asp";
    sources.physical_path = "/srv/app/page.asp";
    sources.remote_addr = "127.0.0.1";
    sources.remote_port = 40000;
    sources.local_addr = "127.0.0.2";
    sources.local_port = 81;
    sources.server_software = "Tarnix/1.0";
    std::vector<ServerVariable> vars = {{"stale", "x"}};
    BuildServerVariables(parser.request(), sources, &vars);

    const std::vector<ServerVariable> expected = {
        {"ALL_HTTP",
         "HTTP_HOST: www.example.com:8080\nHTTP_CONTENT_TYPE: text/plain\n"
         "HTTP_CONTENT_LENGTH: 3\nHTTP_X_CUSTOM_ONE: v\n"},
        {"ALL_RAW",
         "Host: www.example.com:8080\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
         "x-custom-one: v\r\n"},
        {"APPL_PHYSICAL_PATH", "/srv/app/"},
        {"CONTENT_LENGTH", "3"},
        {"CONTENT_TYPE", "text/plain"},
        {"GATEWAY_INTERFACE", "CGI/1.1"},
        {"PATH_INFO", "/app/page.asp"},
        {"PATH_TRANSLATED", "/srv/app/page.asp"},
        {"QUERY_STRING", "a=1"},
        {"REQUEST_METHOD", "post"},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"REMOTE_PORT", "40000"},
        {"REMOTE_HOST", "127.0.0.1"},
        {"LOCAL_ADDR", "127.0.0.2"},
        {"LOCAL_PORT", "81"},
        {"SCRIPT_NAME", "/app/page.asp"},
        {"SERVER_NAME", "www.example.com"},
        {"SERVER_PORT", "8080"},
        {"SERVER_PROTOCOL", "HTTP/1.1"},
        {"SERVER_SOFTWARE", "Tarnix/1.0"},
        {"URL", "/app/page.asp"},
        {"HTTP_HOST", "www.example.com:8080"},
        {"HTTP_CONTENT_TYPE", "text/plain"},
        {"HTTP_CONTENT_LENGTH", "3"},
        {"HTTP_X_CUSTOM_ONE", "v"},
    };
    ASSERT_EQ(vars.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(vars[i].first, expected[i].first) << i;
        EXPECT_EQ(vars[i].second, expected[i].second) << expected[i].first;
    }
    // The raw headers are left as received.
    EXPECT_EQ(parser.request().headers[3].name, "x-custom-one");
}

TEST(ServerVariablesTest, ServerPortDefaultsTo80) {
    RequestParser parser;
    parser.Feed("GET / HTTP/1.0\r\n\r\n");
    ASSERT_EQ(parser.status(), ParseStatus::kComplete);
    std::vector<ServerVariable> vars;
    BuildServerVariables(parser.request(), ServerVariableSources(), &vars);
    std::map<std::string, std::string> by_name(vars.begin(), vars.end());
    EXPECT_EQ(by_name["SERVER_PORT"], "80");
    EXPECT_EQ(by_name["SERVER_NAME"], "");
    EXPECT_EQ(by_name["CONTENT_LENGTH"], "0");
    EXPECT_EQ(by_name["ALL_RAW"], "");
}

TEST(ServerVariablesTest, Utf8RetryByMethodAndCodePage) {
    struct Row {
        const char* head;
        uint32_t thread_cp;
        bool retry;
    };
    const Row rows[] = {
        {"GET / HTTP/1.1\r\n\r\n", 1252, true},
        {"DELETE / HTTP/1.1\r\n\r\n", 1252, true},
        {"PUT / HTTP/1.1\r\n\r\n", 1252, false},
        {"PROPFIND / HTTP/1.1\r\nContent-Language: x\r\n\r\n", 1252, false},  // read as UTF-8
        {"GET / HTTP/1.1\r\n\r\n", CP_UTF8, false},  // the same decoding twice
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(SetThreadCodePage(row.thread_cp));
        RequestParser parser;
        parser.Feed(row.head);
        ASSERT_EQ(parser.status(), ParseStatus::kComplete) << row.head;
        EXPECT_EQ(RetriesPathAsUtf8(parser.request()), row.retry) << row.head << row.thread_cp;
        SetThreadCodePage(0);
    }
}

}  // namespace
}  // namespace tarnix::http
