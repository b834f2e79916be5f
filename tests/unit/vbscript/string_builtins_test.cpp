// The string and string-array functions: one table per family, with the
// documented results of the edge cases scripts run into.
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

// Each table below pairs a script with the exact output it must print (OutputCase) or with the
// error it must stop on (ErrorCase), and is fed to one of two parameterized fixtures, so a
// family's results and its errors sit side by side under the same instantiation name. ExpectOutput
// and ExpectError do the running and comparing, and every case here goes through one or the other.
// In an ErrorCase the third field is the zero-based line of the failing statement: the first
// character-code error sits on the script's second line and is listed as 1. Adding a case means
// appending a brace pair to the matching table; no new test body is needed.
class StringFunctions : public ::testing::TestWithParam<OutputCase> {};

// Every OutputCase in the tables instantiated on StringFunctions is checked by this one body.
TEST_P(StringFunctions, MatchDocumentedResults) {
    ExpectOutput(GetParam());
}

class StringErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each ErrorCase must fail with its listed error number on its listed zero-based line.
TEST_P(StringErrors, RaiseDocumentedError) {
    ExpectError(GetParam());
}

// Asc(65) gives 54 because the number becomes the text "65" and Asc reads its first character,
// "6". Asc of a longer string reads only the first character, so Asc("abc") is 97.
const OutputCase kCharacterCodes[] = {
    {"Out.Echo Asc(\"A\"), Asc(\"abc\"), AscW(\"A\"), AscB(\"A\"), Asc(65)", "65 97 65 65 54\n"},
    // 128..255 are the characters of code page 1252.
    {"Out.Echo AscW(Chr(128)), AscW(Chr(159)), AscW(Chr(160)), AscW(Chr(255)), Chr(65) & Chr(97)",
     "8364 376 160 255 Aa\n"},
    {"Out.Echo Asc(ChrW(8364)), Asc(ChrW(&H152)), Asc(ChrW(&H100)), Asc(ChrW(&H3A9)), "
     "Asc(Chr(129))",
     "128 140 63 63 129\n"},
    {"Out.Echo AscW(ChrW(&HFFFF)), AscW(ChrW(-1)), AscW(ChrW(-32768)), AscW(ChrW(65535))",
     "-1 -1 -32768 -1\n"},
    {"Out.Echo TypeName(Asc(\"a\")), TypeName(AscW(\"a\")), TypeName(Chr(65)), "
     "TypeName(ChrW(65))",
     "Integer Integer String String\n"},
    {"Out.Echo Chr(65.4), Chr(\"66\"), Len(Chr(0))", "A B 1\n"},
};
// The same instantiation name is reused for the error table, which gtest keeps apart because the
// fixtures differ.
INSTANTIATE_TEST_SUITE_P(CharacterCodes, StringFunctions, ::testing::ValuesIn(kCharacterCodes));

// Empty strings and out-of-range codes raise 5, Null raises 94, and a non-numeric text such as
// Chr("A") raises 13. Chr accepts 0 to 255 and ChrW -32768 to 65535, so 256, -1, 65536 and -32769
// each fall just outside a bound.
const ErrorCase kCharacterCodeErrors[] = {
    {"Out.Echo 1\nx = Asc(\"\")", 5, 1},
    {"x = AscW(\"\")", 5, 0},
    {"x = AscB(\"\")", 5, 0},
    {"x = Asc(Null)", 94, 0},
    {"x = Chr(256)", 5, 0},
    {"x = Chr(-1)", 5, 0},
    {"x = Chr(Null)", 94, 0},
    {"x = Chr(\"A\")", 13, 0},
    {"x = ChrW(65536)", 5, 0},
    {"x = ChrW(-32769)", 5, 0},
    {"x = ChrB(256)", 5, 0},
};
INSTANTIATE_TEST_SUITE_P(CharacterCodes, StringErrors, ::testing::ValuesIn(kCharacterCodeErrors));

