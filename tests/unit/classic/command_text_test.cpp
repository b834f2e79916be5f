// The classic texts the shell objects read: command lines, environment
// references, named arguments and registry paths.

#include <gtest/gtest.h>

#include <cstdlib>

#include "classic/registry_store.h"
#include "classic/wscript_arguments.h"
#include "classic/wscript_shell.h"
#include "platform/codepage.h"

namespace tarnix {
namespace {

std::vector<std::string> Words(std::u16string_view line) {
    std::vector<std::string> out;
    for (const std::u16string& w : SplitClassicCommandLine(line)) out.push_back(Utf16ToUtf8(w));
    return out;
}

TEST(ClassicCommandLineTest, TableOfLines) {
    struct Case {
        const char16_t* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {u"prog a b", {"prog", "a", "b"}},
        {u"  prog\t a  ", {"prog", "a"}},
        {u"prog \"a b\" c", {"prog", "a b", "c"}},
        {u"prog a\"b c\"d", {"prog", "ab cd"}},
        {u"prog \"\"", {"prog", ""}},
        {u"prog \"say \"\"hi\"\"\"", {"prog", "say \"hi\""}},
        {u"prog \\\"x\\\"", {"prog", "\"x\""}},
        {u"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {u"prog a\\b\\\\c", {"prog", "a\\b\\\\c"}},
        {u"prog \"x; rm -rf /\"", {"prog", "x; rm -rf /"}},
        {u"prog $(id) `id` |x", {"prog", "$(id)", "`id`", "|x"}},
        {u"prog \"open", {"prog", "open"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.line));
        EXPECT_EQ(Words(c.line), c.words);
    }
}

TEST(ClassicCommandLineTest, EnvironmentReferences) {
    setenv("I21_UNIT", "v", 1);
    unsetenv("I21_UNIT_UNSET");
    EXPECT_EQ(ExpandEnvironmentText(u"%I21_UNIT%"), u"v");
    EXPECT_EQ(ExpandEnvironmentText(u"a%I21_UNIT%b%I21_UNIT%"), u"avbv");
    EXPECT_EQ(ExpandEnvironmentText(u"%I21_UNIT_UNSET%"), u"%I21_UNIT_UNSET%");
    EXPECT_EQ(ExpandEnvironmentText(u"50% of %I21_UNIT%"), u"50% of v");
    EXPECT_EQ(ExpandEnvironmentText(u"%%"), u"%%");
    EXPECT_EQ(ExpandEnvironmentText(u"100%"), u"100%");
}

TEST(ClassicArgumentsTest, NamedOrNot) {
    NamedArgument named;
    ASSERT_TRUE(ParseNamedArgument(u"/out:a.txt", &named));
    EXPECT_EQ(named.name, u"out");
    EXPECT_EQ(named.value.value_or(u"?"), u"a.txt");
    ASSERT_TRUE(ParseNamedArgument(u"/v", &named));
    EXPECT_FALSE(named.value.has_value());
    ASSERT_TRUE(ParseNamedArgument(u"/dest:/tmp/x", &named));
    EXPECT_EQ(named.value.value_or(u"?"), u"/tmp/x");
    ASSERT_TRUE(ParseNamedArgument(u"/e:", &named));
    EXPECT_EQ(named.value.value_or(u"?"), u"");
    EXPECT_FALSE(ParseNamedArgument(u"/tmp/data.csv", &named));
    EXPECT_FALSE(ParseNamedArgument(u"/", &named));
    EXPECT_FALSE(ParseNamedArgument(u"/:x", &named));
    EXPECT_FALSE(ParseNamedArgument(u"plain", &named));
    EXPECT_FALSE(ParseNamedArgument(u"-x", &named));
}

TEST(ClassicRegistryTest, PathsAndRoundTrip) {
    RegistryPath path;
    ASSERT_TRUE(ParseRegistryPath(u"HKCU\\Software\\A\\Name", &path));
    EXPECT_EQ(path.section, "HKEY_CURRENT_USER\\Software\\A");
    EXPECT_EQ(path.name, "Name");
    EXPECT_FALSE(path.isKey);
    ASSERT_TRUE(ParseRegistryPath(u"hklm\\Software\\A\\", &path));
    EXPECT_EQ(path.section, "HKEY_LOCAL_MACHINE\\Software\\A");
    EXPECT_EQ(path.name, "@");
    EXPECT_TRUE(path.isKey);
    EXPECT_FALSE(ParseRegistryPath(u"HKXX\\Software", &path));
    EXPECT_FALSE(ParseRegistryPath(u"Software\\A", &path));

    const std::string file = ::testing::TempDir() + "i21_registry_test.ini";
    std::remove(file.c_str());
    setenv("TARNIX_REGISTRY", file.c_str(), 1);
    EXPECT_EQ(RegistryStorePath(), file);
    ASSERT_TRUE(ParseRegistryPath(u"HKCU\\Software\\A\\Bytes", &path));
    Variant bytes(VariantFromI4(0x01020304));
    ASSERT_EQ(RegistryWrite(path, bytes, u"REG_BINARY"), S_OK);
    Variant back;
    ASSERT_EQ(RegistryRead(path, &back), S_OK);
    ASSERT_EQ(back.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_TRUE(ParseRegistryPath(u"HKCU\\Software\\A\\Text", &path));
    ASSERT_EQ(RegistryWrite(path, Variant(VariantFromString(u"line=one ; two")), u""), S_OK);
    back.Clear();
    ASSERT_EQ(RegistryRead(path, &back), S_OK);
    EXPECT_EQ(BstrView(back.bstrVal), u"line=one ; two");
    EXPECT_EQ(RegistryWrite(path, Variant(VariantFromString(u"x")), u"REG_NOSUCH"), E_INVALIDARG);
    ASSERT_TRUE(ParseRegistryPath(u"HKCU\\Software\\", &path));
    EXPECT_EQ(RegistryDelete(path), S_OK);  // the key and every key below it
    ASSERT_TRUE(ParseRegistryPath(u"HKCU\\Software\\A\\Text", &path));
    back.Clear();
    EXPECT_EQ(RegistryRead(path, &back), S_FALSE);
    EXPECT_EQ(RegistryDelete(path), S_FALSE);
    unsetenv("TARNIX_REGISTRY");
    std::remove(file.c_str());
}

}  // namespace
}  // namespace tarnix
