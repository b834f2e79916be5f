// Conformance of the language against its documented rules, area by area:
// each table pairs scripts with the output (or the error) the documented
// semantics give them.
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class Conformance : public ::testing::TestWithParam<OutputCase> {};
TEST_P(Conformance, MatchesDocumentedBehaviour) {
    ExpectOutput(GetParam());
}

// Runtime and compile errors alike: the first report carries number and line.
class ConformanceErrors : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(ConformanceErrors, ReportNumberAndLine) {
    ExpectError(GetParam());
}

const OutputCase kSelectCase[] = {
    {"Select Case 5\nCase 1, 3, 5\n Out.Echo \"odd\"\nCase 2, 4\n Out.Echo \"even\"\n"
     "End Select",
     "odd\n"},
    {"Select Case 1\nCase Else\n Out.Echo \"else\"\nEnd Select", "else\n"},
    // Only the first matching clause runs.
    {"Select Case 2\nCase 2: Out.Echo \"a\"\nCase 1, 2: Out.Echo \"b\"\nEnd Select", "a\n"},
    // String comparison is binary: case matters.
    {"Select Case \"A\"\nCase \"a\": Out.Echo 1\nCase \"A\": Out.Echo 2\nEnd Select", "2\n"},
    // A string value never equals a numeric value.
    {"s = \"10\": n = 10\nSelect Case s\nCase n: Out.Echo \"num\"\nCase Else: Out.Echo \"other\"\n"
     "End Select",
     "other\n"},
    {"x = 6\nSelect Case True\nCase x < 5: Out.Echo \"low\"\nCase x < 10: Out.Echo \"mid\"\n"
     "Case Else: Out.Echo \"high\"\nEnd Select",
     "mid\n"},
    // The test expression is evaluated once, not once per Case.
    {"Dim calls\nFunction F: calls = calls + 1: F = 3: End Function\n"
     "Select Case F()\nCase 1\nCase 2\nCase 3: Out.Echo \"three\"\nEnd Select\nOut.Echo calls",
     "three\n1\n"},
    {"a = 1: b = 2\nSelect Case a\nCase 1\n Select Case b\n Case 1: Out.Echo \"11\"\n"
     " Case 2: Out.Echo \"12\"\n End Select\n Out.Echo \"outer\"\nCase Else\n Out.Echo \"no\"\n"
     "End Select",
     "12\nouter\n"},
    {"x = 4\nSelect Case x\nCase x - 1, x: Out.Echo \"expr\"\nEnd Select", "expr\n"},
};
INSTANTIATE_TEST_SUITE_P(SelectCase, Conformance, ::testing::ValuesIn(kSelectCase));

