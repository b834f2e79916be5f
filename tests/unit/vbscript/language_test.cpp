// Conformance of the language: each table holds scripts and the output the
// documented semantics give them.
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class Output : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Output, MatchesDocumentedBehaviour) {
    ExpectOutput(GetParam());
}

const OutputCase kLexing[] = {
    {"OUT.ECHO 1 : out.echo 2", "1\n2\n"},
    {"Dim [my var]\n[my var] = 5\nOut.Echo [my var]", "5\n"},
    {"Out.Echo 1 + _\n   2", "3\n"},
    {"Out.Echo \"a\"\"b\" ' comment\nRem another comment\nOut.Echo 3 Rem not code?", "a\"b\n3\n"},
    {"Out.Echo &H10, &HFF, &H8000, &HFFFF, &H10000, &O17", "16 255 -32768 -1 65536 15\n"},
    {"Out.Echo TypeName(&H8000), TypeName(&HFFFF&), TypeName(32767), TypeName(32768)",
     "Integer Long Integer Long\n"},
    {"Out.Echo TypeName(2147483647), TypeName(2147483648), TypeName(1.5), TypeName(1E3)",
     "Long Double Double Double\n"},
    {"Out.Echo .5 + 1, 1.5E2, 2e-1", "1.5 150 0.2\n"},
    {"Out.Echo TypeName(#1/2/2003#), #1/2/2003#", "Date 1/2/2003\n"},
    {"Out.Echo TypeName(\"x\"), TypeName(True), TypeName(Empty), TypeName(Null)",
     "String Boolean Empty Null\n"},
    {"x = 1: y = 2: Out.Echo x + y", "3\n"},
};
INSTANTIATE_TEST_SUITE_P(Lexing, Output, ::testing::ValuesIn(kLexing));

const OutputCase kExpressions[] = {
    {"Out.Echo 2 + 3 * 4, (2 + 3) * 4, 2 ^ 3 ^ 2, -2 ^ 2", "14 20 64 4\n"},
    {"Out.Echo 7 \\ 2, 7 Mod 3, -7 \\ 2, -7 Mod 3, 7 / 2", "3 1 -3 -1 3.5\n"},
    {"Out.Echo 10 - 2 - 3, 2 * 3 Mod 4, 1 + 2 & 3 + 4", "5 2 37\n"},
    {"Out.Echo 5 \\ 2 * 3, 2 ^ -1", "0 0.5\n"},
    {"Out.Echo TypeName(1 + 1), TypeName(32767 + 1), TypeName(2147483647 + 1)",
     "Integer Long Double\n"},
    {"Out.Echo TypeName(4 / 2), 4 / 2, TypeName(7 \\ 2)", "Double 2 Integer\n"},
    {"Out.Echo \"1\" + 2, \"a\" + \"b\", \"1\" & 2, 3 & \"\"", "3 ab 12 3\n"},
    {"Out.Echo True + True, Not 0, Not True, True = -1", "-2 -1 False True\n"},
    {"Out.Echo 5 And 3, 5 Or 3, 5 Xor 3, TypeName(5 And 3)", "1 7 6 Integer\n"},
    {"Out.Echo True And False, True Or False, False Eqv False, True Imp False",
     "False True True False\n"},
    {"Out.Echo 1 < 2, 2 <= 2, 3 > 4, \"a\" < \"b\", \"B\" < \"a\", 1 <> 1",
     "True True False True True False\n"},
    {"Out.Echo IsNull(Null + 1), IsNull(Null = 1), IsNull(Null & \"\"), \"x\" & Null",
     "True True False x\n"},
    {"Out.Echo Empty + 1, Empty & \"s\", IsEmpty(Empty), Empty = 0, Empty = \"\"",
     "1 s True True True\n"},
    {"Out.Echo Not 5 = 4, Not (5 = 4)", "True True\n"},
    {"Out.Echo 1 = 1 And 2 = 2, 1 + 1 = 2", "True True\n"},
    {"Out.Echo -(-3), - -3, 3 - -3", "3 3 6\n"},
    {"Dim a: a = #1/2/2003#: Out.Echo a + 1, TypeName(a + 1), a - #1/1/2003#", "1/3/2003 Date 1\n"},
    {"s = \"\"\nFor i = 1 To 5: s = s & i: Next\nOut.Echo s, Len2(s)\n"
     "Function Len2(t): Len2 = UBound(Array(t, t)): End Function",
     "12345 1\n"},
    {"s = \"a\": s = s & Null: t = Empty: t = t & \"b\": u = 1: u = u & 2\n"
     "Out.Echo s, t, u, TypeName(u)",
     "a b 12 String\n"},
    {"Sub Grow(x)\n x = x & \"!\"\nEnd Sub\nv = \"hey\"\nGrow v\nGrow v\nOut.Echo v", "hey!!\n"},
};
INSTANTIATE_TEST_SUITE_P(Expressions, Output, ::testing::ValuesIn(kExpressions));

