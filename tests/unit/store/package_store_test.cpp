// The file store with packages: the appended package (lazy), mounted
// packages (under folders, inside packages, mounted again), refusals that
// leave the store as it was, and the store's streams.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app_folder.h"
#include "automation/unknown.h"
#include "package_builder.h"
#include "platform/win32_error.h"
#include "store/file_store.h"

namespace tarnix {
namespace {

using testing::AssemblePackage;
using testing::File;
using testing::Folder;
using testing::RawFile;
using testing::RawHooks;
using testing::WritePackage;

class PackageStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ProcessFileStore().Clear(); }
    void TearDown() override { ProcessFileStore().Clear(); }

    static std::string Read(std::string_view path) {
        StoreFile file = OpenStoreFile(path);
        std::string bytes;
        if (!file.isFile()) return "(" + std::string(file.isFolder() ? "folder" : "nothing") + ")";
        EXPECT_TRUE(file.ReadAll(&bytes));
        return bytes;
    }

    static std::vector<PackageInput> Library(const std::string& version) {
        return {File("\\main.kem", "main " + version), Folder("\\Sub"),
                File("\\Sub\\Util.kem", "util " + version), File("\\empty.txt", "")};
    }

    testing::AppFolder app_;
    CKemFileStore& store_ = ProcessFileStore();
};

TEST_F(PackageStoreTest, AppendedPackageIsInflatedOnFirstOpen) {
    const std::string exe =
        app_.Write("app.bin", WritePackage(Library("1"), std::string(9000, 'X')));
    std::string error;
    ASSERT_EQ(store_.base().AttachExecutable(exe, &error), S_OK) << error;
    EXPECT_TRUE(store_.base().hasPackage());
    EXPECT_EQ(store_.base().firstFile(), "\\main.kem");
    EXPECT_TRUE(store_.EntryPaths().empty());  // nothing inflated yet

    StoreFile main = OpenStoreFile("\\MAIN.KEM");
    ASSERT_TRUE(main.isMemory());
    EXPECT_EQ(main.MemoryBytes(), "main 1");
    struct stat st;
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    const SYSTEMTIME expected = StoreTimeRecord(st.st_mtim.tv_sec);
    EXPECT_EQ(main.Time().wYear, expected.wYear);
    EXPECT_EQ(main.Time().wSecond, expected.wSecond);
    EXPECT_FALSE(main.DateText().empty());
    EXPECT_EQ(store_.EntryPaths(), std::vector<std::string>{"\\main.kem"});

    EXPECT_EQ(Read("sub/util.KEM"), "util 1");
    EXPECT_EQ(Read("\\sub"), "(folder)");
    StoreFile empty = OpenStoreFile("\\empty.txt");
    EXPECT_TRUE(empty.isFile());
    EXPECT_EQ(empty.Size(), 0u);
    // The most recently used entry comes first.
    OpenStoreFile("\\main.kem");
    EXPECT_EQ(store_.EntryPaths().front(), "\\main.kem");
    // Files only on disk are still found, the package does not hide them.
    app_.Write("disk.txt", "disk");
    EXPECT_EQ(Read("\\disk.txt"), "disk");
    EXPECT_EQ(Read("\\missing.txt"), "(nothing)");
}