// Case mapping reaches Latin-1, Latin Extended and Cyrillic letters, and also Greek in LCase.
// Numbers and Booleans are converted to text first, so LCase(True) is "true", and Empty becomes an
// empty String rather than staying Empty.
const OutputCase kCaseAndTrim[] = {
    {"Out.Echo UCase(\"abc Äö ÿ\"), LCase(\"ABC ÄÖ Ÿ\"), UCase(\"ąžя\"), LCase(\"ĄŽЯΩ\")",
     "ABC ÄÖ Ÿ abc äö ÿ ĄŽЯ ąžяω\n"},
    {"Out.Echo \"[\" & Trim(\"  a b  \") & \"]\", \"[\" & LTrim(\"  a \") & \"]\", "
     "\"[\" & RTrim(\" a  \") & \"]\", \"[\" & Trim(\"   \") & \"]\"",
     "[a b] [a ] [ a] []\n"},
    // Only spaces are trimmed.
    {"Out.Echo Len(Trim(Chr(9) & \" a \" & Chr(10)))", "5\n"},
    {"Out.Echo IsNull(UCase(Null)), IsNull(LCase(Null)), IsNull(Trim(Null)), "
     "IsNull(LTrim(Null)), IsNull(RTrim(Null))",
     "True True True True True\n"},
    {"Out.Echo UCase(12.5), LCase(True), TypeName(UCase(Empty)), Len(LCase(Empty))",
     "12.5 true String 0\n"},
};
INSTANTIATE_TEST_SUITE_P(CaseAndTrim, StringFunctions, ::testing::ValuesIn(kCaseAndTrim));

// A count longer than the text returns the whole text, and a start past the end returns "", for
// both Mid("abc", 4) and Mid("abc", 5). Non-string sources are converted first: Mid(3.25, 2) is
// ".25".
const OutputCase kSubstrings[] = {
    {"Out.Echo Left(\"hello\", 2), Right(\"hello\", 3), Left(\"hi\", 10), Right(\"hi\", 10), "
     "\"[\" & Left(\"abc\", 0) & \"]\", \"[\" & Right(\"abc\", 0) & \"]\"",
     "he llo hi hi [] []\n"},
    {"Out.Echo Mid(\"hello\", 2, 3), Mid(\"hello\", 3), \"[\" & Mid(\"abc\", 5) & \"]\", "
     "\"[\" & Mid(\"abc\", 4) & \"]\", Mid(\"abc\", 2, 100), \"[\" & Mid(\"abc\", 1, 0) & \"]\"",
     "ell llo [] [] bc []\n"},
    {"Out.Echo Left(12345, 2), Mid(3.25, 2), Right(True, 2)", "12 .25 ue\n"},
    // Positions and lengths are rounded half to even.
    {"Out.Echo Mid(\"abcdef\", 2.5, 2), Mid(\"abcdef\", 3.5, 2), Left(\"abc\", 1.5)", "bc de ab\n"},
    {"Out.Echo IsNull(Left(Null, 1)), IsNull(Right(Null, 1)), IsNull(Mid(Null, 1)), "
     "IsNull(Mid(Null, 2, 1))",
     "True True True True\n"},
};
// The half-to-even case traces as follows: 2.5 rounds to 2, giving "bc"; 3.5 rounds to 4, giving
// "de"; and Left with 1.5 takes 2 characters, giving "ab".
INSTANTIATE_TEST_SUITE_P(Substrings, StringFunctions, ::testing::ValuesIn(kSubstrings));

// A start of 0 or a negative length is error 5, Null is 94, and a text or an array where a number
// or string is wanted is 13.
const ErrorCase kSubstringErrors[] = {
    {"x = Mid(\"abc\", 0)", 5, 0},       {"x = Mid(\"abc\", 1, -1)", 5, 0},
    {"x = Left(\"abc\", -1)", 5, 0},     {"x = Right(\"abc\", -1)", 5, 0},
    {"x = Left(\"abc\", Null)", 94, 0},  {"x = Mid(\"abc\", Null)", 94, 0},
    {"x = Left(\"abc\", \"x\")", 13, 0}, {"x = Left(Array(1), 1)", 13, 0},
};
INSTANTIATE_TEST_SUITE_P(Substrings, StringErrors, ::testing::ValuesIn(kSubstringErrors));