const OutputCase kLoops[] = {
    {"For i = 1 To 2 Step 0.5: Out.Write i & \" \": Next: Out.Echo i", "1 1.5 2 2.5\n"},
    {"For i = 10 To 1 Step -3: Out.Write i & \" \": Next: Out.Echo i", "10 7 4 1 -2\n"},
    {"For i = 1 To 3: Next: Out.Echo i", "4\n"},
    {"For i = 2 To 1 Step -0.5: Out.Write i & \" \": Next: Out.Echo i", "2 1.5 1 0.5\n"},
    // Exit For leaves only the innermost loop.
    {"For i = 1 To 3\n For j = 1 To 3\n  If j = 2 Then Exit For\n  Out.Write i & j & \" \"\n"
     " Next\nNext\nOut.Echo i, j",
     "11 21 31 4 2\n"},
    // Changing the counter inside the loop changes the iteration.
    {"For i = 1 To 10: i = i + 2: Out.Write i & \" \": Next: Out.Echo i", "3 6 9 12 13\n"},
    // The step is evaluated once, at loop entry.
    {"s = 1\nFor i = 1 To 4 Step s\n s = 5\n Out.Write i\nNext", "1234"},
    {"Do While False: Out.Echo \"never\": Loop: Out.Echo \"x\"", "x\n"},
    {"Do Until True: Out.Echo \"never\": Loop: Out.Echo \"y\"", "y\n"},
    {"i = 0\nDo\n i = i + 1\nLoop Until True\nOut.Echo i", "1\n"},
    {"i = 0\nDo\n i = i + 1\nLoop While False\nOut.Echo i", "1\n"},
    {"i = 0\nDo\n i = i + 1\n Do\n  Exit Do\n Loop\n If i = 3 Then Exit Do\nLoop\nOut.Echo i",
     "3\n"},
    {"For i = 1 To 3\n Do\n  Exit For\n Loop\nNext\nOut.Echo i", "1\n"},
    {"i = 0\nDo While i < 10\n i = i + 1\n If i Mod 2 = 0 Then Exit Do\nLoop\nOut.Echo i", "2\n"},
    {"n = 0\nWhile n < 3\n m = 0\n While m < 2\n  m = m + 1\n Wend\n n = n + m\nWend\nOut.Echo n",
     "4\n"},
    {"Dim a(2)\nFor Each v In a\n v = 5\nNext\nOut.Echo IsEmpty(a(0))", "True\n"},
    // Run to its end, For Each leaves its variable Empty; Exit For keeps the element.
    {"For Each v In Array(1, 2)\nNext\nOut.Echo TypeName(v)\n"
     "For Each v In Array(1, 2)\n If v = 2 Then Exit For\nNext\nOut.Echo v",
     "Empty\n2\n"},
    // Leaving a procedure from inside nested blocks leaves the caller's loop intact.
    {"Class C\nEnd Class\nSet o = New C\nFunction Find(arr)\n With o\n  For Each v In arr\n"
     "   For i = 1 To 3\n    Select Case v\n    Case 2: Find = v * 10 + i: Exit Function\n"
     "    End Select\n   Next\n  Next\n End With\nEnd Function\n"
     "For k = 1 To 3\n Out.Write Find(Array(1, 2, 3)) & \" \"\nNext\nOut.Echo k",
     "21 21 21 4\n"},
    {"Do\n For i = 1 To 3\n  If i = 2 Then Exit Do\n Next\nLoop\nOut.Echo i", "2\n"},
    {"For Each a In Array(1, 2)\n For Each b In Array(3, 4)\n  Exit For\n Next\n"
     " Out.Write a & b & \" \"\nNext",
     "13 23 "},
};
INSTANTIATE_TEST_SUITE_P(Loops, Conformance, ::testing::ValuesIn(kLoops));

const OutputCase kWith[] = {
    {"Class C\n Public N\n Sub Add(k): N = N + k: End Sub\n Function Twice: Twice = N * 2: "
     "End Function\nEnd Class\nSet o = New C\nWith o\n .N = 1\n .Add 4\n Out.Echo .Twice, .N\n"
     "End With",
     "10 5\n"},
    // The With object is evaluated once.
    {"Class C\n Public N\nEnd Class\nDim calls\nSet o = New C\nFunction Pick: calls = calls + 1: "
     "Set Pick = o: End Function\nWith Pick()\n .N = 1\n .N = .N + 1\nEnd With\n"
     "Out.Echo calls, o.N",
     "1 2\n"},
    {"Class C\n Public N, Kid\nEnd Class\nSet a = New C: Set a.Kid = New C\nWith a\n .N = 1\n"
     " With .Kid\n  .N = 2\n End With\n .N = .N + 10\nEnd With\nOut.Echo a.N, a.Kid.N",
     "11 2\n"},
    {"Class C\n Public N\nEnd Class\nSet a = New C: Set b = New C\nWith a\n .N = \"a\"\n"
     " Set a = b\n .N = .N & \"!\"\nEnd With\nOut.Echo b.N, IsEmpty(b.N)",
     " True\n"},
};
INSTANTIATE_TEST_SUITE_P(With, Conformance, ::testing::ValuesIn(kWith));

