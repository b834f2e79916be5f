#include "store/file_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "app_folder.h"
#include "platform/datetime.h"
#include "platform/disk_path.h"
#include "platform/process_paths.h"
#include "platform/virtual_path.h"
#include "unit/platform/temp_dir.h"

namespace tarnix {
namespace {

using Kind = StoreFile::Kind;

// An application folder with files in several spellings, a folder outside
// it, and a virtual folder "\virt" mapped to a separate tree.
class FileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.Write("lower.txt", "lower");
        app_.Write("empty.txt", "");
        app_.Write("secret.txt", "inside");
        app_.Write("sub/inner.txt", "inner");
        app_.Write("Mixed/Case.TXT", "mixed");
        testing::AppFolder::WriteAt(app_.root() + "/secret.txt", "outside");
        testing::AppFolder::WriteAt(virtual_.File("data.txt"), "virtual");
        std::filesystem::create_directories(virtual_.File("deeper"));
        InstallVirtualFolder();
    }

    // "\virt" (any case) and everything below it live in `virtual_`.
    void InstallVirtualFolder() {
        const std::string root = virtual_.path();
        SetStoreFolderResolver([root](std::string_view path, std::string* disk) {
            constexpr std::string_view kPrefix = "\\virt";
            if (path.size() < kPrefix.size() ||
                !VirtualPathEquals(path.substr(0, kPrefix.size()), kPrefix)) {
                return false;
            }
            const std::string_view rest = path.substr(kPrefix.size());
            if (!rest.empty() && rest.front() != '\\') return false;  // "\virtual.txt"
            *disk = root + ToPhysicalSeparators(rest);
            return true;
        });
    }

    testing::AppFolder app_;
    testing::TempDir virtual_;
};