// String repeats only the first character of its text argument, so String(3, "xyz") is "xxx". A
// numeric character code is taken modulo 256: 321 - 256 = 65, so String(2, 321) is "AA".
const OutputCase kBuilding[] = {
    {"Out.Echo \"[\" & Space(3) & \"]\", String(3, \"xyz\"), String(3, 65), String(2, 321), "
     "\"[\" & String(0, \"a\") & \"]\", \"[\" & Space(0) & \"]\"",
     "[   ] xxx AAA AA [] []\n"},
    {"Out.Echo AscW(String(1, 128)), IsNull(String(Null, \"a\")), IsNull(String(2, Null))",
     "8364 True True\n"},
    {"Out.Echo StrReverse(\"abc\"), \"[\" & StrReverse(\"\") & \"]\", StrReverse(123)",
     "cba [] 321\n"},
};
// String(1, 128) goes through code page 1252, as Chr does, so its AscW is 8364.
INSTANTIATE_TEST_SUITE_P(Building, StringFunctions, ::testing::ValuesIn(kBuilding));

// String with an empty text has no first character to repeat and raises 5, unlike String(0, "a"),
// which returns "".
const ErrorCase kBuildingErrors[] = {
    {"x = Space(-1)", 5, 0},       {"x = Space(Null)", 94, 0},      {"x = String(-1, \"a\")", 5, 0},
    {"x = String(2, \"\")", 5, 0}, {"x = StrReverse(Null)", 94, 0},
};
INSTANTIATE_TEST_SUITE_P(Building, StringErrors, ::testing::ValuesIn(kBuildingErrors));

// Compare mode 0 is binary and 1 is text, and the default is binary. So "a" against "A" is 1 (97 >
// 65) but 0 under mode 1, and "a" against "B" flips from 1 to -1. Numbers are compared as their
// text: StrComp(10, 9) is -1 because "10" sorts before "9".
const OutputCase kComparing[] = {
    {"Out.Echo StrComp(\"a\", \"b\"), StrComp(\"b\", \"a\"), StrComp(\"a\", \"a\"), "
     "StrComp(\"a\", \"A\"), StrComp(\"a\", \"A\", 1), StrComp(\"a\", \"B\", 1), "
     "StrComp(\"a\", \"B\", 0)",
     "-1 1 0 1 0 -1 1\n"},
    {"Out.Echo IsNull(StrComp(Null, \"a\")), IsNull(StrComp(\"a\", Null)), "
     "TypeName(StrComp(\"a\", \"b\")), StrComp(\"ab\", \"a\"), StrComp(\"\", \"a\")",
     "True True Integer 1 -1\n"},
    {"Out.Echo StrComp(\"ÄBÇ\", \"äbç\", 1), StrComp(1, \"1\"), StrComp(10, 9), "
     "StrComp(\"_\", \"a\", 1)",
     "0 0 -1 -1\n"},
    {"x = \"abc\": y = \"ABC\"\nOut.Echo StrComp(x, y, vbTextCompare), "
     "StrComp(x, y, vbBinaryCompare), InStr(1, \"xAbC\", \"bc\", vbTextCompare)",
     "0 1 3\n"},
};
// The last case checks that the vbTextCompare and vbBinaryCompare constants behave like the
// literals 1 and 0, in both StrComp and InStr.
INSTANTIATE_TEST_SUITE_P(Comparing, StringFunctions, ::testing::ValuesIn(kComparing));

