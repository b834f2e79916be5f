#include "library/url_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "library/memory_device.h"
#include "library/stream_core.h"

namespace tarnix {
namespace {

class UrlReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/url_reader_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string WriteFile(const std::string& name, const std::string& content) const {
        std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string ReadAll(IStream* stream) {
        std::string all;
        char buffer[4096];
        ULONG read = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0) {
            all.append(buffer, read);
        }
        return all;
    }

    std::string folder_;
};

TEST_F(UrlReaderTest, FileUrlArrivesWholeInAMemoryDeviceAtPositionZero) {
    std::string content = "first line\r\nsecond\n";
    std::string path = WriteFile("page one.txt", content);
    ComPtr<IStream> stream;
    // The space must be escaped in a URL; curl decodes it for the file.
    std::string url = "file://" + folder_ + "/page%20one.txt";
    ASSERT_EQ(ReadUrl(url, stream.out()), S_OK);
    ULONGLONG position = 99;
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 0u);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, DWORD(kStreamTypeMemory));
    EXPECT_EQ(stat.cbSize, content.size());
    EXPECT_EQ(ReadAll(stream.get()), content);
}

TEST_F(UrlReaderTest, LargeDownloadSpillsPastTheDefaultThreshold) {
    std::string content(3 * 1048576 + 11, '\0');
    std::mt19937 random(9);
    for (auto& c : content) c = char(random());
    std::string path = WriteFile("big.bin", content);
    ComPtr<IStream> stream;
    ASSERT_EQ(ReadUrl("file://" + path, stream.out()), S_OK);
    ULONGLONG inPages = 0, inFile = 0;
    ASSERT_EQ(MemoryDeviceParts(stream.get(), &inPages, &inFile), S_OK);
    EXPECT_EQ(inPages, ULONGLONG(kDefaultSpillThreshold));
    EXPECT_EQ(inFile, content.size() - kDefaultSpillThreshold);
    EXPECT_EQ(ReadAll(stream.get()), content);
}

TEST_F(UrlReaderTest, FailuresMapToUrlStatuses) {
    struct Case {
        std::string url;
        HRESULT status;
    };
    const Case cases[] = {
        {"file://" + folder_ + "/missing.txt", kUrlObjectNotFoundStatus},
        {"gopher://example.invalid/", kUrlUnknownProtocolStatus},  // known to curl, not allowed
        {"dict://example.invalid/", kUrlUnknownProtocolStatus},
        {"nosuchscheme://x/y", kUrlUnknownProtocolStatus},
        {std::string("file:///tmp/a\0b", 15), kUrlInvalidStatus},
    };
    for (const Case& c : cases) {
        ComPtr<IStream> stream;
        EXPECT_EQ(ReadUrl(c.url, stream.out()), c.status) << c.url;
        EXPECT_EQ(stream.get(), nullptr) << c.url;
    }
}

}  // namespace
}  // namespace tarnix
