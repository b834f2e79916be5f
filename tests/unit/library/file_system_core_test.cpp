// The file-system core: path mapping (roots, drive letters, traversal,
// letter case), path text, wildcards and the copy, move and delete rules on
// a fixture tree.
#include "library/file_system_core.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process_paths.h"
#include "platform/win32_error.h"

namespace tarnix {
namespace {

class FileSystemCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/file_system_core_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        previousApp_ = AppPath();
        std::filesystem::create_directories(root_ + "/app/Data/Sub");
        std::filesystem::create_directories(root_ + "/drive/Inner");
        Write("app/Data/One.TXT", "one");
        Write("app/Data/two.txt", "two");
        Write("app/Data/notes.log", "log");
        Write("drive/Inner/x.txt", "x");
        ASSERT_TRUE(SetApplicationFolder(root_ + "/app"));
        drives_ = [this](char letter, std::string* folder) {
            if (letter != 'C') return false;
            *folder = root_ + "/drive";
            return true;
        };
    }
    void TearDown() override {
        SetApplicationFolder(previousApp_);
        std::filesystem::remove_all(root_);
    }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(root_ + "/" + name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(root_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Map(std::u16string_view path, HRESULT* hr = nullptr) {
        std::string disk;
        HRESULT status = fs::MapPath(path, drives_, &disk);
        if (hr) *hr = status;
        return SUCCEEDED(status) ? disk : std::string();
    }

    std::string root_, previousApp_;
    fs::DriveResolver drives_;
};

TEST_F(FileSystemCoreTest, MapsScriptPaths) {
    struct Case {
        std::u16string_view path;
        std::string expected;  // relative to root_ when it does not start with '/'
    } cases[] = {
        {u"data\\one.txt", "app/Data/One.TXT"},            // letter case on disk
        {u"\\DATA/SUB", "app/Data/Sub"},                   // leading '\' = application folder
        {u"\\..\\..\\data\\two.txt", "app/Data/two.txt"},  // no climbing above it
        {u"data\\.\\sub\\..\\two.txt", "app/Data/two.txt"},
        {u"C:\\inner\\X.TXT", "drive/Inner/x.txt"},         // a mapped drive letter
        {u"c:/../../../inner/x.txt", "drive/Inner/x.txt"},  // stays inside the mapped root
        {u"C:\\", "drive"},
        {u"data\\new\\file.txt", "app/Data/new/file.txt"},  // missing parts kept as given
    };
    for (const Case& c : cases)
        EXPECT_EQ(Map(c.path), root_ + "/" + c.expected)
            << std::string(c.path.begin(), c.path.end());
    EXPECT_EQ(Map(u"/etc/../etc/hostname"), "/etc/hostname");
    EXPECT_EQ(Map(u"/"), "/");

    HRESULT hr = S_OK;
    Map(u"\\\\server\\share\\x", &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME));
    Map(u"//server/share", &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME));
    Map(u"D:\\x", &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(15));  // ERROR_INVALID_DRIVE: no mapping
}

TEST_F(FileSystemCoreTest, PathText) {
    struct Case {
        std::u16string_view path, file, base, extension, parent;
    } cases[] = {
        {u"a\\b\\Report.Old.TXT", u"Report.Old.TXT", u"Report.Old", u"TXT", u"a\\b"},
        {u"x.d/y/name", u"name", u"name", u"", u"x.d/y"},
        {u"C:\\top", u"top", u"top", u"", u"C:\\"},
        {u"\\top", u"top", u"top", u"", u"\\"},
        {u"folder.d\\", u"folder.d", u"folder", u"", u""},
        {u"plain", u"plain", u"plain", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs::FileNameOf(c.path), c.file);
        EXPECT_EQ(fs::BaseNameOf(c.path), c.base);
        EXPECT_EQ(fs::ExtensionOf(c.path), c.extension);
        EXPECT_EQ(fs::ParentOf(c.path), c.parent);
    }
    EXPECT_EQ(fs::BuildPath(u"a\\b", u"c"), u"a\\b\\c");
    EXPECT_EQ(fs::BuildPath(u"a\\", u"\\c"), u"a\\c");
    EXPECT_EQ(fs::BuildPath(u"C:", u"c"), u"C:c");
    EXPECT_EQ(fs::BuildPath(u"a", u""), u"a");
}