TEST_F(PackageStoreTest, ExecutableWithoutOrWithDamagedPackageAttachesNothing) {
    std::string error;
    EXPECT_EQ(store_.base().AttachExecutable(app_.Write("plain.bin", "no package"), &error),
              S_FALSE);
    EXPECT_FALSE(store_.base().hasPackage());
    std::string damaged = WritePackage(Library("1"));
    // The directory stream is cut: its offset moved to its last bytes.
    const size_t trailer = damaged.size() - 12;
    damaged[trailer + 4] = char(damaged[trailer + 4] + 4);
    EXPECT_EQ(store_.base().AttachExecutable(app_.Write("bad.bin", damaged), &error),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(store_.base().hasPackage());
    EXPECT_EQ(Read("\\main.kem"), "main");  // the application folder's own file
}

TEST_F(PackageStoreTest, DamagedAppendedFileOpensAsNothing) {
    RawHooks hooks;
    hooks.stream = [](size_t index, std::string* s) {
        if (index == 1) s->resize(s->size() / 2);
    };
    const std::string image = AssemblePackage(
        {{u"\\good.txt", "good"}, {u"\\bad.txt", std::string(20000, 'b') + "tail"}}, false, hooks);
    std::string error;
    ASSERT_EQ(store_.base().AttachExecutable(app_.Write("app.bin", image), &error), S_OK) << error;
    EXPECT_EQ(Read("\\good.txt"), "good");
    EXPECT_EQ(Read("\\bad.txt"), "(nothing)");
}

TEST_F(PackageStoreTest, MountedPackageLivesUnderItsFolder) {
    const std::string pkg = app_.Write("lib.pkg", WritePackage(Library("1")));
    bool hasMain = false;
    std::string error;
    ASSERT_EQ(store_.LoadPackage(pkg, "\\Lib\\", &hasMain, &error), S_OK) << error;
    EXPECT_TRUE(hasMain);
    EXPECT_EQ(Read("\\LIB\\MAIN.KEM"), "main 1");
    EXPECT_EQ(Read("\\lib\\sub\\util.kem"), "util 1");
    EXPECT_EQ(Read("\\lib\\sub"), "(folder)");
    EXPECT_EQ(Read("\\lib"), "(folder)");
    EXPECT_EQ(Read("\\lib\\empty.txt"), "");
    EXPECT_EQ(Read("\\main.kem"), "main");  // the disk file at the root stays
    // At the root (or without a folder) the stored names stay as they are.
    ASSERT_EQ(store_.LoadPackage("\\lib.pkg", "", &hasMain, &error), S_OK) << error;
    EXPECT_EQ(Read("\\main.kem"), "main 1");
    const auto loaded = store_.LoadedPackages();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].second, "\\lib");
    EXPECT_EQ(loaded[1].first, "\\lib.pkg");
    EXPECT_EQ(loaded[1].second, "\\");
}

TEST_F(PackageStoreTest, PackageInsideAPackage) {
    const std::string inner = WritePackage({File("\\data.txt", "inner data")});
    app_.Write("outer.pkg", WritePackage({File("\\inner.pkg", inner)}));
    bool hasMain = true;
    std::string error;
    ASSERT_EQ(store_.LoadPackage("\\outer.pkg", "\\outer", &hasMain, &error), S_OK) << error;
    EXPECT_FALSE(hasMain);
    ASSERT_EQ(store_.LoadPackage("\\outer\\inner.pkg", "\\in", &hasMain, &error), S_OK) << error;
    EXPECT_EQ(Read("\\in\\data.txt"), "inner data");
}

TEST_F(PackageStoreTest, MountingAgainReplacesEntriesAndOldViewsKeepTheirBytes) {
    const std::string pkg = app_.Write("lib.pkg", WritePackage(Library("1")));
    bool hasMain;
    std::string error;
    ASSERT_EQ(store_.LoadPackage(pkg, "\\lib", &hasMain, &error), S_OK);
    StoreFile old = OpenStoreFile("\\lib\\main.kem");
    char first[3] = {};
    ASSERT_EQ(old.Read(first, 2), 2);
    app_.Write("lib.pkg", WritePackage(Library("2")));
    ASSERT_EQ(store_.LoadPackage(pkg, "\\lib", &hasMain, &error), S_OK);
    EXPECT_EQ(Read("\\lib\\main.kem"), "main 2");
    // The old view reads on from its own position in its own bytes.
    char rest[16] = {};
    EXPECT_EQ(old.Read(rest, sizeof rest), 4);
    EXPECT_EQ(std::string(first) + rest, "main 1");
    std::string all;
    EXPECT_TRUE(old.ReadAll(&all));
    EXPECT_EQ(all, "main 1");
}