const OutputCase kArrays[] = {
    // ReDim of a fixed array is error 10, whatever its new bounds.
    {"Sub S\nOn Error Resume Next\nDim f(4)\nReDim f(\"abc\")\nOut.Echo Err.Number, UBound(f)\nEnd "
     "Sub\nS",
     "10 4\n"},
    {"ReDim a(3): a(1) = 5: a(3) = 1\nReDim Preserve a(1)\nOut.Echo UBound(a), a(1)", "1 5\n"},
    {"n = 3\nReDim a(n)\nOut.Echo UBound(a), LBound(a)", "3 0\n"},
    {"Dim m(2, 3, 4)\nOut.Echo UBound(m, 3), LBound(m, 2), UBound(m)", "4 0 2\n"},
    {"Dim m(1, 1)\nm(0, 1) = \"x\"\nErase m\nOut.Echo IsEmpty(m(0, 1)), UBound(m, 2)", "True 1\n"},
    {"Dim a()\nOut.Echo IsArray(a)\nReDim a(1)\nOut.Echo UBound(a)", "True\n1\n"},
    {"Dim a()\nReDim Preserve a(2)\na(2) = 7\nOut.Echo UBound(a), a(2)", "2 7\n"},
    {"Dim a()\nSub Grow(arr)\n ReDim arr(2)\n arr(2) = \"z\"\nEnd Sub\nGrow a\n"
     "Out.Echo UBound(a), a(2)",
     "2 z\n"},
    {"ReDim a(1)\nErase a\nOut.Echo IsArray(a)\nReDim a(0)\nOut.Echo UBound(a)", "True\n0\n"},
    {"ReDim m(2, 1)\nm(2, 1) = 3\nReDim Preserve m(2, 3)\nm(2, 3) = 4\nOut.Echo m(2, 1), m(2, 3)",
     "3 4\n"},
    {"Dim g(1, 2)\nFor i = 0 To 1: For j = 0 To 2: g(i, j) = i & j: Next: Next\n"
     "Out.Echo g(1, 2), g(0, 1)",
     "12 01\n"},
    {"Sub SetIt(v): v = 9: End Sub\nDim m(1, 1)\nSetIt m(1, 0)\nOut.Echo m(1, 0)", "9\n"},
    {"Class C\n Private a()\n Function Go\n  Go = IsArray(a)\n  ReDim a(2)\n  a(2) = 5\n"
     "  Go = Go & UBound(a) & a(2)\n End Function\nEnd Class\nSet o = New C\nOut.Echo o.Go",
     "True25\n"},
};
INSTANTIATE_TEST_SUITE_P(Arrays, Conformance, ::testing::ValuesIn(kArrays));

const OutputCase kDeclarations[] = {
    {"Public x\nPrivate y\nx = 1: y = 2\nOut.Echo x + y", "3\n"},
    {"Private Function F: F = 2: End Function\nPublic Sub S: Out.Echo F(): End Sub\nS", "2\n"},
    {"Const A = 1, B = \"two\", C = #1/2/2003#, D = True, E = 1.5\n"
     "Out.Echo A, B, C, D, E, TypeName(C)",
     "1 two 1/2/2003 True 1.5 Date\n"},
    {"Const A = 5\nSub S\n Const A = 6\n Out.Echo A\nEnd Sub\nS\nOut.Echo A", "6\n5\n"},
    {"Option Explicit\nConst K = 3\nDim i\nFor i = 1 To K: Next\nOut.Echo i", "4\n"},
    // Dim in a class declares a public member; procedures default to Public.
    {"Class C\n Dim v\n Function Get1: Get1 = v: End Function\nEnd Class\nSet o = New C\n"
     "o.v = 3\nOut.Echo o.v, o.Get1()",
     "3 3\n"},
    {"Class C\n Private Function Hidden: Hidden = \"h\": End Function\n"
     " Public Function Shown: Shown = Hidden() & \"s\": End Function\nEnd Class\n"
     "Set o = New C\nOut.Echo o.Shown",
     "hs\n"},
};
INSTANTIATE_TEST_SUITE_P(Declarations, Conformance, ::testing::ValuesIn(kDeclarations));