TEST_F(FileSystemCoreTest, Wildcards) {
    struct Case {
        std::string_view pattern, name;
        bool match;
    } cases[] = {
        {"*.txt", "One.TXT", true},   {"*.txt", "notes.log", false},
        {"o?e.*", "ONE.txt", true},   {"*", "", true},
        {"a*b*c", "axxbyyc", true},   {"a*b*c", "axxbyy", false},
        {"??", "abc", false},         {"*.*", "noext", false},
        {"[a].txt", "[A].TXT", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    EXPECT_TRUE(fs::HasWildcard("/a/b*.txt"));
    EXPECT_FALSE(fs::HasWildcard("/a*/b.txt"));

    std::vector<fs::Entry> matches;
    ASSERT_EQ(fs::Expand(root_ + "/app/Data/*.TXT", false, &matches), S_OK);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].name, "One.TXT");  // sorted ignoring case
    EXPECT_EQ(matches[1].name, "two.txt");
    matches.clear();
    EXPECT_EQ(fs::Expand(root_ + "/app/Data/*.none", false, &matches),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(fs::Expand(root_ + "/app/Missing/*.txt", false, &matches),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileSystemCoreTest, EntriesAndAttributes) {
    Write("app/Data/.hidden", "h");
    ::chmod((root_ + "/app/Data/two.txt").c_str(), 0444);
    std::vector<fs::Entry> files, folders;
    ASSERT_EQ(fs::List(root_ + "/app/Data", &files, &folders), S_OK);
    ASSERT_EQ(files.size(), 4u);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(files[0].name, ".hidden");
    EXPECT_EQ(files[0].attributes, fs::kAttrHidden);
    EXPECT_EQ(files[3].name, "two.txt");
    EXPECT_EQ(files[3].attributes, fs::kAttrReadOnly);
    EXPECT_EQ(files[3].size, 3);
    EXPECT_GT(files[3].modified, 40000);  // a date after 2009
    EXPECT_EQ(folders[0].attributes, fs::kAttrDirectory);
    fs::Entry e;
    EXPECT_EQ(fs::Stat(root_ + "/app/Data/none", &e), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(fs::Stat(root_ + "/app/None/x", &e), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileSystemCoreTest, CopyMoveDeleteRules) {
    const std::string data = root_ + "/app/Data/";
    EXPECT_EQ(fs::CopyFileAtomic(data + "One.TXT", data + "copy.txt", false), S_OK);
    EXPECT_EQ(Read("app/Data/copy.txt"), "one");
    EXPECT_EQ(fs::CopyFileAtomic(data + "two.txt", data + "copy.txt", false),
              HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(Read("app/Data/copy.txt"), "one");
    EXPECT_EQ(fs::CopyFileAtomic(data + "two.txt", data + "copy.txt", true), S_OK);
    EXPECT_EQ(Read("app/Data/copy.txt"), "two");
    EXPECT_EQ(fs::CopyFileAtomic(data + "copy.txt", data + "copy.txt", true),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));  // onto itself: content kept
    EXPECT_EQ(Read("app/Data/copy.txt"), "two");
    EXPECT_EQ(fs::CopyFileAtomic(data + "none.txt", data + "x.txt", true),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(fs::CopyFileAtomic(data + "two.txt", root_ + "/app/No/x.txt", true),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));

    EXPECT_EQ(fs::MoveEntry(data + "copy.txt", data + "two.txt"),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(fs::MoveEntry(data + "copy.txt", data + "Sub/moved.txt"), S_OK);
    EXPECT_EQ(Read("app/Data/Sub/moved.txt"), "two");
    EXPECT_EQ(fs::MoveEntry(data + "Sub", data + "Sub/Inside"),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));

    ::chmod((data + "notes.log").c_str(), 0444);
    EXPECT_EQ(fs::DeleteFile(data + "notes.log", false), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(fs::DeleteFile(data + "notes.log", true), S_OK);
    EXPECT_EQ(fs::CreateFolder(data + "Sub"), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(fs::CreateFolder(data + "A/B"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(fs::CopyTree(data + "Sub", data + "Tree", false), S_OK);
    EXPECT_EQ(Read("app/Data/Tree/moved.txt"), "two");
    EXPECT_EQ(fs::CopyTree(data + "Sub", data + "Tree", false),
              HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_NE(fs::DeleteFolder(data + "Tree", false, false), S_OK);  // not empty
    EXPECT_EQ(fs::DeleteFolder(data + "Tree", true, false), S_OK);
    EXPECT_FALSE(std::filesystem::exists(data + "Tree"));

    // No temporary file stays behind.
    for (const auto& item : std::filesystem::directory_iterator(data))
        EXPECT_NE(item.path().filename().string().rfind(".~tnx", 0), 0u) << item.path();
}

}  // namespace
}  // namespace tarnix