// An empty search text is found at the start position itself, up to one past the end: InStr(4,
// "abc", "") is 4, but a start of 5 gives 0. An empty source gives 0, even when the search text is
// also empty.
const OutputCase kSearching[] = {
    {"Out.Echo InStr(\"hello\", \"l\"), InStr(4, \"hello\", \"l\"), InStr(5, \"hello\", \"l\"), "
     "InStr(\"hello\", \"z\"), InStr(\"hello\", \"LL\"), InStr(1, \"hello\", \"LL\", 1)",
     "3 4 0 0 0 3\n"},
    {"Out.Echo InStr(\"abc\", \"\"), InStr(2, \"abc\", \"\"), InStr(4, \"abc\", \"\"), "
     "InStr(5, \"abc\", \"\"), InStr(10, \"abc\", \"a\"), InStr(\"\", \"a\"), InStr(\"\", \"\")",
     "1 2 4 0 0 0 0\n"},
    {"Out.Echo IsNull(InStr(Null, \"a\")), IsNull(InStr(\"a\", Null)), "
     "IsNull(InStr(1, Null, \"a\")), TypeName(InStr(\"a\", \"a\"))",
     "True True True Long\n"},
    // Partial matches that overlap the real one.
    {"Out.Echo InStr(\"aaab\", \"aab\"), InStr(\"abababc\", \"ababc\"), "
     "InStr(\"aabaabaaab\", \"aabaaab\"), InStr(1, \"AABAABAAAB\", \"aabaaab\", 1), "
     "InStr(1, \"xÄy\", \"ä\", 1)",
     "2 3 4 4 2\n"},
    {"Out.Echo InStrRev(\"abcabc\", \"bc\"), InStrRev(\"abcabc\", \"bc\", 5), "
     "InStrRev(\"abcabc\", \"bc\", 6), InStrRev(\"abcabc\", \"bc\", 2), "
     "InStrRev(\"abaabaab\", \"aba\"), InStrRev(\"abcabc\", \"BC\", -1, 1)",
     "5 2 5 0 4 5\n"},
    // InStrRev of a Null text is error 94 (InStr gives Null instead).
    {"On Error Resume Next\nOut.Echo InStrRev(\"abc\", \"\", 2), InStrRev(\"abc\", \"a\", 4), "
     "InStrRev(\"\", \"a\"), TypeName(InStrRev(\"a\", \"a\"))\n"
     "x = InStrRev(Null, \"a\"): Out.Echo Err.Number: Err.Clear\n"
     "x = InStrRev(\"a\", Null): Out.Echo Err.Number, IsNull(InStr(\"a\", Null))",
     "2 0 0 Long\n94\n94 True\n"},
    // Classic argument checks: the order in which errors are found.
    {"On Error Resume Next\nFor Each t In Array(\"x = Mid(\"\"abc\"\", 0, Null)\", "
     "\"x = Mid(\"\"abc\"\", \"\"a\"\", Null)\", \"x = MonthName(\"\"a\"\", Null)\", "
     "\"x = Join(Array(1, Null))\", \"x = Join(Array(Array(1), 2), 3)\", "
     "\"Dim m(1, 1): x = Join(m)\", \"x = Join(New RegExp)\", \"x = FormatNumber(Null)\", "
     "\"x = FormatCurrency(Null)\", \"x = FormatPercent(1, Null)\", \"x = FormatDateTime(Null)\")\n"
     "Err.Clear: Execute t: Out.Write Err.Number & \" \"\nNext",
     "94 94 94 13 13 13 438 13 13 94 13 "},
    // Long texts with long, self-similar patterns.
    {"s = String(50000, \"a\") & \"b\"\np = String(1000, \"a\") & \"b\"\n"
     "Out.Echo InStr(s, p), InStrRev(s, p), InStrRev(\"b\" & s, \"b\" & String(999, \"a\"))",
     "49001 49001 1\n"},
};
// In the long case the only "b" is the last of 50001 characters, so the 1001-character pattern
// begins at 50001 - 1000 = 49001, found from either direction.
INSTANTIATE_TEST_SUITE_P(Searching, StringFunctions, ::testing::ValuesIn(kSearching));

// With three arguments the first is the start, so InStr("abc", "a", 1) takes "abc" as a position
// and raises 13. A start of 0 or below is 5 for InStr; InStrRev accepts -1, meaning the whole
// text, but rejects 0 and -2.
const ErrorCase kSearchingErrors[] = {
    {"x = InStr(0, \"abc\", \"a\")", 5, 0},     {"x = InStr(-1, \"abc\", \"a\")", 5, 0},
    {"x = InStr(Null, \"abc\", \"a\")", 94, 0}, {"x = InStr(\"abc\", \"a\", 1)", 13, 0},
    {"x = InStrRev(\"abc\", \"a\", 0)", 5, 0},  {"x = InStrRev(\"abc\", \"a\", -2)", 5, 0},
};
INSTANTIATE_TEST_SUITE_P(Searching, StringErrors, ::testing::ValuesIn(kSearchingErrors));