const OutputCase kClasses[] = {
    {"Class Grid\n Private cells(2, 2)\n Property Get Cell(r, c): Cell = cells(r, c): "
     "End Property\n Property Let Cell(r, c, v): cells(r, c) = v: End Property\nEnd Class\n"
     "Set g = New Grid\ng.Cell(1, 2) = \"x\"\nOut.Echo g.Cell(1, 2), IsEmpty(g.Cell(2, 1))",
     "x True\n"},
    {"Class Box\n Private items(1)\n Property Set Item(i, o): Set items(i) = o: End Property\n"
     " Property Get Item(i): Set Item = items(i): End Property\nEnd Class\n"
     "Set b = New Box\nSet b.Item(1) = New Box\nOut.Echo TypeName(b.Item(1))",
     "Box\n"},
    {"Class C\n Public Default Function Item(i)\n  Item = \"#\" & i\n End Function\nEnd Class\n"
     "Set o = New C\nx = o(1) & o(2)\nOut.Echo x",
     "#1#2\n"},
    {"Class C\n Public Default Property Get Value: Value = 41: End Property\nEnd Class\n"
     "Set o = New C\nOut.Echo o + 1, o = 41",
     "42 True\n"},
    // When the last reference goes, the object's own Class_Terminate runs
    // before the objects it holds are released.
    {"Class Inner\n Sub Class_Terminate: Out.Echo \"inner\": End Sub\nEnd Class\n"
     "Class Outer\n Public Kid\n Sub Class_Initialize: Set Kid = New Inner: End Sub\n"
     " Sub Class_Terminate: Out.Echo \"outer\": End Sub\nEnd Class\n"
     "Set o = New Outer\nSet o = Nothing\nOut.Echo \"done\"",
     "outer\ninner\ndone\n"},
    {"Class C\n Sub Class_Terminate: Out.Echo \"term\": End Sub\nEnd Class\nDim arr(0)\n"
     "Set arr(0) = New C\nSet arr(0) = Nothing\nOut.Echo \"after\"",
     "term\nafter\n"},
    {"Class C\n Sub Class_Terminate: Out.Echo \"term\": End Sub\nEnd Class\n"
     "Sub Take(o): Out.Echo \"took\": End Sub\nTake New C\nOut.Echo \"after\"",
     "took\nterm\nafter\n"},
    {"Class C\nEnd Class\nDim o\nOut.Echo IsObject(o)\nSet o = Nothing\n"
     "Out.Echo IsObject(o), o Is Nothing, Nothing Is o",
     "False\nTrue True True\n"},
    {"Class C\nEnd Class\nSet a = New C: Set b = New C\nOut.Echo a Is b, Not (a Is b)",
     "False True\n"},
    {"Class C\nEnd Class\nSet o = New C\nSet o2 = o\nSet o = Nothing\n"
     "Out.Echo o2 Is Nothing, o Is Nothing, TypeName(o2)",
     "False True C\n"},
    // Assigning through a default member with arguments calls its Property Let.
    {"Class C\n Public Default Property Get Item(i): Item = i: End Property\n"
     " Public Property Let Item(i, v): Out.Echo \"let\", i, v: End Property\nEnd Class\n"
     "Set o = New C\no(1) = 5\nOut.Echo o(7)",
     "let 1 5\n7\n"},
    {"Class C\n Public X\nEnd Class\nWith New C\n .X = 3\n Out.Echo .X\nEnd With", "3\n"},
    {"Class C\n Public Default Sub Go(x): Out.Echo \"go\", x: End Sub\nEnd Class\n"
     "Set o = New C\no 5\nCall o(6)",
     "go 5\ngo 6\n"},
    {"Class C\n Public Default Function F: F = 1: End Function\nEnd Class\nSet o = New C\n"
     "Select Case o\nCase 1: Out.Echo \"one\"\nEnd Select\nIf o Then Out.Echo \"true\"",
     "one\ntrue\n"},
    // An object lives while any variable refers to it.
    {"Class A\n Public Name\n Sub Class_Terminate: Out.Echo \"bye \" & Name: End Sub\n"
     "End Class\nSet x = New A: x.Name = \"1\"\nSet y = New A: y.Name = \"2\"\nSet x = y\n"
     "Out.Echo \"mid\"\nSet y = Nothing\nOut.Echo \"end\"\nSet x = Nothing",
     "bye 1\nmid\nend\nbye 2\n"},
    // Public/Private belongs to each property accessor: a Private Let is
    // usable inside the class only, while its Public Get stays readable.
    {"Class C\n Private v\n Public Property Get P: P = v: End Property\n"
     " Private Property Let P(x): v = x: End Property\n Sub SetIt: P = 5: End Sub\nEnd Class\n"
     "Set o = New C\no.SetIt\nOn Error Resume Next\no.P = 9\nOut.Echo Err.Number <> 0, o.P",
     "True 5\n"},
    {"Class C\n Private Property Get P: P = 1: End Property\n"
     " Public Property Let P(x): Out.Echo \"let\", x: End Property\n"
     " Function Peek: Peek = P: End Function\nEnd Class\nSet o = New C\no.P = 3\n"
     "Out.Echo o.Peek\nOn Error Resume Next\nx = o.P\nOut.Echo Err.Number <> 0, IsEmpty(x)",
     "let 3\n1\nTrue True\n"},
    // A class field is a variable inside the class: passed by name it goes ByRef.
    {"Class C\n Private n\n Sub Inc(v): v = v + 1: End Sub\n Sub Go: n = 1: Inc n: Out.Echo n: "
     "End Sub\nEnd Class\nSet o = New C\no.Go",
     "2\n"},
};
INSTANTIATE_TEST_SUITE_P(Classes, Conformance, ::testing::ValuesIn(kClasses));