TEST_F(FileStoreTest, OpensVirtualPathsBelowTheApplicationFolderAndVirtualFolders) {
    const std::string tooLong = "\\" + std::string(kMaxVirtualPath, 'a');
    struct Case {
        std::string path;
        Kind kind;
        const char* content;  // for files
    };
    const Case cases[] = {
        {"\\lower.txt", Kind::kFile, "lower"},
        {"\\LOWER.TXT", Kind::kFile, "lower"},
        {"/lower.txt", Kind::kFile, "lower"},
        {"lower.txt", Kind::kFile, "lower"},
        {"\\SUB/Inner.Txt", Kind::kFile, "inner"},
        {"\\mixed\\case.txt", Kind::kFile, "mixed"},
        {"\\.\\sub\\.\\inner.txt", Kind::kFile, "inner"},
        {"\\sub\\..\\lower.txt", Kind::kFile, "lower"},
        {"\\\\sub\\\\inner.txt", Kind::kFile, "inner"},
        {"\\empty.txt", Kind::kFile, ""},
        {"\\main.kem", Kind::kFile, "main"},
        // Never above the application folder, however many ".." there are.
        {"\\..\\secret.txt", Kind::kFile, "inside"},
        {"..\\..\\..\\..\\..\\SECRET.txt", Kind::kFile, "inside"},
        {"\\sub\\..\\..\\..\\secret.txt", Kind::kFile, "inside"},
        {"\\", Kind::kFolder, nullptr},
        {"\\sub", Kind::kFolder, nullptr},
        {"\\SUB\\", Kind::kFolder, nullptr},
        {"\\mixed", Kind::kFolder, nullptr},
        {"\\sub\\inner.txt\\..", Kind::kFolder, nullptr},
        {"\\virt\\data.txt", Kind::kFile, "virtual"},
        {"\\VIRT\\Data.TXT", Kind::kFile, "virtual"},
        {"\\virt\\..\\virt\\.\\data.txt", Kind::kFile, "virtual"},
        {"\\virt", Kind::kFolder, nullptr},
        {"\\virt\\deeper\\", Kind::kFolder, nullptr},
        {"\\virtual.txt", Kind::kNone, nullptr},
        {"\\virt\\lower.txt", Kind::kNone, nullptr},  // the folder hides AppPath's tree
        {"\\missing.txt", Kind::kNone, nullptr},
        {"\\sub\\missing\\inner.txt", Kind::kNone, nullptr},
        {"\\lower.txt\\", Kind::kNone, nullptr},  // a file is no folder
        {"\\lower.txt\\x", Kind::kNone, nullptr},
        {std::string("\\lower.txt\0.vbs", 15), Kind::kNone, nullptr},
        {tooLong, Kind::kNone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StoreFile file = OpenStoreFile(c.path);
        EXPECT_EQ(file.kind(), c.kind);
        std::string bytes = "unchanged";
        EXPECT_EQ(file.ReadAll(&bytes), c.kind == Kind::kFile);
        EXPECT_EQ(bytes, c.content ? c.content : "");
        std::string read;
        EXPECT_EQ(ReadStoreFile(c.path, &read), c.kind == Kind::kFile ? 0 : 404);
        if (c.kind == Kind::kFile) {
            EXPECT_EQ(read, c.content);
        }
    }
}

TEST_F(FileStoreTest, DiskPathsStayInsideTheApplicationFolder) {
    const std::string appPath = AppPath();
    ASSERT_EQ(appPath, app_.app() + "/");
    EXPECT_EQ(StoreDiskPath("\\..\\..\\etc\\passwd"), appPath + "etc/passwd");
    EXPECT_EQ(StoreDiskPath("../../etc/passwd"), appPath + "etc/passwd");
    EXPECT_EQ(StoreDiskPath("\\Sub\\Inner.txt"), appPath + "Sub/Inner.txt");  // before the lookup
    EXPECT_EQ(StoreDiskPath("\\"), appPath);
    EXPECT_EQ(StoreDiskPath("\\sub\\"), appPath + "sub/");
    EXPECT_EQ(StoreDiskPath("\\virt\\a\\b.txt"), virtual_.path() + "/a/b.txt");
    EXPECT_EQ(StoreDiskPath("\\" + std::string(kMaxVirtualPath, 'a')), "");
    EXPECT_EQ(StoreDiskPath(std::string("\\a\0b", 4)), "");
}

TEST_F(FileStoreTest, WithoutAResolverTheApplicationFolderServesEveryPath) {
    SetStoreFolderResolver(nullptr);
    EXPECT_EQ(StoreDiskPath("\\virt\\data.txt"), AppPath() + "virt/data.txt");
    EXPECT_EQ(OpenStoreFile("\\virt\\data.txt").kind(), Kind::kNone);
    app_.Write("virt/data.txt", "disk");
    std::string bytes;
    EXPECT_EQ(ReadStoreFile("\\VIRT\\DATA.TXT", &bytes), 0);
    EXPECT_EQ(bytes, "disk");
}

TEST_F(FileStoreTest, ResolverSeesTheNormalisedPath) {
    std::string seen;
    SetStoreFolderResolver([&seen](std::string_view path, std::string*) {
        seen = path;
        return false;
    });
    EXPECT_EQ(OpenStoreFile("a/./B\\..\\c/").kind(), Kind::kNone);
    EXPECT_EQ(seen, "\\a\\c\\");
}

// A resolver replaced while opens are under way stays alive for them.
TEST_F(FileStoreTest, ResolversCanBeReplacedWhileFilesOpen) {
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread opener([&] {
        while (!done) {
            std::string bytes;
            const int status = ReadStoreFile("\\virt\\data.txt", &bytes);
            if (!(status == 0 && bytes == "virtual") && status != 404) ++bad;
        }
    });
    for (int i = 0; i < 300; ++i) {
        if (i % 2) {
            InstallVirtualFolder();
        } else {
            SetStoreFolderResolver(nullptr);
        }
    }
    done = true;
    opener.join();
    EXPECT_EQ(bad, 0);
}

// Symlinks in the application folder are the operator's own and are followed.
TEST_F(FileStoreTest, FollowsSymlinksInsideTheApplicationFolder) {
    std::filesystem::create_symlink(app_.root() + "/secret.txt", app_.app() + "/link.txt");
    std::filesystem::create_directory_symlink(app_.app() + "/sub", app_.app() + "/linked");
    std::string bytes;
    EXPECT_EQ(ReadStoreFile("\\LINK.TXT", &bytes), 0);
    EXPECT_EQ(bytes, "outside");
    EXPECT_TRUE(OpenStoreFile("\\linked").isFolder());
    EXPECT_EQ(ReadStoreFile("\\linked\\inner.txt", &bytes), 0);
    EXPECT_EQ(bytes, "inner");
}

TEST_F(FileStoreTest, SpecialFilesAreNotServed) {
    ASSERT_EQ(::mkfifo((app_.app() + "/pipe").c_str(), 0600), 0);
    // Opening must neither block on the FIFO nor hand it out as a file.
    EXPECT_EQ(OpenStoreFile("\\pipe").kind(), Kind::kNone);
}

TEST_F(FileStoreTest, ReadSeekAndReadAllShareNoPosition) {
    app_.Write("digits.txt", "0123456789");
    StoreFile file = OpenStoreFile("\\digits.txt");
    ASSERT_TRUE(file.isFile());
    EXPECT_EQ(file.Size(), 10u);

    char buf[16] = {};
    ASSERT_EQ(file.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    std::string all;
    ASSERT_TRUE(file.ReadAll(&all));
    EXPECT_EQ(all, "0123456789");
    ASSERT_EQ(file.Read(buf, 2), 2);  // ReadAll left the position alone
    EXPECT_EQ(std::string(buf, 2), "34");

    uint64_t at = 99;
    ASSERT_TRUE(file.Seek(-2, STREAM_SEEK_END, &at));
    EXPECT_EQ(at, 8u);
    EXPECT_EQ(file.Read(buf, sizeof(buf)), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(file.Read(buf, sizeof(buf)), 0);

    ASSERT_TRUE(file.Seek(1, STREAM_SEEK_SET, &at));
    ASSERT_TRUE(file.Seek(4, STREAM_SEEK_CUR, &at));
    EXPECT_EQ(at, 5u);
    at = 99;
    EXPECT_FALSE(file.Seek(-1, STREAM_SEEK_SET, &at));
    EXPECT_FALSE(file.Seek(0, 3, &at));
    EXPECT_EQ(at, 99u);
    ASSERT_EQ(file.Read(buf, 1), 1);  // failed seeks keep the position
    EXPECT_EQ(buf[0], '5');
}

TEST_F(FileStoreTest, ReadAllReadsFilesLargerThanItsFirstGuess) {
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
    app_.Write("big.bin", big);
    std::string bytes;
    ASSERT_EQ(ReadStoreFile("\\BIG.bin", &bytes), 0);
    EXPECT_EQ(bytes, big);
}

TEST_F(FileStoreTest, MovedFilesKeepOneOwner) {
    StoreFile a = OpenStoreFile("\\lower.txt");
    ASSERT_TRUE(a.isFile());
    StoreFile b = std::move(a);
    EXPECT_EQ(a.kind(), Kind::kNone);  // NOLINT(bugprone-use-after-move)
    char c = 0;
    EXPECT_EQ(a.Read(&c, 1), -1);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.Read(&c, 1), 1);
    EXPECT_EQ(c, 'l');

    StoreFile folder = OpenStoreFile("\\sub");
    folder = std::move(b);
    EXPECT_TRUE(folder.isFile());
    EXPECT_EQ(folder.Read(&c, 1), 1);
    EXPECT_EQ(c, 'o');
}

TEST_F(FileStoreTest, TimeIsTheLastWriteTimeInWholeSeconds) {
    const std::string path = app_.Write("dated.txt", "x");
    // Sunday 6 November 1994 08:49:37.750 UTC.
    const timespec times[2] = {{784111777, 0}, {784111777, 750000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    StoreFile file = OpenStoreFile("\\Dated.TXT");
    ASSERT_TRUE(file.isFile());
    const SYSTEMTIME t = file.Time();
    EXPECT_EQ(t.wYear, 1994);
    EXPECT_EQ(t.wMonth, 11);
    EXPECT_EQ(t.wDay, 6);
    EXPECT_EQ(t.wHour, 8);
    EXPECT_EQ(t.wMinute, 49);
    EXPECT_EQ(t.wSecond, 37);
    EXPECT_EQ(t.wDayOfWeek, 0);
    EXPECT_EQ(t.wMilliseconds, 0);
    EXPECT_EQ(file.DateText(), "Sun, 06 Nov 1994 08:49:37 GMT");

    // A weekday other than Sunday shows the day name comes from the date.
    const timespec later[2] = {{0, 0}, {1700000000, 0}};  // Tue, 14 Nov 2023 22:13:20
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    EXPECT_EQ(file.DateText(), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(file.Time().wDayOfWeek, 0);

    StoreFile folder = OpenStoreFile("\\sub");
    EXPECT_EQ(folder.DateText(), "");
    EXPECT_EQ(folder.Size(), 0u);
}

}  // namespace
}  // namespace tarnix