// With start 3, "abcabc" is cut to "cabc" before replacing, and removing "b" leaves "cac". Matches
// are taken left to right without overlap: "aaa" with "aa" becomes "ba". An empty search text
// returns the source unchanged, and a count of 0 replaces nothing.
const OutputCase kReplacing[] = {
    {"Out.Echo Replace(\"aXbXc\", \"X\", \"-\"), Replace(\"aXbXc\", \"x\", \"-\"), "
     "Replace(\"aXbXc\", \"x\", \"-\", 1, -1, 1)",
     "a-b-c aXbXc a-b-c\n"},
    // The result starts at `start`; count limits the replacements.
    {"Out.Echo Replace(\"abcabc\", \"b\", \"\", 3), Replace(\"abcabc\", \"b\", \"B\", 1, 1), "
     "Replace(\"abcabc\", \"b\", \"B\", 2, 1), Replace(\"This is a day\", \"i\", \"##\", 6)",
     "cac aBcabc Bcabc ##s a day\n"},
    {"Out.Echo \"[\" & Replace(\"abc\", \"b\", \"x\", 4) & \"]\", Replace(\"abc\", \"\", \"x\"), "
     "Replace(\"abc\", \"b\", \"x\", 1, 0), \"[\" & Replace(\"\", \"a\", \"b\") & \"]\"",
     "[] abc abc []\n"},
    {"Out.Echo Replace(\"aaaa\", \"aa\", \"b\"), Replace(\"aaa\", \"aa\", \"b\"), "
     "Replace(\"a.b.c\", \".\", \"..\"), Replace(12321, 2, 9)",
     "bb ba a..b..c 19391\n"},
    {"s = String(100000, \"a\")\nOut.Echo Len(Replace(s, \"a\", \"bc\")), "
     "Len(Replace(s, \"aa\", \"\")), Len(Replace(s, \"a\", \"b\", 1, 10))",
     "200000 0 100000\n"},
};
// The 100000-character case checks that a longer or an empty replacement handles every match. A
// count of 10 leaves the length at 100000.
INSTANTIATE_TEST_SUITE_P(Replacing, StringFunctions, ::testing::ValuesIn(kReplacing));

// Each of the three text arguments raises 94 when Null. A start of 0 or a count below -1 raises 5.
const ErrorCase kReplacingErrors[] = {
    {"x = Replace(Null, \"a\", \"b\")", 94, 0},
    {"x = Replace(\"abc\", Null, \"b\")", 94, 0},
    {"x = Replace(\"abc\", \"a\", Null)", 94, 0},
    {"x = Replace(\"abc\", \"a\", \"b\", 0)", 5, 0},
    {"x = Replace(\"abc\", \"a\", \"b\", 1, -2)", 5, 0},
};
INSTANTIATE_TEST_SUITE_P(Replacing, StringErrors, ::testing::ValuesIn(kReplacingErrors));