const OutputCase kOperators[] = {
    {"Out.Echo \"10\" < \"9\", \"abc\" < \"abd\", \"a\" = \"A\", \"\" < \"a\"",
     "True True False True\n"},
    // A numeric value is less than any string value.
    {"a = 10: b = \"9\"\nOut.Echo a < b, a > b, a = b, b > a", "True False False True\n"},
    {"a = \"10\": b = \"9\"\nOut.Echo a < b", "True\n"},
    {"Dim e\nOut.Echo e = \"\", e = 0, e < 1, e < \"a\"", "True True True True\n"},
    {"Out.Echo IsNull(Null + 1), IsNull(1 - Null), IsNull(Null / 2), IsNull(Null \\ 2), "
     "IsNull(Null Mod 2), IsNull(2 ^ Null)",
     "True True True True True True\n"},
    {"Out.Echo Null & \"a\", \"a\" & Null & \"b\", IsNull(Null & Null)", "a ab True\n"},
    {"Out.Echo IsNull(Null = Null), IsNull(Null <> 1), IsNull(Null < 1), IsNull(\"a\" > Null)",
     "True True True True\n"},
    {"Out.Echo True And Null, False And Null, True Or Null, False Or Null, Null Xor True, "
     "Not Null",
     "Null False True Null Null Null\n"},
    {"Out.Echo True Imp Null, False Imp Null, Null Imp True, Null Imp False, Null Eqv True",
     "Null True True Null Null\n"},
    {"Dim e\nOut.Echo e + 1, e * 5, e & \"x\", TypeName(e + e), TypeName(e & e), -e",
     "1 0 x Integer String 0\n"},
    {"Out.Echo True Eqv True, True Eqv False, False Eqv True, False Eqv False",
     "True False False True\n"},
    {"Out.Echo True Imp True, True Imp False, False Imp True, False Imp False",
     "True False True True\n"},
    {"Out.Echo 5 Eqv 3, 5 Imp 3, True Xor True, 12 Xor 10", "-7 -5 False 6\n"},
    {"x = 200 * 200\nOut.Echo x, TypeName(x), TypeName(32767 * 2), TypeName(2147483647 * 2)",
     "40000 Long Long Double\n"},
    {"x = CInt(1)\ny = x + 32767\nOut.Echo y, TypeName(y)", "32768 Long\n"},
    // \ and Mod round their operands to integers first (halves to even).
    {"Out.Echo 7.6 \\ 2, 7.5 \\ 2, 6.5 \\ 2, -7.6 \\ 2", "4 4 3 -4\n"},
    {"Out.Echo 10 Mod 3, -10 Mod 3, 10 Mod -3, -10 Mod -3, 19 Mod 6.7, 11.5 Mod 3",
     "1 -1 1 -1 5 0\n"},
    {"Out.Echo TypeName(7 \\ 2), TypeName(100000 \\ 2), TypeName(7 Mod 2)",
     "Integer Long Integer\n"},
    // Negation comes before exponentiation in the precedence table: -2 ^ 2 is 4.
    {"Out.Echo -2 ^ 2, (-2) ^ 2, -2 ^ 3, 2 ^ -2, -3 ^ 2 * 2, 10 - 2 ^ 2, -(2 ^ 2)",
     "4 4 -8 0.25 18 6 -4\n"},
    // * binds tighter than \, which binds tighter than Mod; & comes after + and -.
    {"Out.Echo 7 \\ 2 * 2, 2 * 7 \\ 2, 7 Mod 4 \\ 2, 1 + 2 Mod 2, 3 & 4 + 5", "1 7 1 1 39\n"},
    {"Out.Echo Not 1 = 2 And 3, \"a\" < \"b\" = True, 2 + 3 = 5 And 1 < 2", "3 True True\n"},
    {"Out.Echo #1/15/2003# - #1/1/2003#, #1/1/2000# < #1/2/2000#, TypeName(#1/1/2003# + 1.5)",
     "14 True Date\n"},
    {"Out.Echo #1/1/2000 12:00:00 PM# - #1/1/2000#, #1/31/2000# + 1", "0.5 2/1/2000\n"},
    {"Out.Echo CDbl(#12/30/1899#), CDbl(#1/1/1900#)", "0 2\n"},
    {"Out.Echo #3/1/2000# - 1, #3/1/1900# - 1, #1/1/2000# = #1/1/2000 00:00#",
     "2/29/2000 2/28/1900 True\n"},
    {"Out.Echo #1/1/2000# + #12:00:00 PM#, #12:30:00 PM#", "1/1/2000 12:00:00 PM 12:30:00 PM\n"},
};
INSTANTIATE_TEST_SUITE_P(Operators, Conformance, ::testing::ValuesIn(kOperators));

