// The RegExp object: properties, Test, Execute (Matches, Match, SubMatches),
// Replace, the pattern syntax and its errors.
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class RegExpOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(RegExpOutput, MatchesDocumentedBehaviour) {
    ExpectOutput(GetParam());
}

class RegExpErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RegExpErrors, ReportNumberAndLine) {
    ExpectError(GetParam());
}

const OutputCase kObject[] = {
    // A script may declare a class named RegExp, but New RegExp makes the
    // built-in object all the same.
    {"Class RegExp\nPublic Property Get Global: Global = \"mine\": End Property\nEnd Class\n"
     "Set re = New RegExp: Out.Echo re.Global, TypeName(re)",
     "False IRegExp2\n"},
    // A Boolean replacement is its number, a number its digits.
    {"Set re = New RegExp: re.Pattern = \"b\": re.Global = True\n"
     "Out.Echo re.Replace(\"abcb\", True), re.Replace(\"ab\", False), re.Replace(\"ab\", 6)",
     "a-1c-1 a0 a6\n"},
    {"Set re = New RegExp\n"
     "Out.Echo TypeName(re), re.Pattern = \"\", re.IgnoreCase, re.Global, re.Multiline",
     "IRegExp2 True False False False\n"},
    {"Set re = New rEGeXP\n"
     "re.Pattern = \"a+\": re.IgnoreCase = 1: re.Global = True: re.Multiline = -1\n"
     "Out.Echo re.Pattern, re.IgnoreCase, re.Global, re.Multiline",
     "a+ True True True\n"},
    // A script class of the same name may be declared; New still makes the
    // built-in object.
    {"Class RegExp\n Public Pattern\nEnd Class\nSet r = New RegExp\nr.Pattern = 5\n"
     "Out.Echo TypeName(r), r.Pattern",
     "IRegExp2 5\n"},
    {"Set a = New RegExp: Set b = New RegExp\na.Pattern = \"x\"\nOut.Echo a Is b, b.Pattern = \"\"",
     "False True\n"},
    // The compiled pattern follows later changes of the pattern and flags.
    {"Set re = New RegExp: re.Pattern = \"A\"\nOut.Write re.Test(\"a\")\n"
     "re.IgnoreCase = True: Out.Write re.Test(\"a\")\n"
     "re.IgnoreCase = False: Out.Write re.Test(\"a\")\n"
     "re.Pattern = \"a\": Out.Write re.Test(\"a\")",
     "FalseTrueFalseTrue"},
    // Also creatable by name; the error texts are the shared runtime texts.
    {"Set re = CreateObject(\"VBScript.RegExp\"): re.Pattern = \"b+\"\n"
     "Out.Echo TypeName(re), re.Replace(\"abbc\", \"-\")",
     "IRegExp2 a-c\n"},
    {"On Error Resume Next\nErr.Raise 5017\nOut.Echo Err.Description",
     "Syntax error in regular expression\n"},
};
INSTANTIATE_TEST_SUITE_P(Object, RegExpOutput, ::testing::ValuesIn(kObject));

