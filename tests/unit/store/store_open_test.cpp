// The store behind the program's own file openers, and "tarnix:" URLs.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app_folder.h"
#include "automation/unknown.h"
#include "library/file_stream_target.h"
#include "platform/file_open.h"
#include "platform/win32_error.h"
#include "store/file_store.h"
#include "store/store_url.h"

namespace tarnix {
namespace {

class StoreOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessFileStore().Clear();
        SYSTEMTIME time{};
        ASSERT_TRUE(ProcessFileStore().Mount("\\data\\only.txt", std::string("packaged"), time));
        ASSERT_TRUE(ProcessFileStore().Mount("\\data\\page", std::string("<p>"), time));
        ASSERT_TRUE(ProcessFileStore().Mount("\\my file.css", std::string("b{}"), time));
    }
    void TearDown() override { ProcessFileStore().Clear(); }

    static std::string ReadFd(int fd) {
        std::string out;
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
        return out;
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    testing::AppFolder app_;
};

TEST_F(StoreOpenTest, ReadingGetsAPrivateCopy) {
    const std::string path = app_.app() + "/data/only.txt";
    const int fd = OpenFileOrStore(path, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadFd(fd), "packaged");
    EXPECT_LT(::write(fd, "x", 1), 0);  // opened for reading only
    ::close(fd);
    EXPECT_FALSE(Exists(path));  // nothing was written below the folder
    // A relative path below the application folder (the current directory).
    const int relative = OpenFileOrStore("data/./only.txt", O_RDONLY);
    ASSERT_GE(relative, 0);
    EXPECT_EQ(ReadFd(relative), "packaged");
    ::close(relative);
}

TEST_F(StoreOpenTest, WritingMaterialisesTheFileAndItsFolders) {
    const std::string path = app_.app() + "/data/only.txt";
    int fd = OpenFileOrStore(path, O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadFd(fd), "packaged");
    EXPECT_EQ(::write(fd, "+more", 5), 5);
    ::close(fd);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "packaged+more");
    // O_TRUNC asks for an empty file: the packaged bytes are not copied.
    fd = OpenFileOrStore(app_.app() + "/data/page", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    ::close(fd);
}

TEST_F(StoreOpenTest, FailuresKeepTheSystemCallsError) {
    errno = 0;
    EXPECT_LT(OpenFileOrStore(app_.app() + "/data/missing.txt", O_RDONLY), 0);
    EXPECT_EQ(errno, ENOENT);
    // Outside the application folder the store is not asked.
    EXPECT_LT(OpenFileOrStore(app_.root() + "/data/only.txt", O_RDONLY), 0);
    EXPECT_EQ(errno, ENOENT);
    // A store folder is no file.
    EXPECT_LT(OpenFileOrStore(app_.app() + "/data", O_RDONLY | O_DIRECTORY), 0);
    EXPECT_EQ(errno, ENOENT);
    // A disk file is opened as it is.
    app_.Write("data/disk.txt", "disk");
    const int fd = OpenFileOrStore(app_.app() + "/data/disk.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadFd(fd), "disk");
    ::close(fd);
}

TEST_F(StoreOpenTest, LoadStreamsReadPackagedFiles) {
    ComPtr<IStream> stream;
    ASSERT_EQ(OpenFileLoadStream(app_.app() + "/data/only.txt", stream.out()), S_OK);
    char buffer[32] = {};
    ULONG got = 0;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(std::string(buffer, got), "packaged");
}

TEST_F(StoreOpenTest, StoreUrls) {
    struct Case {
        const char* url;
        HRESULT status;
        const char* type;
        const char* bytes;
    };
    const Case cases[] = {
        {"tarnix:/data/only.txt", S_OK, "text/plain", "packaged"},
        {"TARNIX:data\\ONLY.TXT?x=1#top", S_OK, "text/plain", "packaged"},
        {"tarnix:/data/../data/only.txt#a?b", S_OK, "text/plain", "packaged"},
        {"tarnix:/data/page", S_OK, "text/html", "<p>"},
        {"tarnix:/my%20file.css", S_OK, "text/css", "b{}"},
        {"tarnix:/main.kem", S_OK, "text/html", "main"},
        {"tarnix:/data", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "", ""},
        {"tarnix:/missing.txt", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "", ""},
        {"tarnix:/a%00b", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "", ""},
        {"http://example.com/", E_INVALIDARG, "", ""},
        {"tarni", E_INVALIDARG, "", ""},
    };
    for (const Case& c : cases) {
        std::string type = "stale", bytes = "stale";
        EXPECT_EQ(ReadStoreUrl(c.url, &type, &bytes), c.status) << c.url;
        EXPECT_EQ(type, c.type) << c.url;
        EXPECT_EQ(bytes, c.bytes) << c.url;
    }
}

}  // namespace
}  // namespace tarnix
