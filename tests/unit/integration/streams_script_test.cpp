// Scripts in both languages using the stream objects: text and binary I/O
// on memory streams, files and pipes, positions, errors as script errors,
// and a stream kept inside a saved collection.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "language_cases.h"
#include "support/script_test_host.h"

namespace tarnix::test {
namespace {

class StreamScripts : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(StreamScripts, PrintWhatTheStreamsHold) {
    ExpectScriptOutput(GetParam());
}

const LanguageCase kCases[] = {
    // Lines and text in UTF-8, positions, EOS.
    {u"VBScript",
     "Set s = CreateObject(\"Tarnix.Stream\")\n"
     "Out.Echo s.Type\n"
     "s.Open\n"
     "s.CodePage = 65001\n"
     "s.WriteLine \"caf\" & ChrW(233)\n"
     "s.WriteText \"end\"\n"
     "Out.Echo s.Type, s.Size, s.Position\n"
     "s.Position = 0\n"
     "Out.Echo s.ReadLine, s.Position, s.EOS\n"
     "Out.Echo s.ReadText(2), s.ReadText(-1), s.EOS\n"
     "s.Position = -2\n"
     "Out.Echo s.ReadText(), s.Position",
     "2\n3 10 10\ncaf\xc3\xa9 7 False\nen d True\nnd 10\n"},
    // Bytes: the binary view of strings and arrays, Read of a count.
    {u"VBScript",
     "Set s = CreateObject(\"Tarnix.Stream\")\n"
     "s.Open\n"
     "s.Write \"AB\"\n"
     "Out.Echo s.Size\n"
     "s.Position = 0\n"
     "b = s.Read(3)\n"
     "Out.Echo TypeName(b), UBound(b), AscB(MidB(b, 1, 1)), AscB(MidB(b, 3, 1))\n"
     "s.Write b\n"
     "Out.Echo s.Size, s.Position\n"
     "s.Position = 2\n"
     "s.setEOS\n"
     "Out.Echo s.Size\n"
     "Dim a(1)\n"
     "On Error Resume Next\n"
     "s.Write a\n"
     "Out.Echo Hex(Err.Number), s.Size",
     "4\nByte() 2 65 66\n6 6\n2\nD 2\n"},
    // A value written with WriteVariant reads back with its type.
    {u"VBScript",
     "Set s = CreateObject(\"Tarnix.Stream\")\n"
     "s.Open\n"
     "s.WriteVariant 42: s.WriteVariant \"text\": s.WriteVariant CDate(\"2024-05-06\")\n"
     "s.Position = 0\n"
     "x = s.ReadVariant: y = s.ReadVariant: z = s.ReadVariant\n"
     "Out.Echo TypeName(x), x, TypeName(y), y, TypeName(z), Year(z)",
     "Integer 42 String text Date 2024\n"},
    // Pipes: what one end writes the other reads; dataAvailable counts it.
    {u"VBScript",
     "Set p = CreateObject(\"Tarnix.PipeLine\")\n"
     "Set q = p.Open(4096)\n"
     "p.WriteLine \"hello\"\n"
     "Out.Echo q.dataAvailable, q.ReadLine, q.dataAvailable",
     "7 hello 0\n"},
    // The end of the data is a script error that On Error sees.
    {u"VBScript",
     "Set s = CreateObject(\"Tarnix.Stream\")\n"
     "s.Open\n"
     "On Error Resume Next\n"
     "x = s.ReadLine\n"
     "Out.Echo Hex(Err.Number)\n"
     "Err.Clear\n"
     "s.CodePage = 12345\n"
     "Out.Echo Hex(Err.Number)\n"
     "Err.Clear\n"
     "s.Close\n"
     "s.WriteText \"x\"\n"
     "Out.Echo Hex(Err.Number)",
     "80070026\n80070057\n80070006\n"},
    // JScript reaches the same objects.
    {u"JScript",
     "var s = new ActiveXObject('Tarnix.Stream');\n"
     "s.Open();\n"
     "s.WriteLine('one'); s.WriteLine('two');\n"
     "s.Position = 0;\n"
     "var lines = [];\n"
     "while (!s.EOS) lines.push(s.ReadLine());\n"
     "Out.Echo(lines.join('|'), s.Size, s.Type);",
     "one|two 10 3\n"},
};

INSTANTIATE_TEST_SUITE_P(Library, StreamScripts, ::testing::ValuesIn(kCases));

class StreamFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarnix-streams-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

// A file written by one script is read line by line by another; a memory
// stream saved inside a dictionary comes back with content and position.
TEST_F(StreamFiles, WrittenByOneScriptReadByAnother) {
    const std::string file = folder_ + "/lines.txt";
    ScriptOutcome written =
        RunScript(u"VBScript",
                  "Set f = CreateObject(\"Tarnix.File\")\n"
                  "f.Create \"" +
                      file +
                      "\"\n"
                      "f.WriteLine \"first\": f.WriteBlankLines 1: f.WriteText \"last\"\n"
                      "Out.Echo f.Type, f.Size\n"
                      "f.Close");
    EXPECT_TRUE(written.ok()) << written.error.description;
    EXPECT_EQ(written.output, "1 13\n");
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "first\r\n\r\nlast");

    ScriptOutcome read = RunScript(u"JScript",
                                   "var f = new ActiveXObject('Tarnix.File');\n"
                                   "f.Open('" +
                                       file +
                                       "');\n"
                                       "var n = 0, text = '';\n"
                                       "while (!f.EOS) { text += '[' + f.ReadLine() + ']'; n++; }\n"
                                       "Out.Echo(n, text);");
    EXPECT_TRUE(read.ok()) << read.error.description;
    EXPECT_EQ(read.output, "3 [first][][last]\n");
}

TEST_F(StreamFiles, MemoryStreamInsideASavedDictionary) {
    const std::string file = folder_ + "/saved.dat";
    ScriptOutcome saved = RunScript(u"VBScript",
                                    "Set s = CreateObject(\"Tarnix.Stream\")\n"
                                    "s.Open: s.WriteText \"0123456789\": s.Position = 5\n"
                                    "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
                                    "Set d(\"s\") = s\n"
                                    "d.Save \"" +
                                        file + "\"");
    EXPECT_TRUE(saved.ok()) << saved.error.description;

    ScriptOutcome loaded = RunScript(u"VBScript",
                                     "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
                                     "d.Load \"" +
                                         file +
                                         "\"\n"
                                         "Set s = d(\"s\")\n"
                                         "Out.Echo s.Type, s.Size, s.Position, s.ReadText(-1)");
    EXPECT_TRUE(loaded.ok()) << loaded.error.description;
    EXPECT_EQ(loaded.output, "3 10 5 56789\n");
}

}  // namespace
}  // namespace tarnix::test