const OutputCase kTest[] = {
    {"Set re = New RegExp: re.Pattern = \"b\"\nOut.Echo re.Test(\"abc\"), re.Test(\"ABC\")",
     "True False\n"},
    {"Set re = New RegExp: re.Pattern = \"b\": re.IgnoreCase = True\n"
     "Out.Echo re.Test(\"abc\"), re.Test(\"ABC\")",
     "True True\n"},
    {"Set re = New RegExp\nOut.Echo re.Test(\"\"), re.Test(\"x\")", "True True\n"},
    // Without Multiline "$" is the very end only, "^" the very start.
    {"Set re = New RegExp: re.Pattern = \"^b$\"\n"
     "Out.Echo re.Test(\"b\"), re.Test(\"b\" & vbLf), re.Test(\"a\" & vbLf & \"b\")",
     "True False False\n"},
    // With Multiline they also match next to "\n" and "\r".
    {"Set re = New RegExp: re.Pattern = \"^b$\": re.Multiline = True\n"
     "Out.Echo re.Test(\"a\" & vbLf & \"b\" & vbLf & \"c\"), re.Test(\"a\" & vbCr & \"b\"), "
     "re.Test(\"ab\")",
     "True True False\n"},
    // "." is any character but "\n".
    {"Set re = New RegExp: re.Pattern = \"a.c\"\n"
     "Out.Echo re.Test(\"a\" & vbLf & \"c\"), re.Test(\"a\" & vbCr & \"c\"), re.Test(\"abc\")",
     "False True True\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "^\x41\u0042\103\cJ\t$"
Out.Echo re.Test("ABC" & vbLf & vbTab), re.Test("ABC"))vbs",
     "True False\n"},
    // \v is the vertical tab alone (not a class of vertical spaces).
    {R"vbs(Set re = New RegExp: re.Pattern = "^\v$"
Out.Echo re.Test(ChrW(11)), re.Test(vbLf))vbs",
     "True False\n"},
    // Malformed \c, \x, \u escapes are the letter; \8 is "8".
    {R"vbs(Set re = New RegExp: re.Pattern = "^\c1\x4g\u12\8$"
Out.Echo re.Test("c1x4gu128"))vbs",
     "True\n"},
    // Lone "]", "{" and "}" are literals; {n,m} is a quantifier.
    {R"vbs(Set re = New RegExp: re.Pattern = "^a]{b}{,1}x{2,3}$"
Out.Echo re.Test("a]{b}{,1}xx"), re.Test("a]{b}{,1}xxxx"))vbs",
     "True False\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "a[^]b"
Out.Write re.Test("a" & vbLf & "b")
re.Pattern = "a[]b": Out.Write re.Test("ab") & re.Test("a]b"))vbs",
     "TrueFalseFalse"},
    // \w, \d and \s are the ASCII sets of the documentation.
    {R"vbs(Set re = New RegExp: re.Pattern = "^\w+\s\d+$"
Out.Echo re.Test("ab_9" & vbTab & "42"), re.Test(ChrW(233) & " 1"), re.Test("a " & ChrW(1633)))vbs",
     "True False False\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "^[\x41-\x43\d]+$"
Out.Echo re.Test("AB9CA"), re.Test("ABD"))vbs",
     "True False\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "^[\s\S]+$"
Out.Echo re.Test("a" & vbLf & "b"))vbs",
     "True\n"},
    // A "-" next to a class escape is a literal.
    {R"vbs(Set re = New RegExp: re.Pattern = "^[\d-z]+$"
Out.Echo re.Test("1-z"), re.Test("y"))vbs",
     "True False\n"},
    // Under IgnoreCase the complement sets still exclude every word character.
    {R"vbs(Set re = New RegExp: re.Pattern = "^[\W]$": re.IgnoreCase = True
Out.Echo re.Test("k"), re.Test("K"), re.Test("-"))vbs",
     "False False True\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "^[^\Wa]+$": re.IgnoreCase = True
Out.Echo re.Test("bK9"), re.Test("bA"), re.Test("b-"))vbs",
     "True False False\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "\bcat\b"
Out.Write re.Test("a cat.") & re.Test("concat")
re.Pattern = "\bCAT\B": re.IgnoreCase = True
Out.Write re.Test("a cats") & re.Test("a cat."))vbs",
     "TrueFalseTrueFalse"},
    {R"vbs(Set re = New RegExp: re.Pattern = "(\w)\1"
Out.Echo re.Test("abcc"), re.Test("abc"))vbs",
     "True False\n"},
    // \1 before any group is the octal value 1.
    {R"vbs(Set re = New RegExp: re.Pattern = "^a\1$"
Out.Echo re.Test("a" & ChrW(1)), re.Test("aa"))vbs",
     "True False\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "x(?=y)(?:z|y)(?!q)"