// Split gives a zero-based Variant() of Strings, and adjacent or edge delimiters give empty
// elements. A count limit keeps the rest of the text, delimiters included, in the last element: a
// count of 2 on "a,b,c,d" leaves "b,c,d". An empty source gives an empty array with UBound -1, and
// an empty delimiter gives the whole text as one element.
const OutputCase kArrays[] = {
    {"a = Split(\"a,b,,c\", \",\")\n"
     "Out.Echo UBound(a), LBound(a), a(0), a(2) = \"\", a(3), TypeName(a), TypeName(a(0))",
     "3 0 a True c Variant() String\n"},
    {"a = Split(\"a b  c\")\nOut.Echo UBound(a), a(3)", "3 c\n"},
    {"a = Split(\"a,b,c,d\", \",\", 2)\nOut.Echo UBound(a), a(0), a(1)", "1 a b,c,d\n"},
    {"a = Split(\"a,b,c\", \",\", 1)\nOut.Echo UBound(a), a(0)", "0 a,b,c\n"},
    {"a = Split(\"a,b\", \",\", 10)\nOut.Echo UBound(a), a(1)", "1 b\n"},
    {"a = Split(\"\")\nb = Split(\"\", \",\", 3)\nOut.Echo UBound(a), LBound(a), UBound(b), "
     "IsArray(a)",
     "-1 0 -1 True\n"},
    {"a = Split(\"abc\", \"\")\nOut.Echo UBound(a), a(0)", "0 abc\n"},
    {"a = Split(\"aXbxc\", \"x\", -1, 1)\nb = Split(\"aXbxc\", \"x\")\n"
     "Out.Echo UBound(a), a(1), UBound(b), b(0)",
     "2 b 1 aXb\n"},
    {"a = Split(\",a,\", \",\")\nOut.Echo UBound(a), Len(a(0)), a(1), Len(a(2))", "2 0 a 0\n"},
    {"a = Split(\"a<>b<>c\", \"<>\")\nOut.Echo UBound(a), a(2)", "2 c\n"},
    {"Out.Echo Join(Array(\"a\", \"b\", \"c\")), Join(Array(\"a\", \"b\"), \", \"), "
     "Join(Array(1, True, 2.5), \"|\"), \"[\" & Join(Array()) & \"]\", Join(Array(\"x\"), \"-\")",
     "a b c a, b 1|True|2.5 [] x\n"},
    {"Dim d(2)\nd(0) = \"x\": d(2) = \"z\"\nOut.Echo Join(d, \"-\"), Join(Split(\"a b\"), \"\")",
     "x--z ab\n"},
    {"s = \"one;two;;three;\"\nOut.Echo Join(Split(s, \";\"), \";\") = s, "
     "Join(Split(s, \";\", 2), \";\") = s, Join(Split(s, \"T\", -1, 1), \"T\")",
     "True True one;Two;;Three;\n"},
    {"a = Filter(Array(\"Sunday\", \"Monday\", \"Saturday\"), \"S\")\n"
     "Out.Echo UBound(a), a(0), a(1), LBound(a)",
     "1 Sunday Saturday 0\n"},
    {"a = Filter(Array(\"Sunday\", \"Monday\", \"Saturday\"), \"S\", False)\n"
     "Out.Echo UBound(a), a(0)",
     "0 Monday\n"},
    {"a = Filter(Array(\"Sunday\", \"Monday\", \"Tuesday\"), \"s\", True, 1)\n"
     "b = Filter(Array(\"Sunday\", \"Monday\", \"Tuesday\"), \"s\", False, 1)\n"
     "Out.Echo UBound(a), a(0), a(1), UBound(b), b(0)",
     "1 Sunday Tuesday 0 Monday\n"},
    {"a = Filter(Array(\"a\", \"b\"), \"z\")\nOut.Echo UBound(a), TypeName(a)", "-1 Variant()\n"},
    {"a = Filter(Array(10, 20, 31), 1)\nOut.Echo UBound(a), a(0), a(1), TypeName(a(0))",
     "1 10 31 String\n"},
};
// Filter converts numeric elements to text before matching, so 10 and 31 contain "1" and come back
// as Strings. No match gives an empty Variant() with UBound -1.
INSTANTIATE_TEST_SUITE_P(Arrays, StringFunctions, ::testing::ValuesIn(kArrays));

// Join and Filter need an array, so a string or number is 13. A Null delimiter, a Null filter text
// or a Null Split source is 94. A Split count below -1 is 5.
const ErrorCase kArrayErrors[] = {
    {"x = Join(\"abc\")", 13, 0},
    {"x = Join(1, \",\")", 13, 0},
    {"x = Join(Array(\"a\"), Null)", 94, 0},
    {"x = Split(Null)", 94, 0},
    {"x = Split(\"a\", \",\", -2)", 5, 0},
    {"x = Filter(\"abc\", \"a\")", 13, 0},
    {"x = Filter(Array(\"a\"), Null)", 94, 0},
};
INSTANTIATE_TEST_SUITE_P(Arrays, StringErrors, ::testing::ValuesIn(kArrayErrors));

// Characters below 256 outside the kept set become %XX, and characters above 255 become %uXXXX, so
// "ü" is %FC and "€" is %u20AC. The round-trip case checks that Unescape restores what Escape
// produced.
const OutputCase kEscaping[] = {
    {"Out.Echo Escape(\"a b&c=ü€\")", "a%20b%26c%3D%FC%u20AC\n"},
    {"s = \"a b&c=ü€\"\nOut.Echo Unescape(Escape(s)) = s", "True\n"},
    {"Out.Echo Escape(\"AZaz09@*_+-./\"), Escape(\"~!#\"), Escape(Chr(0) & ChrW(&HFFFF))",
     "AZaz09@*_+-./ %7E%21%23 %00%uFFFF\n"},
    // Well-formed sequences in either case are decoded, anything else kept.
    {"Out.Echo Unescape(\"%41%u0042%zz%u12%\"), Unescape(\"%4\"), Unescape(\"100%\"), "
     "Unescape(\"%e9%U0041+\")",
     "AB%zz%u12% %4 100% é%U0041+\n"},
    {"Out.Echo Escape(12.5), IsNull(Escape(Null)), IsNull(Unescape(Null))", "12.5 True True\n"},
};
INSTANTIATE_TEST_SUITE_P(Escaping, StringFunctions, ::testing::ValuesIn(kEscaping));

