// URL decoding: escapes, %u code units, code pages and the NUL refusal.
#include "http/request_path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/url_decode.h"

namespace tarnix::http {
namespace {

// Restores the thread's code page when a test ends.
class ThreadCodePageScope {
public:
    explicit ThreadCodePageScope(uint32_t cp) { EXPECT_TRUE(SetThreadCodePage(cp)); }
    ~ThreadCodePageScope() { SetThreadCodePage(0); }
};

TEST(UrlDecodeTest, Table) {
    struct Row {
        const char* in;
        uint32_t cp;
        std::u16string out;
    };
    const Row rows[] = {
        {"a+b", CP_UTF8, u"a b"},
        {"%41%62%2b", CP_UTF8, u"Ab+"},
        {"%u4E2D", CP_UTF8, u"\u4E2D"},
        {"%U4e2d!", CP_UTF8, u"\u4E2D!"},
        {"%zz", CP_UTF8, u"%zz"},
        {"%4", CP_UTF8, u"%4"},
        {"%", CP_UTF8, u"%"},
        {"a%", CP_UTF8, u"a%"},
        {"%u12", CP_UTF8, u"%u12"},
        {"%u12G4", CP_UTF8, u"%u12G4"},
        {"%%41", CP_UTF8, u"%A"},
        {"%e4%b8%ad", CP_UTF8, u"\u4E2D"},
        {"%e4%b8%ad", 1252, u"\u00E4\u00B8\u00AD"},
        {"%C3%A9%u0041", CP_UTF8, u"\u00E9A"},
        // Bytes before a %u escape are converted on their own.
        {"%C3%u0041%A9", CP_UTF8, u"\uFFFDA\uFFFD"},
        {"%uD83D%uDE00", CP_UTF8, u"\U0001F600"},
        {"", CP_UTF8, u""},
    };
    for (const Row& row : rows) {
        std::u16string out = u"junk";
        ASSERT_TRUE(UrlDecode(row.in, row.cp, &out)) << row.in;
        EXPECT_EQ(out, row.out) << row.in << " in " << row.cp;
    }
    std::u16string out = u"junk";
    EXPECT_FALSE(UrlDecode("%41", 12345, &out));
    EXPECT_TRUE(out.empty());
}

TEST(UrlDecodeTest, RequestPathInThreadCodePageOrUtf8) {
    struct Row {
        uint32_t thread_cp;
        const char* url;
        bool utf8;
        int status;
        std::string path;
    };
    const Row rows[] = {
        {1252, "/caf%E9", false, 0, "/caf\xE9"},
        {1252, "/caf%C3%A9", true, 0, "/caf\xE9"},       // UTF-8 read, stored in 1252
        {1252, "/caf%C3%A9", false, 0, "/caf\xC3\xA9"},  // two 1252 characters
        {1252, "/%u4E2D", false, 0, "/?"},               // not in 1252
        {CP_UTF8, "/%E4%B8%AD", false, 0, "/\xE4\xB8\xAD"},
        {CP_UTF8, "/a+b%20c", false, 0, "/a b c"},
        {CP_UTF8, "/a%00b", false, 400, ""},
        {CP_UTF8, "/a%u0000", false, 400, ""},
        {1252, "/a%00", true, 400, ""},
    };
    for (const Row& row : rows) {
        ThreadCodePageScope scope(row.thread_cp);
        std::string path = "junk";
        EXPECT_EQ(DecodeRequestPath(row.url, row.utf8, &path), row.status) << row.url;
        EXPECT_EQ(path, row.path) << row.url;
        EXPECT_EQ(ThreadCodePage(), row.thread_cp) << "the thread's code page is kept";
    }
}

}  // namespace
}  // namespace tarnix::http