Out.Echo re.Test("xy"), re.Test("xz"), re.Test("xyq"))vbs",
     "True False False\n"},
    // Case folding beyond ASCII, without a locale.
    {"Set re = New RegExp: re.Pattern = ChrW(233) & ChrW(1076): re.IgnoreCase = True\n"
     "Out.Echo re.Test(ChrW(201) & ChrW(1044))",
     "True\n"},
    {"Set re = New RegExp: re.Pattern = \"b\"\nOut.Echo re.Test(123), re.Test(Empty)",
     "False False\n"},
};
INSTANTIATE_TEST_SUITE_P(Test, RegExpOutput, ::testing::ValuesIn(kTest));

const OutputCase kExecute[] = {
    {"Set re = New RegExp: re.Pattern = \"o\"\nSet ms = re.Execute(\"foo boo\")\n"
     "Out.Echo TypeName(ms), ms.Count, ms(0).FirstIndex, TypeName(ms(0)), \"\" & ms(0), "
     "ms.Item(0).Value",
     "IMatchCollection2 1 1 IMatch2 o o\n"},
    {"Set re = New RegExp: re.Pattern = \"o+\": re.Global = True\n"
     "For Each m In re.Execute(\"foo boo xo\")\n"
     " Out.Write m.FirstIndex & \":\" & m.Value & \":\" & m.Length & \" \"\nNext",
     "1:oo:2 5:oo:2 9:o:1 "},
    {"Set re = New RegExp: re.Pattern = \"\\d+\"\nSet ms = re.Execute(\"a12b345\")\n"
     "Out.Echo ms.Count, \"\" & ms(0), re.Execute(\"xyz\").Count",
     "1 12 0\n"},
    // An unmatched group is Empty; a group that matched nothing is "".
    {"Set re = New RegExp: re.Pattern = \"(a)|(b)()\"\nSet m = re.Execute(\"b\")(0)\n"
     "Set s = m.SubMatches\n"
     "Out.Echo TypeName(s), s.Count, IsEmpty(s(0)), s(1), TypeName(s.Item(2)), m.SubMatches(1)",
     "ISubMatches 3 True b String b\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "(\d+)-(\d+)-(x)?"
For Each s In re.Execute("12-345-")(0).SubMatches
 Out.Write "[" & s & "]" & TypeName(s)
Next)vbs",
     "[12]String[345]String[]Empty"},
    {"Set re = New RegExp: re.Pattern = \"a\"\nOut.Echo re.Execute(\"a\")(0).SubMatches.Count",
     "0\n"},
    // Empty matches advance by one character.
    {"Set re = New RegExp: re.Pattern = \"x*\": re.Global = True\nSet ms = re.Execute(\"abc\")\n"
     "Out.Echo ms.Count\nFor Each m In ms: Out.Write m.FirstIndex & m.Length: Next",
     "4\n00102030"},
    {"Set re = New RegExp: re.Pattern = \"<.+?>\"\nOut.Echo \"\" & re.Execute(\"<a><b>\")(0)",
     "<a>\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "(['""])(.*?)\1"
Out.Echo re.Execute("say 'hi' ""there""")(0).SubMatches(1))vbs",
     "hi\n"},
    // FirstIndex counts UTF-16 code units: a surrogate pair is two.
    {"s = ChrW(&HD83D) & ChrW(&HDE00) & \"ab\"\nSet re = New RegExp: re.Pattern = \"a\"\n"
     "Set m = re.Execute(s)(0)\nOut.Echo m.FirstIndex, m.Length\n"
     "re.Pattern = \"^.\": Out.Echo Len(re.Execute(s)(0).Value)",
     "2 1\n1\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "^\w+$": re.Multiline = True: re.Global = True
For Each m In re.Execute("ab" & vbCrLf & "cd")
 Out.Write m.FirstIndex & "=" & m & " "
Next)vbs",
     "0=ab 4=cd "},
    {"Set re = New RegExp: re.Pattern = \"b$\"\nOut.Echo re.Execute(\"ab\" & vbLf).Count", "0\n"},
    // The matches stay valid after the RegExp changes or goes.
    {"Set re = New RegExp: re.Pattern = \"(\\w)(\\w)\": re.Global = True\n"
     "Set ms = re.Execute(\"abcd\")\nre.Pattern = \"z\": Set re = Nothing\n"
     "Out.Echo ms.Count, \"\" & ms(1), ms(1).SubMatches(0), ms(1).FirstIndex",
     "2 cd c 2\n"},
};
INSTANTIATE_TEST_SUITE_P(Execute, RegExpOutput, ::testing::ValuesIn(kExecute));