// Strings are counted in UTF-16 bytes, so LenB("ab") is 4. A single ChrB byte is half a character,
// and Len of it is 0.
const OutputCase kBytes[] = {
    {"Out.Echo LenB(\"ab\"), LenB(ChrB(65)), LenB(\"\"), AscB(ChrB(200)), IsNull(LenB(Null))",
     "4 1 0 200 True\n"},
    {"Out.Echo TypeName(AscB(\"a\")), TypeName(LenB(\"a\")), TypeName(ChrB(65)), "
     "Len(ChrB(65)), Len(MidB(\"abc\", 1, 3))",
     "Integer Long String 0 1\n"},
    // UTF-16 bytes: "abc" is 61 00 62 00 63 00.
    {"s = \"abc\"\nOut.Echo LenB(MidB(s, 2, 3)), AscB(MidB(s, 3)), LenB(MidB(s, 3)), "
     "AscB(MidB(s, 2)), LenB(MidB(s, 7)), LenB(MidB(s, 6))",
     "3 98 4 0 0 1\n"},
    {"Out.Echo LenB(LeftB(\"abc\", 3)), AscB(RightB(\"abc\", 1)), AscB(RightB(\"abc\", 2)), "
     "LenB(LeftB(\"ab\", 10)), LenB(RightB(\"ab\", 10))",
     "3 0 99 4 4\n"},
    // An odd-length string stays odd through the byte functions.
    {"t = MidB(\"abc\", 2, 3)\n"
     "Out.Echo LenB(t), AscB(t), AscB(MidB(t, 2)), LenB(MidB(t, 3)), LenB(RightB(t, 2)), "
     "AscB(RightB(t, 2))",
     "3 0 98 1 2 98\n"},
    // Joining byte strings keeps every byte: & and the in-place append alike.
    {"x = ChrB(97) & ChrB(98)\ny = ChrB(97)\ny = y & ChrB(98) & ChrB(99)\nz = \"\"\n"
     "For i = 65 To 67 : z = z & ChrB(i) : Next\n"
     "Out.Echo LenB(x), AscB(MidB(x, 2)), LenB(y), AscB(MidB(y, 3)), LenB(z), AscB(RightB(z, 1)), "
     "LenB(ChrB(97) & \"\"), LenB(\"ab\" & \"c\")",
     "2 98 3 99 3 67 1 6\n"},
    {"Out.Echo InStrB(\"abc\", \"b\"), InStrB(\"abc\", ChrB(99)), InStrB(4, \"abc\", \"b\"), "
     "InStrB(\"abc\", \"z\"), InStrB(\"abc\", \"\"), InStrB(1, \"aBc\", \"b\", 1)",
     "3 5 0 0 1 3\n"},
    {"Out.Echo IsNull(InStrB(Null, \"a\")), IsNull(LeftB(Null, 1)), IsNull(MidB(Null, 1)), "
     "IsNull(RightB(Null, 1))",
     "True True True True\n"},
};
// InStrB returns a byte position: "b" as 62 00 starts at byte 3, and ChrB(99) starts at byte 5. A
// start of 4 lies past that "b", so the result is 0.
INSTANTIATE_TEST_SUITE_P(Bytes, StringFunctions, ::testing::ValuesIn(kBytes));

// The byte functions follow the character functions' rules: an empty AscB source, a ChrB code
// below 0, a zero start or a negative length is each error 5.
const ErrorCase kByteErrors[] = {
    {"x = AscB(\"\")", 5, 0},          {"x = ChrB(-1)", 5, 0},
    {"x = MidB(\"abc\", 0)", 5, 0},    {"x = LeftB(\"abc\", -1)", 5, 0},
    {"x = RightB(\"abc\", -1)", 5, 0}, {"x = InStrB(0, \"abc\", \"a\")", 5, 0},
};
INSTANTIATE_TEST_SUITE_P(Bytes, StringErrors, ::testing::ValuesIn(kByteErrors));

}  // namespace
}  // namespace tarnix::test
