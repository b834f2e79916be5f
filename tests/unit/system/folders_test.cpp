// Virtual folders (path rules, longest-prefix resolution, the script's
// read-only view, the file store going through them) and MapPath.

#include "system/folders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "platform/codepage.h"
#include "platform/process_paths.h"
#include "platform/win32_error.h"
#include "store/file_store.h"
#include "support/dispatch_call.h"
#include "support/script_test_host.h"
#include "unit/store/app_folder.h"

namespace tarnix {
namespace {

using testing::AppFolder;

struct PathCase {
    const char* given;
    const char* expected;
};

TEST(FolderPathTest, VirtualFolderPaths) {
    const PathCase cases[] = {
        {"\\docs", "\\docs"},
        {"  /Docs/", "\\Docs"},
        {"docs\\sub\\", "\\docs\\sub"},
        {"\t\\a\\.\\b\\..\\c", "\\a\\c"},
        {"\\a\\..\\..\\x", "\\x"},
        {"//a//b", "\\a\\b"},
        {"\\", "\\"},
        {"", "\\"},
    };
    for (const PathCase& c : cases) {
        std::string out;
        EXPECT_TRUE(NormalizeFolderVirtualPath(c.given, &out)) << c.given;
        EXPECT_EQ(out, c.expected) << c.given;
    }
    std::string out;
    EXPECT_FALSE(NormalizeFolderVirtualPath("\\" + std::string(300, 'x'), &out));
}

TEST(FolderPathTest, DiskFolderPaths) {
    AppFolder app;
    const std::string base = AppPath();
    ASSERT_EQ(base.back(), '/');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/data", "/srv/data/"},
        {"/srv/data/", "/srv/data/"},
        {"  /srv//data\\x", "/srv/data/x/"},
        {"\\srv\\data", "/srv/data/"},  // '\' is read as '/'
        {"data", base + "data/"},
        {"data/more/", base + "data/more/"},
        {"", base},
        {"c:\\data", base + "c:/data/"},  // a drive letter is no scheme
        {"http://host/share", "http://host/share/"},
        {"ftp://host//x/", "ftp://host//x/"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(NormalizeFolderDiskPath(given), expected) << given;
}

TEST(VirtualFoldersTest, TheLongestPrefixOfWholeComponentsWins) {
    VirtualFolders folders;
    ASSERT_EQ(folders.Add("\\a", "/d1"), S_OK);
    ASSERT_EQ(folders.Add("\\a\\b", "/d2"), S_OK);
    ASSERT_EQ(folders.Add("/x/y/z", "/d3/"), S_OK);
    const PathCase cases[] = {
        {"\\a\\b\\c.kem", "/d2/c.kem"},
        {"\\a\\bc\\x", "/d1/bc/x"},
        {"\\A\\B", "/d2/"},
        {"\\a\\b\\", "/d2/"},
        {"\\a", "/d1/"},
        {"\\A\\Sub\\File.KEM", "/d1/Sub/File.KEM"},  // the rest keeps its case
        {"\\x\\y\\z\\deep\\er\\f", "/d3/deep/er/f"},
        {"\\ab\\x", ""},
        {"\\x\\y", ""},
        {"\\x", ""},
        {"\\", ""},
    };
    for (const PathCase& c : cases) {
        std::string disk;
        const bool found = folders.Resolve(c.given, &disk);
        EXPECT_EQ(found, *c.expected != '\0') << c.given;
        if (found) {
            EXPECT_EQ(disk, c.expected) << c.given;
        }
        EXPECT_EQ(folders.ResolveFolder(c.given), c.expected) << c.given;
    }
}

TEST(VirtualFoldersTest, ResolveFolderNormalisesItsArgument) {
    VirtualFolders folders;
    ASSERT_EQ(folders.Add("\\lib", "/opt/lib"), S_OK);
    EXPECT_EQ(folders.ResolveFolder("lib/x/../y.kem"), "/opt/lib/y.kem");
    EXPECT_EQ(folders.ResolveFolder("\\other\\..\\LIB\\z"), "/opt/lib/z");
    // ".." cannot climb out of the root, so it cannot dodge the folder either.
    EXPECT_EQ(folders.ResolveFolder("\\..\\..\\lib\\z"), "/opt/lib/z");
    EXPECT_EQ(folders.ResolveFolder("\\lib\\..\\z"), "");
    EXPECT_EQ(folders.ResolveFolder(std::string("\\lib\\a\0b", 9)), "");
}

TEST(VirtualFoldersTest, AddReplacesRemoveForgetsAndTheRootIsRefused) {
    VirtualFolders folders;
    EXPECT_EQ(folders.ResolveFolder("\\a\\f"), "");
    ASSERT_EQ(folders.Add("\\Data", "/one"), S_OK);
    ASSERT_EQ(folders.Add("/DATA/", "/two"), S_OK);
    EXPECT_EQ(folders.Count(), 1u);
    EXPECT_EQ(folders.ResolveFolder("\\data\\f"), "/two/f");

    folders.Remove("\\nothing");
    EXPECT_EQ(folders.Count(), 1u);
    folders.Remove(" data\\");
    EXPECT_EQ(folders.Count(), 0u);
    EXPECT_EQ(folders.ResolveFolder("\\data\\f"), "");

    EXPECT_EQ(folders.Add("\\", "/root"), E_INVALIDARG);
    EXPECT_EQ(folders.Add("/", "/root"), E_INVALIDARG);
    EXPECT_EQ(folders.Add("\\a\\..", "/root"), E_INVALIDARG);
    EXPECT_EQ(folders.Add("\\" + std::string(300, 'x'), "/long"), E_INVALIDARG);
    EXPECT_EQ(folders.Add(std::string("\\a\0b", 4), "/nul"), E_INVALIDARG);
    EXPECT_EQ(folders.Add("\\a", std::string("/x\0y", 4)), E_INVALIDARG);
    EXPECT_EQ(folders.Count(), 0u);
}

// --- the script's view ---------------------------------------------------------------

class FolderScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterVBScriptEngine();
        RegisterJScriptEngine();
    }
    // Runs `code` with "Folders" bound to the table's script view.
    test::ScriptOutcome Run(std::u16string_view language, std::string_view code) {
        test::ScriptTestHost host(language);
        ComPtr<IDispatch> view;
        EXPECT_EQ(folders.GetFolders(view.out()), S_OK);
        host.AddObject(u"Folders", view.get());
        host.Parse(code);
        host.Run();
        return host.outcome();
    }