const OutputCase kControlFlow[] = {
    {"If 1 < 2 Then Out.Echo \"yes\" Else Out.Echo \"no\"", "yes\n"},
    {"If 1 > 2 Then Out.Echo \"yes\" Else Out.Echo \"no\": Out.Echo \"more\"", "no\nmore\n"},
    {"x = 5\nIf x = 1 Then\n Out.Echo 1\nElseIf x = 5 Then\n Out.Echo 5\nElse\n Out.Echo 0\n"
     "End If",
     "5\n"},
    {"If Null Then Out.Echo 1 Else Out.Echo 2", "2\n"},
    {"For i = 1 To 3: Out.Write i: Next", "123"},
    {"For i = 3 To 1 Step -1: Out.Write i: Next: Out.Echo \"\", i", "321 0\n"},
    {"For i = 0 To 1 Step 0.25: Out.Write i & \" \": Next", "0 0.25 0.5 0.75 1 "},
    {"For i = 5 To 1: Out.Write i: Next: Out.Echo i", "5\n"},
    {"For i = 1 To 10\n If i = 3 Then Exit For\nNext\nOut.Echo i", "3\n"},
    {"n = 3: For i = 1 To n: n = 10: Out.Write i: Next", "123"},
    {"i = 0\nDo While i < 3\n i = i + 1\nLoop\nOut.Echo i", "3\n"},
    {"i = 0\nDo Until i >= 3\n i = i + 1\nLoop\nOut.Echo i", "3\n"},
    {"i = 10\nDo\n i = i + 1\nLoop While i < 3\nOut.Echo i", "11\n"},
    {"i = 0\nDo\n i = i + 1\nLoop Until i = 4\nOut.Echo i", "4\n"},
    {"i = 0\nDo\n i = i + 1\n If i = 7 Then Exit Do\nLoop\nOut.Echo i", "7\n"},
    {"i = 0\nWhile i < 5\n i = i + 2\nWend\nOut.Echo i", "6\n"},
    {"x = 3\nSelect Case x\nCase 1, 2\n Out.Echo \"low\"\nCase 3, 4\n Out.Echo \"mid\"\n"
     "Case Else\n Out.Echo \"high\"\nEnd Select",
     "mid\n"},
    {"Select Case \"b\"\nCase \"a\": Out.Echo 1\nCase Else: Out.Echo 2\nEnd Select", "2\n"},
    {"Select Case 9\nCase 1\n Out.Echo 1\nEnd Select\nOut.Echo \"after\"", "after\n"},
    {"For Each v In Array(1, \"two\", 3)\n Out.Write v & \";\"\nNext", "1;two;3;"},
    {"For i = 1 To 2\n For j = 1 To 2\n  Out.Write i & j & \" \"\n Next\nNext", "11 12 21 22 "},
    {"For Each v In Array()\n Out.Echo \"never\"\nNext\nOut.Echo \"done\"", "done\n"},
};
INSTANTIATE_TEST_SUITE_P(ControlFlow, Output, ::testing::ValuesIn(kControlFlow));

