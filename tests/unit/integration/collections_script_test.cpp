// Scripts in both languages using the library's collections through
// CreateObject / ActiveXObject: default members, keys as properties, For
// Each, Save and Load through byte arrays and files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "language_cases.h"
#include "support/script_test_host.h"

namespace tarnix::test {
namespace {

class CollectionScripts : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(CollectionScripts, PrintWhatTheCollectionsHold) {
    ExpectScriptOutput(GetParam());
}

const LanguageCase kCases[] = {
    // Dictionary: default member, case-insensitive keys keeping their first
    // spelling, positions in ArrayMode, keys as properties, For Each over keys.
    {u"VBScript",
     "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
     "d(\"Color\") = \"blue\": d.Add \"size\", 3: d(\"COLOR\") = \"red\"\n"
     "Out.Echo TypeName(d), d.Count, d(\"color\"), d.Color, d(0), d.Key(0)\n"
     "d.Size = d.Size + 1\n"
     "For Each k In d: Out.Write k & \"=\" & d(k) & \";\": Next\n"
     "Out.Echo\n"
     "Out.Echo d.Join(), d.Exists(\"SIZE\"), d.Exists(\"x\")",
     "IVariantDictionary 2 red red red Color\nColor=red;size=4;\nColor=red,size=4 True False\n"},
    // The serialized form as a byte array loads into a new dictionary.
    {u"VBScript",
     "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
     "d.Split \"a=1,b=2,c\"\n"
     "bytes = d.Item\n"
     "Set e = CreateObject(\"Tarnix.Dictionary\")\n"
     "e.Load bytes\n"
     "Out.Echo TypeName(bytes), e.Count, e.Join(\":\", \"|\")",
     "Byte() 3 a:1|b:2|c:\n"},
    // An object stored twice loads back as one shared object.
    {u"VBScript",
     "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
     "Set inner = CreateObject(\"Tarnix.List\")\n"
     "inner.Add 7\n"
     "Set d(\"x\") = inner: Set d(\"y\") = inner\n"
     "Set e = CreateObject(\"Tarnix.Dictionary\")\n"
     "e.Load d.Item\n"
     "e(\"x\").Add 8\n"
     "Out.Echo e(\"x\") Is e(\"y\"), e(\"y\").Join(), inner.Join()",
     "True 7,8 7\n"},
    // List and queue.
    {u"VBScript",
     "Set l = CreateObject(\"Tarnix.List\")\n"
     "l.Split \"3 1  2\", \" \"\n"
     "l.Sort\n"
     "l.Insert 0, \"0\"\n"
     "Out.Echo l.Count, l.Join(\"-\"), l(1), UBound(l.Items)\n"
     "Set q = CreateObject(\"Tarnix.Queue\")\n"
     "q.AddTail 1: q.AddTail 2: q.AddHead 0\n"
     "Out.Echo q.Count, q.RemoveHead, q.RemoveTail, q.Join(), "
     "IsEmpty(CreateObject(\"Tarnix.Queue\").RemoveHead)",
     "4 0-1-2-3 1 3\n3 0 2 1 True\n"},
    // Arguments: the command-line splitting rule.
    {u"VBScript",
     "Set a = CreateObject(\"Tarnix.Arguments\")\n"
     "a.CommandLine = \"a \"\"b c\"\" \"\"\"\" d\"\"e\"\n"
     "Out.Echo a.Count, a(1), a(2), a(3), a.CommandLine = a.Item",
     "3 a b c d\"e True\n"},
    // JScript reaches the same objects.
    {u"JScript",
     "var d = new ActiveXObject('Tarnix.Dictionary');\n"
     "d.Add('k', 5); d.Add('j', 6);\n"
     "Out.Echo(d.Count, d.Item('k'), d.k, d.Exists('K'));\n"
     "var l = new ActiveXObject('Tarnix.List');\n"
     "l.Add('x'); l.Add(2);\n"
     "Out.Echo(l.Count, l.Item(0), l.Join('/'));",
     "2 5 5 True\n2 x x/2\n"},
};

INSTANTIATE_TEST_SUITE_P(Library, CollectionScripts, ::testing::ValuesIn(kCases));

// Save to a file and load it back, from a script.
TEST(CollectionFiles, DictionarySavedByOneScriptLoadsInAnother) {
    char pattern[] = "/tmp/tarnix-integration-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string file = folder + "/saved.dat";

    ScriptOutcome saved = RunScript(u"VBScript",
                                    "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
                                    "d(\"name\") = \"Ann\": d(\"age\") = 41: d.ArrayMode = False\n"
                                    "d.Save \"" +
                                        file + "\"");
    EXPECT_TRUE(saved.ok()) << saved.error.description;
    EXPECT_TRUE(std::filesystem::exists(file));

    ScriptOutcome loaded = RunScript(u"VBScript",
                                     "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
                                     "d.Load \"" +
                                         file +
                                         "\"\n"
                                         "Out.Echo d.Join(), d.ArrayMode, TypeName(d(\"age\"))");
    EXPECT_TRUE(loaded.ok()) << loaded.error.description;
    EXPECT_EQ(loaded.output, "name=Ann,age=41 False Integer\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarnix::test