const OutputCase kLexing[] = {
    {"x = \"a\" & _\n  \"b\" & _\n  \"c\"\nOut.Echo x", "abc\n"},
    {"Out.Echo 1, _\n 2", "1 2\n"},
    {": Out.Echo 1 :: Out.Echo 2 :", "1\n2\n"},
    {"Out.Echo 1: Rem comment: Out.Echo 2\nOut.Echo 3", "1\n3\n"},
    {"Out.Echo 1 ' comment : Out.Echo 2", "1\n"},
    // A one-line If governs every statement after Then on its line.
    {"x = 0\nIf x Then Out.Echo \"a\": Out.Echo \"b\"\nOut.Echo \"c\"", "c\n"},
    {"x = 0\nIf x Then y = 1: z = 2\nOut.Echo IsEmpty(y), IsEmpty(z)", "True True\n"},
    {"x = 1\nIf x Then y = 1: z = 2 Else y = 3: z = 4\nOut.Echo y, z", "1 2\n"},
    {"x = 0\nIf x Then y = 1: z = 2 Else y = 3: z = 4\nOut.Echo y, z", "3 4\n"},
    {"Function F(a): F = a * 2: End Function: Out.Echo F(2)", "4\n"},
    {"Class C: Public X: End Class\nSet o = New C: o.X = 1: Out.Echo o.X", "1\n"},
    {"Do: i = i + 1: Loop Until i = 3: Out.Echo i", "3\n"},
    {"Select Case 2: Case 1: Out.Echo 1: Case 2: Out.Echo 2: End Select", "2\n"},
    {"With Out: .Echo \"w\": End With", "w\n"},
    {"Rem x : Out.Echo 1\nOut.Echo 2", "2\n"},
    {"If False Then Out.Echo 1 Else If True Then Out.Echo 2 Else Out.Echo 3", "2\n"},
};
INSTANTIATE_TEST_SUITE_P(Lexing, Conformance, ::testing::ValuesIn(kLexing));

