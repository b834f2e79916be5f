// The status table and the raw header line writer.
#include "http/status_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/header_line.h"

namespace tarnix::http {
namespace {

TEST(StatusTextTest, Table) {
    const std::pair<int, const char*> rows[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {206, "206 Partial Content"},
        {207, "207 Multi-Status"},
        {208, "500 Internal Server Error"},  // past the last 2xx entry
        {302, "302 Object moved"},
        {304, "304 Not Modified"},
        {308, "500 Internal Server Error"},
        {404, "404 File Not Found"},
        {416, "416 Requested Range Not Satisfiable"},
        {424, "424 Failed Dependency"},
        {425, "500 Internal Server Error"},
        {501, "501 Method Not Implemented"},
        {510, "510 Not Extended"},
        {511, "500 Internal Server Error"},
        {99, "500 Internal Server Error"},
        {600, "500 Internal Server Error"},
        {-1, "500 Internal Server Error"},
        {199, "500 Internal Server Error"},
    };
    for (const auto& [code, text] : rows) EXPECT_EQ(StatusText(code), text) << code;
}

TEST(StatusTextTest, EveryTextStartsWithItsCode) {
    // Every code that has its own entry: the text names that code.
    for (int code = 100; code < 600; ++code) {
        std::string_view text = StatusText(code);
        std::string prefix = std::to_string(code) + " ";
        if (text.substr(0, prefix.size()) != prefix) {
            EXPECT_EQ(text, "500 Internal Server Error") << code;
        } else {
            EXPECT_GT(text.size(), prefix.size()) << code;
        }
    }
    // The statuses the request parser answers all have their own text.
    for (int code : {400, 411, 413, 414, 416, 501, 505})
        EXPECT_EQ(StatusText(code).substr(0, 3), std::to_string(code));
}

TEST(StatusTextTest, StatusesWithoutBody) {
    const std::pair<int, bool> rows[] = {{100, true},  {101, true},  {199, true},  {200, false},
                                         {204, true},  {205, false}, {206, false}, {304, true},
                                         {302, false}, {404, false}, {500, false}};
    for (const auto& [code, no_body] : rows) EXPECT_EQ(StatusHasNoBody(code), no_body) << code;
}

TEST(HeaderLineTest, Table) {
    struct Row {
        std::string name, value;
        HeaderLineResult result;
    };
    const Row rows[] = {
        {"X-A", "1", HeaderLineResult::kAdded},
        {"X-Empty", "", HeaderLineResult::kAdded},
        {"Set-Cookie", "a=b; path=/", HeaderLineResult::kAdded},
        {"X-A", "1\r\nSet-Cookie: evil", HeaderLineResult::kRefused},
        {"X-A", "1\nX: 2", HeaderLineResult::kRefused},
        {"X-A", "1\r", HeaderLineResult::kRefused},
        {"X-A", std::string("a\0b", 3), HeaderLineResult::kRefused},
        {"X-A\r\nX-B", "v", HeaderLineResult::kRefused},
        {"X: A", "v", HeaderLineResult::kRefused},
        {"X A", "v", HeaderLineResult::kRefused},
        {"", "v", HeaderLineResult::kRefused},
        {"X-Long", std::string(40, 'v'), HeaderLineResult::kFull},
    };
    for (const Row& row : rows) {
        char block[48];
        std::memset(block, '#', sizeof block);
        size_t used = 2;
        HeaderLineResult result = AppendHeaderLine(row.name, row.value, block, sizeof block, &used);
        EXPECT_EQ(result, row.result) << row.name << "=" << row.value;
        std::string written(block + 2, used - 2);
        if (result == HeaderLineResult::kAdded) {
            EXPECT_EQ(written, row.name + ": " + row.value + "\r\n");
        } else {
            EXPECT_EQ(used, 2u) << "nothing written for " << row.name;
            EXPECT_EQ(block[2], '#');
        }
    }
}

TEST(HeaderLineTest, FillsTheBlockExactlyAndNoFurther) {
    char block[16];
    size_t used = 0;
    // "A: 12345678901\r\n" is 16 bytes.
    EXPECT_EQ(AppendHeaderLine("A", "12345678901", block, sizeof block, &used),
              HeaderLineResult::kAdded);
    EXPECT_EQ(used, sizeof block);
    EXPECT_EQ(std::string(block, used), "A: 12345678901\r\n");
    EXPECT_EQ(AppendHeaderLine("B", "", block, sizeof block, &used), HeaderLineResult::kFull);
    EXPECT_EQ(used, sizeof block);
}

}  // namespace
}  // namespace tarnix::http