const OutputCase kReplace[] = {
    {"Set re = New RegExp: re.Pattern = \"fox\"\n"
     "Out.Echo re.Replace(\"The quick brown fox\", \"cat\")",
     "The quick brown cat\n"},
    {R"vbs(Set re = New RegExp: re.Pattern = "(\S+)(\s+)(\S+)"
Out.Echo re.Replace("The quick brown fox", "$3$2$1"))vbs",
     "quick The brown fox\n"},
    {"Set re = New RegExp: re.Pattern = \"o\"\nOut.Echo re.Replace(\"foo\", \"0\")\n"
     "re.Global = True: Out.Echo re.Replace(\"foo\", \"0\")",
     "f0o\nf00\n"},
    {"Set re = New RegExp: re.Pattern = \"b\"\nOut.Echo re.Replace(\"abc\", \"[$&|$`|$'|$$]\")",
     "a[b|a|c|$]c\n"},
    // $n for a group that does not exist, $0 and a lone $ stay as they are.
    {"Set re = New RegExp: re.Pattern = \"(b)\"\nOut.Echo re.Replace(\"abc\", \"$1$2$0$x$\")",
     "ab$2$0$x$c\n"},
    {"Set re = New RegExp: re.Pattern = \"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)\"\n"
     "Out.Echo re.Replace(\"abcdefghijk\", \"$11-$10-$1-$12-$01\")",
     "k-j-a-a2-a\n"},
    {"Set re = New RegExp: re.Pattern = \"(a)|(b)\": re.Global = True\n"
     "Out.Echo re.Replace(\"ab\", \"[$1$2]\")",
     "[a][b]\n"},
    {"Set re = New RegExp: re.Pattern = \"x*\"\nOut.Echo re.Replace(\"abc\", \"-\")\n"
     "re.Global = True: Out.Echo re.Replace(\"abc\", \"-\"), re.Replace(\"\", \"-\")",
     "-abc\n-a-b-c- -\n"},
    {"Set re = New RegExp: re.Pattern = \"b\"\n"
     "Out.Echo re.Replace(\"abc\", 42), re.Replace(\"abc\", 1.5), re.Replace(\"abc\", Empty)",
     "a42c a1.5c ac\n"},
    {"Set re = New RegExp: re.Pattern = \"A\": re.IgnoreCase = True: re.Global = True\n"
     "Out.Echo re.Replace(\"aAbA\", \"x\"), re.Replace(\"xyz\", \"q\")",
     "xxbx xyz\n"},
    {"Set re = New RegExp: re.Pattern = \"^\": re.Multiline = True: re.Global = True\n"
     "Out.Echo re.Replace(\"a\" & vbLf & \"b\", \"> \")",
     "> a\n> b\n"},
    // A match found in the source argument's default value.
    {"Set re = New RegExp: re.Pattern = \"(\\d)(\\d)\"\nSet m = re.Execute(\"x12\")(0)\n"
     "Out.Echo re.Replace(m, \"$2$1\")",
     "21\n"},
};
INSTANTIATE_TEST_SUITE_P(Replace, RegExpOutput, ::testing::ValuesIn(kReplace));