const OutputCase kProcedures[] = {
    {"Function Add(a, b)\n Add = a + b\nEnd Function\nOut.Echo Add(2, 3)", "5\n"},
    {"Out.Echo Twice(4)\nFunction Twice(x): Twice = x * 2: End Function", "8\n"},
    {"Sub Inc(n)\n n = n + 1\nEnd Sub\nx = 1\nInc x\nOut.Echo x", "2\n"},
    {"Sub Inc(ByVal n)\n n = n + 1\nEnd Sub\nx = 1\nInc x\nOut.Echo x", "1\n"},
    {"Sub Inc(n)\n n = n + 1\nEnd Sub\nx = 1\nInc (x)\nOut.Echo x", "1\n"},
    {"Sub Inc(n)\n n = n + 1\nEnd Sub\nx = 1\nCall Inc(x)\nOut.Echo x", "2\n"},
    {"Sub Inc(n)\n n = n + 1\nEnd Sub\nx = 1\nInc x + 0\nOut.Echo x", "1\n"},
    {"Function Inc(n)\n n = n + 1\n Inc = n\nEnd Function\nx = 1\ny = Inc(x)\nOut.Echo x, y",
     "2 2\n"},
    {"Sub Swap(a, b)\n t = a: a = b: b = t\nEnd Sub\nx = 1: y = 2\nSwap x, y\nOut.Echo x, y",
     "2 1\n"},
    {"Sub SetIt(v)\n v = 9\nEnd Sub\nDim a(2)\nSetIt a(1)\nOut.Echo a(1)", "9\n"},
    {"Sub Two(a, b)\n a = a + 1: b = b + 1\nEnd Sub\nx = 1: y = 1\nTwo (x), y\nOut.Echo x, y",
     "1 2\n"},
    {"Function F(n)\n If n <= 1 Then\n  F = 1\n Else\n  F = n * F(n - 1)\n End If\n"
     "End Function\nOut.Echo F(10)",
     "3628800\n"},
    {"Sub S()\n Out.Echo 1\n Exit Sub\n Out.Echo 2\nEnd Sub\nS", "1\n"},
    {"Function F()\n F = 1\n Exit Function\n F = 2\nEnd Function\nOut.Echo F()", "1\n"},
    {"Function F\n F = \"noargs\"\nEnd Function\nOut.Echo F", "noargs\n"},
    {"Sub S(a, b)\n Out.Echo a, b\nEnd Sub\nS 1, \"x\"\nCall S(2, \"y\")", "1 x\n2 y\n"},
    {"x = 10\nSub S\n x = 20\nEnd Sub\nS\nOut.Echo x", "20\n"},
    {"Sub S\n Dim x\n x = 20\nEnd Sub\nx = 10\nS\nOut.Echo x", "10\n"},
    {"Sub S\n y = 5\nEnd Sub\nS\nOut.Echo IsEmpty(y)", "True\n"},
    {"Function F(a)\n F = a\nEnd Function\nOut.Echo F(F(F(3)))", "3\n"},
    {"Public Function P: P = 1: End Function\nPrivate Sub Q: Out.Echo P: End Sub\nQ", "1\n"},
};
const OutputCase kShadowing[] = {
    {"Function TypeName(x): TypeName = \"mine\": End Function\nOut.Echo TypeName(1)", "mine\n"},
    {"Dim IsEmpty\nIsEmpty = 3\nOut.Echo IsEmpty", "3\n"},
    {"Sub S\n Dim CStr\n CStr = \"local\"\n Out.Echo CStr\nEnd Sub\nS\nOut.Echo CStr(5)",
     "local\n5\n"},
};
INSTANTIATE_TEST_SUITE_P(Shadowing, Output, ::testing::ValuesIn(kShadowing));
INSTANTIATE_TEST_SUITE_P(Procedures, Output, ::testing::ValuesIn(kProcedures));

const OutputCase kDeclarations[] = {
    {"Const A = 5, B = \"x\"\nOut.Echo A, B", "5 x\n"},
    {"Const N = -3\nOut.Echo N, TypeName(N)", "-3 Integer\n"},
    {"Option Explicit\nDim x\nx = 3\nOut.Echo x", "3\n"},
    {"Dim a(2)\na(0) = 1: a(2) = 3\nOut.Echo UBound(a), a(0), a(2), IsEmpty(a(1))", "2 1 3 True\n"},
    {"Dim m(1, 2)\nm(1, 2) = 7\nOut.Echo UBound(m, 1), UBound(m, 2), m(1, 2)", "1 2 7\n"},
    {"ReDim a(3)\na(3) = \"x\"\nReDim Preserve a(5)\nOut.Echo UBound(a), a(3)", "5 x\n"},
    {"ReDim a(3)\na(3) = \"x\"\nReDim a(5)\nOut.Echo IsEmpty(a(3))", "True\n"},
    {"Dim a\na = Array(1, 2)\nb = a\nb(0) = 9\nOut.Echo a(0), b(0)", "1 9\n"},
    {"Dim a(1)\na(0) = 5\nErase a\nOut.Echo IsEmpty(a(0)), UBound(a)", "True 1\n"},
    {"Sub S\n Const C = 4\n Out.Echo C\nEnd Sub\nS", "4\n"},
    {"Randomize\nRandomize 5\nOut.Echo \"ok\"", "ok\n"},
    {"ReDim m(1, 1)\nm(1, 0) = 3\nReDim Preserve m(1, 4)\nOut.Echo m(1, 0), UBound(m, 2)", "3 4\n"},
    {"x = Array(Array(1, 2), Array(3, 4))\nOut.Echo x(1)(0)", "3\n"},
    {"Out.Echo LBound(Array(1)), UBound(Array()), IsArray(Array())", "0 -1 True\n"},
    {"For i = 1 To 2\n Dim a(1)\n a(0) = a(0) & i\nNext\nOut.Echo a(0)", "12\n"},
    // Without bounds (declared so, or erased) UBound fails: see the conformance tests.
    {"Dim d()\nOut.Echo IsArray(d)\nReDim d(2)\nd(2) = 1\nErase d\nOut.Echo IsArray(d)",
     "True\nTrue\n"},
};
INSTANTIATE_TEST_SUITE_P(Declarations, Output, ::testing::ValuesIn(kDeclarations));