    VirtualFolders folders;
};

TEST_F(FolderScriptTest, ScriptsReadTheTableInOrderOfAddition) {
    ASSERT_EQ(folders.Add("\\one", "/d/1"), S_OK);
    ASSERT_EQ(folders.Add("\\two", "/d/2"), S_OK);
    ASSERT_EQ(folders.Add("\\three", "/d/3"), S_OK);
    ASSERT_EQ(folders.Add("\\ONE", "/d/one"), S_OK);  // replaced in place
    folders.Remove("\\two");
    const char* vb =
        "Out.Echo Folders.Count\n"
        "Dim k\n"
        "For Each k In Folders : Out.Echo k, Folders(k) : Next\n"
        "Out.Echo Folders.Item(\"\\THREE\"), Folders.Exists(\"\\two\")\n";
    test::ScriptOutcome r = Run(u"VBScript", vb);
    EXPECT_TRUE(r.ok()) << r.error.description;
    EXPECT_EQ(r.output, "2\n\\one /d/one/\n\\three /d/3/\n/d/3/ False\n");

    test::ScriptOutcome js =
        Run(u"JScript", "Out.Echo(Folders.Count, Folders.Item('\\\\one'), Folders.Key(2));");
    EXPECT_TRUE(js.ok()) << js.error.description;
    EXPECT_EQ(js.output, "2 /d/one/ \\three\n");
}

TEST_F(FolderScriptTest, ScriptsCannotChangeTheTable) {
    ASSERT_EQ(folders.Add("\\one", "/d/1"), S_OK);
    test::ScriptOutcome r = Run(u"VBScript", "Folders(\"\\one\") = \"/elsewhere\"\n");
    EXPECT_TRUE(r.error.reported);
    EXPECT_EQ(folders.ResolveFolder("\\one\\x"), "/d/1/x");
}

TEST_F(FolderScriptTest, MembersTakeScriptTexts) {
    using testing_support::Str;
    Bstr virtualPath(u"\\Caf\u00E9");
    Bstr diskPath(u"/srv/caf\u00E9");
    ASSERT_EQ(folders.AddFolder(virtualPath.get(), diskPath.get()), S_OK);
    // Texts are handed on in the system code page (UTF-8 here).
    EXPECT_EQ(folders.ResolveFolder("\\CAF\xC3\xA9\\menu"), "/srv/caf\xC3\xA9/menu");
    Bstr root(u"/");
    EXPECT_EQ(folders.AddFolder(root.get(), diskPath.get()), E_INVALIDARG);
    Bstr lower(u"\\caf\u00E9");
    ASSERT_EQ(folders.RemoveFolder(lower.get()), S_OK);
    EXPECT_EQ(folders.Count(), 0u);
}

// --- the file store through the folders -------------------------------------------

TEST(VirtualFolderStoreTest, TheStoreServesFolderPathsFromTheirDiskFolders) {
    AppFolder app;
    app.Write("ext/file.txt", "from the application folder");
    AppFolder::WriteAt(app.root() + "/outside/File.txt", "from outside");
    AppFolder::WriteAt(app.root() + "/outside/deeper/x.txt", "deeper");

    auto folders = std::make_shared<VirtualFolders>();
    InstallStoreFolderResolver(folders);
    std::string bytes;
    ASSERT_EQ(ReadStoreFile("\\ext\\file.txt", &bytes), 0);
    EXPECT_EQ(bytes, "from the application folder");

    ASSERT_EQ(folders->Add("\\Ext", app.root() + "/outside"), S_OK);
    ASSERT_EQ(ReadStoreFile("\\EXT\\file.txt", &bytes), 0);  // disk case looked up too
    EXPECT_EQ(bytes, "from outside");
    ASSERT_EQ(ReadStoreFile("/ext/deeper/../deeper/x.txt", &bytes), 0);
    EXPECT_EQ(bytes, "deeper");
    ASSERT_EQ(ReadStoreFile("\\ext\\..\\main.kem", &bytes), 0);
    EXPECT_EQ(bytes, "main");
    EXPECT_EQ(StoreDiskPath("\\ext\\deeper\\x.txt"), app.root() + "/outside/deeper/x.txt");
    EXPECT_EQ(OpenStoreFile("\\ext").kind(), StoreFile::Kind::kFolder);

    folders->Remove("\\ext");
    ASSERT_EQ(ReadStoreFile("\\ext\\file.txt", &bytes), 0);
    EXPECT_EQ(bytes, "from the application folder");
    EXPECT_EQ(ReadStoreFile("\\ext\\deeper\\x.txt", &bytes), 404);

    InstallStoreFolderResolver(nullptr);
    ASSERT_EQ(folders->Add("\\ext", app.root() + "/outside"), S_OK);
    EXPECT_EQ(ReadStoreFile("\\ext\\deeper\\x.txt", &bytes), 404) << "no longer installed";
}

// --- MapPath ---------------------------------------------------------------------------

TEST(MapPathTest, MapsBelowTheApplicationFolderAndNeverClimbsAboveIt) {
    AppFolder app;
    const std::string base = AppPath();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\\a\\b.kem", base + "a/b.kem"},
        {"a/b.kem", base + "a/b.kem"},
        {"\\a\\x\\..\\b.kem", base + "a/b.kem"},
        {"\\a\\..\\..\\..\\b.kem", base + "b.kem"},
        {"..\\..", base},
        {"\\", base},
        {"", base},
        {"\\dir\\", base + "dir/"},
        {"\\Mixed\\Case.KEM", base + "Mixed/Case.KEM"},
        {"\\" + std::string(300, 'x'), ""},
        {std::string("\\a\0b", 4), ""},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(MapVirtualPath(given), expected) << given;
}

TEST(MapPathTest, VirtualFoldersAreNotConsulted) {
    AppFolder app;
    auto folders = std::make_shared<VirtualFolders>();
    ASSERT_EQ(folders->Add("\\ext", app.root() + "/outside"), S_OK);
    InstallStoreFolderResolver(folders);
    EXPECT_EQ(MapVirtualPath("\\ext\\x.txt"), AppPath() + "ext/x.txt");
}

TEST(MapPathTest, TheMemberTakesAndGivesScriptTexts) {
    AppFolder app;
    Bstr path(u"\\docs\\..\\..\\r\u00E9sum\u00E9.txt");
    BSTR physical = nullptr;
    ASSERT_EQ(MapPathMember(path.get(), &physical), S_OK);
    std::u16string expected = Utf8ToUtf16(AppPath()) + u"r\u00E9sum\u00E9.txt";
    EXPECT_EQ(BstrView(physical), expected);
    SysFreeString(physical);
}

TEST(MapPathTest, TheMemberRefusesPathsThatNameNothing) {
    AppFolder app;
    const std::pair<std::u16string, HRESULT> cases[] = {
        {std::u16string(u"\\a\0b", 4), HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
        {u"\\" + std::u16string(300, u'x'), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)},
    };
    for (const auto& [given, status] : cases) {
        Bstr path(given);
        BSTR physical = nullptr;
        EXPECT_EQ(MapPathMember(path.get(), &physical), status);
        EXPECT_EQ(physical, nullptr);
    }
}

}  // namespace
}  // namespace tarnix