const OutputCase kErrorHandling[] = {
    // An error in a procedure without a handler leaves every frame up to the
    // one with On Error Resume Next, which goes on after its own statement.
    {"Sub A\n B\n Out.Echo \"A after B\"\nEnd Sub\nSub B\n x = 1 / 0\n Out.Echo \"B\"\n"
     "End Sub\nOn Error Resume Next\nA\nOut.Echo \"main\", Err.Number",
     "main 11\n"},
    {"Function F\n F = 5\n Err.Raise 13\n F = 6\nEnd Function\nOn Error Resume Next\n"
     "y = F()\nOut.Echo IsEmpty(y), Err.Number",
     "True 13\n"},
    // On Error GoTo 0 in a procedure hands its next error to the caller's handler.
    {"Sub S\n On Error Resume Next\n x = 1 / 0\n On Error GoTo 0\n y = CInt(40000)\n"
     " Out.Echo \"no\"\nEnd Sub\nOn Error Resume Next\nS\nOut.Echo Err.Number",
     "6\n"},
    // A failed call assigns nothing.
    {"Function F\n F = 1 / 0\nEnd Function\nOn Error Resume Next\nx = 5\nx = F()\n"
     "Out.Echo x, Err.Number",
     "5 11\n"},
    // On Error Resume Next clears Err.
    {"On Error Resume Next\nx = 1 / 0\nOn Error Resume Next\nOut.Echo Err.Number", "0\n"},
    {"On Error Resume Next\nErr.Raise vbObjectError + 513, \"Src\", \"Desc\"\n"
     "Out.Echo Err.Number - vbObjectError, Err.Source, Err.Description",
     "513 Src Desc\n"},
    {"On Error Resume Next\nErr.Raise 13\nOut.Echo Err.Number, Err.Description\nErr.Clear\n"
     "Out.Echo Err.Number, Err.Description = \"\"",
     "13 Type mismatch\n0 True\n"},
    {"On Error Resume Next\nx = 1 / 0\nOut.Echo Err.Number\nOn Error GoTo 0\n"
     "Out.Echo Err.Number",
     "11\n0\n"},
    {"Function F(n)\n F = n\n If n > 1 Then Exit Function\n F = -1\nEnd Function\n"
     "Out.Echo F(2), F(1)",
     "2 -1\n"},
    {"Function F: End Function\nOut.Echo IsEmpty(F()), TypeName(F)", "True Empty\n"},
    {"Function IsEven(n)\n If n = 0 Then IsEven = True Else IsEven = IsOdd(n - 1)\n"
     "End Function\nFunction IsOdd(n)\n If n = 0 Then IsOdd = False Else IsOdd = IsEven(n - 1)\n"
     "End Function\nOut.Echo IsEven(10), IsOdd(7), IsEven(3)",
     "True True False\n"},
    {"Function Sum(n)\n Dim local\n local = n\n If n > 0 Then Sum = local + Sum(n - 1) Else "
     "Sum = 0\nEnd Function\nOut.Echo Sum(100)",
     "5050\n"},
};
INSTANTIATE_TEST_SUITE_P(ErrorHandling, Conformance, ::testing::ValuesIn(kErrorHandling));

const OutputCase kPassing[] = {
    {"Sub Inc(n): n = n + 1: End Sub\nx = 1\nInc(x)\nOut.Echo x", "1\n"},
    {"Sub Inc(n): n = n + 1: End Sub\nx = 1\nCall Inc((x))\nOut.Echo x", "1\n"},
    {"Function Inc(n): n = n + 1: Inc = n: End Function\nx = 1\ny = Inc((x))\nOut.Echo x, y",
     "1 2\n"},
    {"Function Inc(n): n = n + 1: Inc = n: End Function\nx = 1\nInc x\nInc(x)\nOut.Echo x", "2\n"},
    {"Sub Both(a, ByVal b): a = a & \"!\": b = b & \"!\": End Sub\nx = \"x\": y = \"y\"\n"
     "Both x, y\nOut.Echo x, y",
     "x! y\n"},
    // ByRef passes the variable: Set on the parameter rebinds the caller's variable.
    {"Sub S(a): Set a = Nothing: End Sub\nSub T(ByVal a): Set a = Nothing: End Sub\n"
     "Class C: End Class\nSet o = New C\nT o\nOut.Echo o Is Nothing\nS o\nOut.Echo o Is Nothing",
     "False\nTrue\n"},
    {"Sub S(a, b): a = a + 1: b = b + 1: End Sub\nx = 1\nS x, x\nOut.Echo x", "3\n"},
};
INSTANTIATE_TEST_SUITE_P(Passing, Conformance, ::testing::ValuesIn(kPassing));

const OutputCase kDynamic[] = {
    // Eval reads "=" as comparison, Execute as assignment.
    {"x = 1\nOut.Echo Eval(\"x = 5\")\nExecute \"x = 5\"\nOut.Echo x", "False\n5\n"},
    // Execute runs in the local scope: what it declares there stays local.
    {"Sub S\n Execute \"Dim z: z = 1\"\nEnd Sub\nS\nOut.Echo IsEmpty(z)", "True\n"},
    {"Sub S\n ExecuteGlobal \"Dim w: w = 2\"\nEnd Sub\nS\nOut.Echo w", "2\n"},
    {"Function F(p): F = Eval(\"p * 3\"): End Function\nOut.Echo F(4)", "12\n"},
    {"x = 5\nExecute \"x = x + 1: y = x * 2\"\nOut.Echo x, y", "6 12\n"},
    {"Class C\n Private p\n Sub Class_Initialize: p = 3: End Sub\n"
     " Sub Run: Execute \"p = p + 1\": Out.Echo p: End Sub\nEnd Class\nSet o = New C\no.Run",
     "4\n"},
    {"On Error Resume Next\nExecute \"x = 1 / 0\"\nOut.Echo Err.Number", "11\n"},
};
INSTANTIATE_TEST_SUITE_P(Dynamic, Conformance, ::testing::ValuesIn(kDynamic));