TEST_F(PackageStoreTest, RefusedPackagesChangeNothing) {
    const std::string pkg = app_.Write("lib.pkg", WritePackage(Library("1")));
    bool hasMain;
    std::string error;
    ASSERT_EQ(store_.LoadPackage(pkg, "\\lib", &hasMain, &error), S_OK);
    const auto before = store_.EntryPaths();

    RawHooks hooks;
    hooks.stream = [](size_t index, std::string* s) {
        if (index == 2) s->resize(s->size() - 3);
    };
    app_.Write("broken.pkg", AssemblePackage({{u"\\main.kem", "replaced"},
                                              {u"\\new.txt", "new"},
                                              {u"\\sub\\util.kem", std::string(5000, 'u')}},
                                             true, hooks));
    app_.Write("junk.pkg", "junk bytes 9465");
    app_.Write("folder.pkg/x", "x");
    for (const char* path : {"\\broken.pkg", "\\junk.pkg", "\\missing.pkg", "\\folder.pkg"}) {
        error.clear();
        EXPECT_EQ(store_.LoadPackage(path, "\\lib", &hasMain, &error), REGDB_E_CLASSNOTREG) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_EQ(store_.EntryPaths(), before);
    EXPECT_EQ(Read("\\lib\\main.kem"), "main 1");
    EXPECT_EQ(Read("\\lib\\new.txt"), "(nothing)");
    EXPECT_EQ(store_.LoadedPackages().size(), 1u);
}

TEST_F(PackageStoreTest, MountTakesFilesAndFolders) {
    SYSTEMTIME time{};
    time.wYear = 2001;
    time.wMonth = 2;
    time.wDay = 3;
    time.wDayOfWeek = 6;
    time.wMilliseconds = 999;
    ASSERT_TRUE(store_.Mount("\\Data\\X.TXT", std::string("mounted"), time));
    ASSERT_TRUE(store_.Mount("\\data", std::nullopt, time));
    EXPECT_FALSE(store_.Mount("\\", std::string("root"), time));
    StoreFile file = OpenStoreFile("\\data\\x.txt");
    EXPECT_EQ(file.MemoryBytes(), "mounted");
    EXPECT_EQ(file.Time().wYear, 2001);
    EXPECT_EQ(file.Time().wDayOfWeek, 0);
    EXPECT_EQ(file.Time().wMilliseconds, 0);
    EXPECT_EQ(file.DateText(), "Sat, 03 Feb 2001 00:00:00 GMT");
    EXPECT_EQ(Read("\\data"), "(folder)");
    // A view seeks and reads like a file.
    uint64_t at = 0;
    EXPECT_TRUE(file.Seek(-3, STREAM_SEEK_END, &at));
    EXPECT_EQ(at, 4u);
    char tail[8] = {};
    EXPECT_EQ(file.Read(tail, sizeof tail), 3);
    EXPECT_STREQ(tail, "ted");
    EXPECT_FALSE(file.Seek(-1, STREAM_SEEK_SET, &at));
    EXPECT_TRUE(file.Seek(100, STREAM_SEEK_SET, &at));
    EXPECT_EQ(file.Read(tail, sizeof tail), 0);
}

TEST_F(PackageStoreTest, StreamsReadPackagedFiles) {
    const std::string big(50000, 'q');
    bool hasMain;
    std::string error;
    ASSERT_EQ(store_.LoadPackage(app_.Write("p.pkg", WritePackage({File("\\big.txt", big)})), "",
                                 &hasMain, &error),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(store_.OpenStream("/BIG.txt", stream.out()), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.cbSize, big.size());
    std::string read(60000, '\0');
    ULONG got = 0;
    EXPECT_EQ(stream->Read(read.data(), ULONG(read.size()), &got), S_OK);
    EXPECT_EQ(got, big.size());
    EXPECT_EQ(stream->Read(read.data(), 10, &got), S_FALSE);
    EXPECT_EQ(store_.OpenStream("\\nothing.txt", stream.out()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(PackageStoreTest, ConcurrentFirstOpensShareOneEntry) {
    const std::string data(200000, 'c');
    std::string error;
    ASSERT_EQ(store_.base().AttachExecutable(
                  app_.Write("app.bin", WritePackage({File("\\c.txt", data)})), &error),
              S_OK);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    std::vector<const char*> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            StoreFile file = OpenStoreFile("\\c.txt");
            if (file.MemoryBytes() == data) ++good;
            seen[t] = file.MemoryBytes().data();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 8);
    EXPECT_EQ(store_.EntryPaths().size(), 1u);
    // Later opens all see the one entry that was kept.
    EXPECT_EQ(OpenStoreFile("\\c.txt").MemoryBytes().data(),
              OpenStoreFile("\\C.TXT").MemoryBytes().data());
}

}  // namespace
}  // namespace tarnix