const OutputCase kValues[] = {
    {"x = 2147483647\nx = x + 1\nOut.Echo x, TypeName(x)", "2147483648 Double\n"},
    {"x = 32767\nx = x + 1\nOut.Echo x, TypeName(x)", "32768 Long\n"},
    {"Sub S(a, b, c)\n Out.Echo IsEmpty(b), VarType(b)\nEnd Sub\nS 1, , 3", "False 10\n"},
    {"Function F(x)\n Select Case x\n Case Null: F = \"null\"\n Case \"a\", \"b\": F = \"ab\"\n"
     " Case Else: F = \"other\"\n End Select\nEnd Function\nOut.Echo F(\"b\"), F(Null), F(1)",
     "ab other other\n"},
    {"Dim a(1, 1)\nFor i = 0 To 1: For j = 0 To 1: a(i, j) = i * 2 + j: Next: Next\n"
     "For Each v In a: Out.Write v: Next",
     "0213"},
    {"x = Array(3, 1, 2)\nSub Bump(arr)\n arr(0) = arr(0) + 10\nEnd Sub\nBump x\nOut.Echo x(0)",
     "13\n"},
    {"x = Array(3)\nSub Bump(ByVal arr)\n arr(0) = 99\nEnd Sub\nBump x\nOut.Echo x(0)", "3\n"},
    {"Function Pair: Pair = Array(\"l\", \"r\"): End Function\nOut.Echo Pair()(1), UBound(Pair)",
     "r 1\n"},
    {"If True Then If False Then Out.Echo 1 Else Out.Echo 2", "2\n"},
    {"a = 1: b = 2\nIf a = 1 And b = 2 Then Out.Echo \"both\"", "both\n"},
    {"Out.Echo CStr(1.5), CLng(\"12\"), CBool(\"true\"), CDbl(\"2.5\") * 2", "1.5 12 True 5\n"},
    {"Out.Echo TypeName(Nothing), IsObject(Nothing), VarType(\"s\"), VarType(Array())",
     "Nothing True 8 8204\n"},
    {"Out.Echo Len(\"abc\"), Len(\"\"), Len(1234), Len(-1.5), Len(True), IsNull(Len(Null))",
     "3 0 4 4 4 True\n"},
};
const OutputCase kNullAndDates[] = {
    {"Out.Echo IsNull(Null * 2), IsNull(-Null), IsNull(Not Null), IsNull(Null And 0)",
     "True True True False\n"},
    {"Out.Echo Null Or True, IsNull(Null Or False)", "True True\n"},
    {"d = #1/1/2000#\nOut.Echo d - 1, TypeName(d - 1), d - #12/25/1999#, TypeName(d - d)",
     "12/31/1999 Date 7 Double\n"},
    {"Out.Echo #1/1/2000 6:00:00 AM# + 0.5", "1/1/2000 6:00:00 PM\n"},
};
INSTANTIATE_TEST_SUITE_P(NullAndDates, Output, ::testing::ValuesIn(kNullAndDates));
INSTANTIATE_TEST_SUITE_P(Values, Output, ::testing::ValuesIn(kValues));

}  // namespace
}  // namespace tarnix::test