const ErrorCase kErrors[] = {
    // An array declared without bounds has no elements and no bounds yet.
    {"Dim a()\nOut.Echo UBound(a)", 9, 1},
    {"Dim a()\nOut.Echo LBound(a)", 9, 1},
    {"Dim a()\na(0) = 1", 9, 1},
    {"ReDim a(2)\nErase a\nx = UBound(a)", 9, 2},
    // ReDim Preserve may change the last dimension only.
    {"ReDim m(1, 1)\nReDim Preserve m(2, 1)", 9, 1},
    {"ReDim a(3)\nReDim Preserve a(1)\nx = a(2)", 9, 2},
    {"Dim a(2)\nReDim Preserve a(3)", 10, 1},
    {"Dim m(1, 1)\nx = m(1)", 9, 1},
    {"Dim m(2, 3)\nx = UBound(m, 3)", 9, 1},
    {"x = CInt(40000)", 6, 0},
    {"x = CInt(-32769)", 6, 0},
    {"x = CLng(2147483648)", 6, 0},
    {"x = 5 \\ 0", 11, 0},
    {"x = 5 Mod 0", 11, 0},
    {"x = 1\nOut.Echo x Is Nothing", 424, 1},
    {"Option Explicit\nSub S\n y = 1\nEnd Sub\nS", 500, 2},
    {"Option Explicit\nFor i = 1 To 2: Next", 500, 1},
    // A handler set in a procedure ends with the procedure.
    {"Sub S\n On Error Resume Next\nEnd Sub\nS\nx = 1 / 0", 11, 4},
    {"On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0", 11, 2},
    {"Class C\n Function F\n  F = 1 / 0\n End Function\nEnd Class\nSet o = New C\nOut.Echo o.F", 11,
     2},
    {"Class C\n Property Get P\n  P = CInt(40000)\n End Property\nEnd Class\nSet o = New C\n"
     "x = o.P",
     6, 2},
    {"Class C\n Sub M(a): End Sub\nEnd Class\nSet o = New C\no.M 1, 2", 450, 4},
    {"Class C\nEnd Class\nSet o = New C\nx = o", 438, 3},
    {"Const A = 1\nConst A = 2", 1041, 1},
    {"Const A = 1\nDim A", 1041, 1},
    {"Dim x\nConst x = 1", 1041, 1},
    // Constants take literals only: no variables, no function calls.
    {"b = 1\nConst a = b", 1045, 1},
    {"Const a = Chr(65)", 1045, 0},
    {"Class C\n Public v\n Public v\nEnd Class", 1041, 2},
    {"Sub S\n Dim x\n Dim x\nEnd Sub", 1041, 2},
    {"Sub S(a)\n Dim a\nEnd Sub", 1041, 1},
    {"Function F(a, a)\nEnd Function", 1041, 0},
    {"Exit Do", 1039, 0},
    {"i = 0\nWhile True\n i = i + 1\n If i > 3 Then Exit Do\nWend", 1039, 3},
    {"Class C\n Default Function F: F = 1: End Function\nEnd Class", 1057, 1},
    {"Class C\n Public Default Function F: End Function\n"
     " Public Default Function G: End Function\nEnd Class",
     1052, 2},
    {"Sub S\n\n Dim a(1)\n a(5) = 1\nEnd Sub\nS", 9, 3},
    // With needs an object on entry, before any member is used.
    {"Dim o\nWith o\n .X = 1\nEnd With", 424, 1},
    {"Set o = Nothing\nWith o\nEnd With\nWith o\n .X = 1\nEnd With", 424, 4},
};
INSTANTIATE_TEST_SUITE_P(Conformance, ConformanceErrors, ::testing::ValuesIn(kErrors));

}  // namespace
}  // namespace tarnix::test