// The classic texts travel with the numbers.
const OutputCase kErrorTexts[] = {
    {"Set re = New RegExp: re.Pattern = \"a(b\"\nOn Error Resume Next\nre.Test \"x\"\n"
     "Out.Echo Err.Number, Err.Description, Err.Source",
     "5020 Expected ')' in regular expression VBScript runtime error\n"},
    {"Set re = New RegExp: re.Pattern = \"[b\"\nOn Error Resume Next\nSet ms = re.Execute(\"x\")\n"
     "Out.Echo Err.Number, Err.Description",
     "5019 Expected ']' in regular expression\n"},
    {"Set re = New RegExp: re.Pattern = \"a**\"\nOn Error Resume Next\nx = re.Replace(\"a\", "
     "\"\")\n"
     "Out.Echo Err.Number, Err.Description",
     "5018 Unexpected quantifier\n"},
    {"Set re = New RegExp: re.Pattern = \"[z-a]\"\nOn Error Resume Next\nre.Test \"x\"\n"
     "Out.Echo Err.Number, Err.Description",
     "5021 Invalid range in character set\n"},
    // A broken pattern keeps failing until it is changed.
    {"Set re = New RegExp: re.Pattern = \"(\"\nOn Error Resume Next\nre.Test \"x\"\n"
     "Out.Write Err.Number: Err.Clear\nre.Test \"x\"\nOut.Write Err.Number: Err.Clear\n"
     "re.Pattern = \"x\": Out.Write re.Test(\"x\") & Err.Number",
     "50205020True0"},
};
INSTANTIATE_TEST_SUITE_P(ErrorTexts, RegExpOutput, ::testing::ValuesIn(kErrorTexts));

const ErrorCase kErrors[] = {
    {"Set re = New RegExp\nre.Pattern = \"a(\"\nre.Test \"x\"", 5020, 2},
    {"Set re = New RegExp\nre.Pattern = \"a)\"\nre.Test \"x\"", 5017, 2},
    {"Set re = New RegExp\nre.Pattern = \"a\\\"\nre.Test \"x\"", 5017, 2},
    {"Set re = New RegExp\nre.Pattern = \"*a\"\nre.Test \"x\"", 5018, 2},
    {"Set re = New RegExp\nre.Pattern = \"a|?\"\nre.Test \"x\"", 5018, 2},
    {"Set re = New RegExp\nre.Pattern = \"^*\"\nre.Test \"x\"", 5018, 2},
    {"Set re = New RegExp\nre.Pattern = \"a{3,1}\"\nre.Test \"x\"", 5017, 2},
    {"Set re = New RegExp\nre.Pattern = \"[a\"\nre.Test \"x\"", 5019, 2},
    {"Set re = New RegExp\nre.Pattern = \"[b-a]\"\nre.Test \"x\"", 5021, 2},
    {"Set re = New RegExp\nre.Pattern = \"a\"\nx = re.Test(Null)", 94, 2},
    {"Set re = New RegExp\nre.Pattern = \"a\"\nx = re.Replace(\"a\", Null)", 94, 2},
    {"Set re = New RegExp\nSet ms = re.Execute(\"a\")\nx = ms(1)", 5, 2},
    {"Set re = New RegExp\nSet ms = re.Execute(\"a\")\nx = ms(0).SubMatches(0)", 5, 2},
    {"Set re = New RegExp\nx = re.Bogus", 438, 1},
    {"Set x = New NoSuchClass", 506, 0},
};
INSTANTIATE_TEST_SUITE_P(Errors, RegExpErrors, ::testing::ValuesIn(kErrors));

// About 1 MB of text: a global search, a global replace and an empty-match
// replace at every position finish and give the full results.
TEST(RegExpLargeInput, GlobalSearchAndReplaceCoverEveryMatch) {
    ExpectOutput(
        {"s = \"ab\": For i = 1 To 19: s = s & s: Next\n"
         "Set re = New RegExp: re.Global = True: re.Pattern = \"b\"\n"
         "Set ms = re.Execute(s)\n"
         "Out.Echo Len(s), ms.Count, ms(ms.Count - 1).FirstIndex\n"
         "t = \"aX\": For i = 1 To 19: t = t & t: Next\n"
         "Out.Echo re.Replace(s, \"X\") = t\n"
         "re.Pattern = \"x*\": Out.Echo Len(re.Replace(s, \"-\"))\n"
         "re.Pattern = \"^[ab]+$\": Out.Echo re.Test(s)",
         "1048576 524288 1048575\nTrue\n2097153\nTrue\n"});
}

}  // namespace
}  // namespace tarnix::test
