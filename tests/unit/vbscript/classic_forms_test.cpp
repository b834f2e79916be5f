// Classic scripts written by others: the forms and behaviours they rely on
// that go beyond the plainest reading of the language (operator spellings,
// statements on one line, declarations inside blocks, errors inside a
// statement's own expression under On Error Resume Next, ...).
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class ClassicForms : public ::testing::TestWithParam<OutputCase> {};
TEST_P(ClassicForms, RunAsOnTheClassicEngine) {
    ExpectOutput(GetParam());
}

class ClassicFormErrors : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(ClassicFormErrors, ReportNumberAndLine) {
    ExpectError(GetParam());
}

const OutputCase kParsingForms[] = {
    // "=>", "=<" and "><" are other spellings of ">=", "<=" and "<>".
    {"Out.Echo (2 => 1) & (2 => 3) & (1 =< 2) & (3 =< 2) & (2 >< 1) & (2 >< 2)",
     "TrueFalseTrueFalseTrueFalse\n"},
    // "&h" makes a number only before a hex digit: here it is "&" and hi.
    {"hi = \"y\": ho = \"z\": x = \"x\" &hi &ho: Out.Echo x, &h1F, &o17", "xyz 31 15\n"},
    // "If c Then :" is a complete one-line If.
    {"If False Then :\nOut.Echo \"after\"", "after\n"},
    {"x = 1\nIf True Then : x = 2\nOut.Echo x", "2\n"},
    // A statement may follow Case values (and Case Else) without a colon.
    {"Function T(x)\nSelect Case x\nCase 0: T = 100\nCase 1  T = 200\nCase 2\nCase Else T = 500\n"
     "End Select\nEnd Function\nOut.Echo T(0), T(1), IsEmpty(T(2)), T(3)",
     "100 200 True 500\n"},
    // Whole procedures on one line; End after a statement without a colon.
    {"Sub S() Out.Echo \"in S\" End Sub\nFunction F(a) F = a * 2 End Function\nS\nOut.Echo F(4)",
     "in S\n8\n"},
    {"Class C\nPublic x End Class\nSet o = New C: o.x = 3: Out.Echo o.x", "3\n"},
    {"Class C\nPublic Property Get P() P = 7 End Property\nEnd Class\nx = (New C).P: Out.Echo x",
     "7\n"},
    // Procedures and classes inside a block of script-level code exist from
    // the start of the script, whether the block runs or not.
    {"S\nOut.Echo F()\nSet o = New K\nIf False Then\nSub S\nOut.Echo \"S\"\nEnd Sub\n"
     "Function F\nF = 1\nEnd Function\nClass K\nEnd Class\nEnd If",
     "S\n1\n"},
    {"For i = 1 To 2\nPublic Sub S2: Out.Echo \"S2\": End Sub\nNext\nS2", "S2\n"},
    // Any word names a member after a dot; "property" alone is a name.
    {"Class K\nPublic [Property], [Rem], [Global]\nEnd Class\nSet o = New K\n"
     "o.Property = 1: o.Rem = 2: o.Global = 3\nOut.Echo o.Property + o.Rem + o.Global",
     "6\n"},
    {"property = 5: Out.Echo property", "5\n"},
    // Stop does nothing without a debugger; Stop is still a usable name.
    {"Out.Echo 1\nStop\nIf True Then Stop\nOut.Echo 2", "1\n2\n"},
    // ReDim of an undeclared name declares it, Option Explicit or not.
    {"Option Explicit\nReDim a(2)\na(1) = 5\nOut.Echo UBound(a), a(1)\n"
     "Sub P\nReDim b(3)\nb(3) = 1\nOut.Echo UBound(b) + b(3)\nEnd Sub\nP",
     "2 5\n4\n"},
    // A procedure written twice at script level: the later text is the one.
    {"Out.Echo F()\nFunction F: F = 1: End Function\nSub F: End Sub\n"
     "Function F: F = 2: End Function\nOut.Echo F()",
     "2\n2\n"},
    // A parenthesised callee is the callee.
    {"Sub Q(v): Out.Echo \"Q\", v: End Sub\nFunction A(): A = Array(7, 8): End Function\n"
     "Call (Q)(4)\ny = (A)(1): Out.Echo y\nClass T: Public Sub S: Out.Echo \"S\": End Sub: End "
     "Class\n"
     "Call (New T).S()\nCall (New T).S",
     "Q 4\n8\nS\nS\n"},
    // In an expression too, (f)(x) calls f with x when f takes that many
    // arguments; an array variable in parentheses is indexed.
    {"Function Twice(a): Twice = a * 2: End Function\nx = Array(5, 6)\n"
     "a = (Twice)(4): b = ((Twice))(5) + 1: c = ((x))(1)\nOut.Echo a, b, c",
     "8 11 6\n"},
};
INSTANTIATE_TEST_SUITE_P(ParsingForms, ClassicForms, ::testing::ValuesIn(kParsingForms));

const OutputCase kErrorsInStatements[] = {
    // An error in a For header runs the body once, the counter untouched
    // (the header is evaluated whole before it is assigned); Next then
    // raises 92 instead of looping for ever.
    {"On Error Resume Next\nFunction F: Err.Raise 5: End Function\n"
     "For x = 100 To 200 Step F()\nOut.Echo \"body\", x\nNext\nOut.Echo Err.Number, "
     "Err.Description",
     "body \n92 For loop not initialized\n"},
    {"On Error Resume Next\nFunction F: Err.Raise 5: End Function\nx = 6\n"
     "For x = 100 To F()\nOut.Echo \"body\", x\nNext\nOut.Echo x, Err.Number",
     "body 6\n6 92\n"},
    // A statement that fails in one branch goes on after the block, never
    // into the next branch.
    {"On Error Resume Next\nIf True Then\nx = 1 / 0\nElse\nOut.Echo \"else\"\nEnd If\n"
     "If False Then\nElseIf True Then\nx = 1 / 0\nElse\nOut.Echo \"else 2\"\nEnd If\n"
     "Select Case 1\nCase 1: x = 1 / 0\nCase 2: Out.Echo \"case 2\"\nCase Else: Out.Echo "
     "\"case else\"\nEnd Select\nOut.Echo \"after\", Err.Number",
     "after 11\n"},
    // The tested value of a Select fails: no Case runs, not even Case Else.
    // A Case value that fails runs that Case's statements.
    {"On Error Resume Next\nSelect Case 1 / 0\nCase Else: Out.Echo \"else\"\nEnd Select\n"
     "Out.Echo Err.Number\nErr.Clear\nSelect Case 2\nCase 1: Out.Echo \"one\"\n"
     "Case 1 / 0: Out.Echo \"failed case\", Err.Number\nCase 2: Out.Echo \"two\"\nEnd Select",
     "11\nfailed case 11\n"},
    // For Each over an expression that fails: the body runs once, the
    // variable keeps its value and Next reports "Object not a collection".
    {"On Error Resume Next\nv = \"kept\"\nFor Each v In Array(1) + 1 / 0\n"
     "Out.Echo \"body\", v, Err.Number\nNext\nOut.Echo v, Err.Number",
     "body kept 11\nkept 451\n"},
    {"On Error Resume Next\nFor x = 1 To 1 / 0\nNext\nOut.Echo Err.Number\n"
     "For x = 1 To 2\nOut.Echo x\nNext",
     "92\n1\n2\n"},
    // An error in a condition continues into the block.
    {"On Error Resume Next\nIf 1 / 0 Then\nOut.Echo \"in\"\nElse\nOut.Echo \"else\"\nEnd If",
     "in\n"},
    {"On Error Resume Next\nIf False Then\nElseIf 1 / 0 Then\nOut.Echo \"elseif\"\nEnd If",
     "elseif\n"},
    {"On Error Resume Next\nDo While 1 / 0\nOut.Echo \"do\"\nExit Do\nLoop\n"
     "n = 0\nFunction C\nn = n + 1\nIf n = 1 Then Err.Raise 5\nC = False\nEnd Function\n"
     "While C()\nOut.Echo \"while\", n\nWend\nOut.Echo n",
     "do\nwhile 1\n2\n"},
};
INSTANTIATE_TEST_SUITE_P(ErrorsInStatements, ClassicForms,
                         ::testing::ValuesIn(kErrorsInStatements));

const OutputCase kConversionsAndErr[] = {
    {"Out.Echo CBool(\"#TRUE#\"), CBool(\"#FALSE#\"), CBool(\" #true# \")", "True False True\n"},
    {"If \"#TRUE#\" Then Out.Echo \"t\"\nIf Not \"#FALSE#\" Then Out.Echo \"f\"", "t\nf\n"},
    {"Out.Echo CDate(\"1\") = #12/31/1899#, TypeName(CDate(\"2\")), CDate(\"1.5\") = "
     "#12/31/1899 12:00:00 PM#",
     "True Date True\n"},
    {"Out.Echo TypeName(Round(True)), Round(True), TypeName(&h10&), TypeName(&h10)",
     "Integer -1 Long Integer\n"},
    // Err.Raise keeps the Source and Description Err already holds.
    {"On Error Resume Next\nErr.Raise 2000, \"S\", \"D\": Err.Raise 2001\n"
     "Out.Echo Err.Number, Err.Source, Err.Description\nErr.Clear\nErr.Raise 2002, \"T\"\n"
     "Out.Echo Err.Source, Err.Description",
     "2001 S D\nT Unknown runtime error\n"},
    // A failure status raised through Err.Raise is the classic error it stands for.
    {"On Error Resume Next\nErr.Raise &h8007000E&\nOut.Echo Err.Number, Err.Description\n"
     "Err.Clear: Err.Raise &h80070005&: Out.Echo Err.Number, Err.Description\n"
     "Err.Clear: Err.Raise &h80020005&: Out.Echo Err.Number\n"
     "Err.Clear: Err.Raise &h80030002&: Out.Echo Err.Number\n"
     "Err.Clear: Err.Raise &h800706BA&: Out.Echo Err.Number\n"
     "Err.Clear: Err.Raise &h80040005&: Out.Echo Hex(Err.Number)",
     "7 Out of memory\n70 Permission denied\n13\n432\n462\n80040005\n"},
    {"On Error Resume Next\nErr.Raise 1, \"test\": Err.Raise &h8007000E&\n"
     "Out.Echo Err.Number, Err.Source, Err.Description",
     "7 test Unknown runtime error\n"},
    // Zero and numbers past 65535 are not error numbers: 5.
    {"On Error Resume Next\nFor Each n In Array(0, &h10000&, 65535, -20)\nErr.Clear\n"
     "Err.Raise n: Out.Write Err.Number & \" \"\nNext",
     "5 5 65535 -20 "},
    {"On Error Resume Next\nErr.Description = \"mine\"\nErr.Raise 5\n"
     "Out.Echo Err.Number, Err.Description",
     "5 mine\n"},
    {"On Error Resume Next\nSet d = CreateObject(\"Scripting.Dictionaryy\")\n"
     "Out.Echo Err.Number, Err.Description",
     "429 ActiveX component can't create object\n"},
};
INSTANTIATE_TEST_SUITE_P(ConversionsAndErr, ClassicForms, ::testing::ValuesIn(kConversionsAndErr));

const OutputCase kVariablesAndValues[] = {
    // An undeclared name a procedure assigns is its local from the first
    // line: the read before the assignment is the same variable.
    {"Sub S\nFor i = 1 To 2\nOut.Echo \"[\" & v & \"]\"\nv = i\nNext\nEnd Sub\nS", "[]\n[1]\n"},
    // Dim anywhere in a procedure makes the name local for the whole body.
    {"x = True\nSub S\nx = False\nDim x\nEnd Sub\nS\nOut.Echo x", "True\n"},
    // Assignment into an array held in an array, at any depth.
    {"a = Array(Array(1, 2), Array(3, 4))\na(1)(0) = 9\nOut.Echo a(1)(0), a(1)(1), a(0)(0)",
     "9 4 1\n"},
    {"Sub S\nDim b(1)\nb(1) = Array(0, Array(5, 6))\nb(1)(1)(0) = 7\nOut.Echo b(1)(1)(0)\n"
     "End Sub\nS",
     "7\n"},
    // The same through a variable of an object, with or without With, at
    // any depth; an index out of range is error 9 and changes nothing.
    {"Class C\nPublic Items\nEnd Class\nSet o = New C\n"
     "o.Items = Array(Array(1, 2), Array(3, 4))\no.Items(1)(0) = 9\n"
     "With o\n.Items(0)(1) = 8\nEnd With\no.Items(1)(1) = Array(5, 6)\no.Items(1)(1)(0) = 7\n"
     "Out.Echo o.Items(1)(0), o.Items(0)(1), o.Items(0)(0), o.Items(1)(1)(0)\n"
     "On Error Resume Next\no.Items(2)(0) = 1\nOut.Echo Err.Number, UBound(o.Items)",
     "9 8 1 7\n9 1\n"},
    {"Class C\nPublic Grid\nSub Class_Initialize: Grid = Array(Array(0, 0)): End Sub\n"
     "Sub Mark: Me.Grid(0)(1) = \"x\": End Sub\nEnd Class\n"
     "Set o = New C: o.Mark\nOut.Echo o.Grid(0)(1)",
     "x\n"},
    // Execute inside a procedure declares in that procedure: its own code
    // and later Execute texts see the name, each call has its own, and the
    // script level never sees it.
    {"Function F\nExecute \"Dim a : a = 5\"\nF = a\nEnd Function\nOut.Echo F(), IsEmpty(a)",
     "5 True\n"},
    {"Function H\nExecute \"If IsEmpty(c) Then c = 0\"\nExecute \"c = c + 1\"\nH = c\n"
     "End Function\nOut.Echo H(), H(), IsEmpty(c)",
     "1 1 True\n"},
    {"g = 10\nSub S\nDim q: q = 3\nExecute \"x = g * 2: q = q + 1\"\nOut.Echo x, q, g\nEnd Sub\nS\n"
     "Execute \"Dim z : z = 1\"\nOut.Echo z",
     "20 4 10\n1\n"},
    // A text compared with a numeric literal or Const compares as a number;
    // two variables keep the general rule.
    {"x = \"127\"\nOut.Echo (x <= 255), (x = 127), (300 > x), (x = -127)",
     "True True True False\n"},
    {"Const M = 100\nx = \"50\"\nOut.Echo x < M, x = 5 * 10", "True True\n"},
    {"x = \"127\": y = 127: z = \"abc\"\nOut.Echo x = y, z = 1, z > 1", "False False True\n"},
};
INSTANTIATE_TEST_SUITE_P(VariablesAndValues, ClassicForms,
                         ::testing::ValuesIn(kVariablesAndValues));

// A script's own variable hides a named item of the same name for that
// script; scripts that do not declare the name still reach the item.
TEST(ClassicFormNamedItems, DeclarationHidesTheNamedItem) {
    ScriptTestHost item(u"VBScript");
    ASSERT_TRUE(item.engine());
    ASSERT_TRUE(SUCCEEDED(item.Parse("Function Ping\nPing = 7\nEnd Function")));
    ASSERT_TRUE(SUCCEEDED(item.Run()));

    ScriptTestHost plain(u"VBScript");
    plain.AddObject(u"Shell", item.Global());
    plain.Parse("Out.Echo Shell.Ping");
    plain.Run();
    EXPECT_TRUE(plain.outcome().ok()) << plain.outcome().error.description;
    EXPECT_EQ(plain.output(), "7\n");

    ScriptTestHost own(u"VBScript");
    own.AddObject(u"Shell", item.Global());
    own.AddObject(u"Trace", item.Global());
    own.Parse(
        "Dim shell, trace\nSet shell = New RegExp\nshell.Pattern = \"b+\"\n"
        "trace = \"x\"\nOut.Echo shell.Test(\"abb\"), trace");
    own.Run();
    EXPECT_TRUE(own.outcome().ok()) << own.outcome().error.description;
    EXPECT_EQ(own.output(), "True x\n");
}

// A chain of 150,000 script objects, each holding the next, is released
// without one native frame per link; Class_Terminate still runs for each.
TEST(ClassicFormReleases, LongChainsReleaseWithoutRecursion) {
    ScriptOutcome r = RunVbs(
        "Dim count\nClass Node\nPublic NextNode\nSub Class_Terminate: count = count + 1: End Sub\n"
        "End Class\nSet head = Nothing\nFor i = 1 To 150000\nSet n = New Node\n"
        "Set n.NextNode = head\nSet head = n\nNext\nSet n = Nothing\nSet head = Nothing\n"
        "Out.Echo count");
    EXPECT_FALSE(r.error.reported) << r.error.description;
    EXPECT_EQ(r.output, "150000\n");
}

TEST(ClassicFormReports, CreateObjectNamesTheClass) {
    ScriptOutcome r = RunVbs("Set d = CreateObject(\"Scripting.Dictionaryy\")");
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(r.error.number, 429);
    EXPECT_NE(r.error.description.find("Scripting.Dictionaryy"), std::string::npos)
        << r.error.description;
}

const ErrorCase kFormErrors[] = {
    // "Property" starts a property only inside a class.
    {"Property Get P\nEnd Property", 1048, 0},
    // A Sub inside a procedure is still an error.
    {"Sub A\nIf True Then\nSub B\nEnd Sub\nEnd If\nEnd Sub", 1002, 2},
};
INSTANTIATE_TEST_SUITE_P(FormErrors, ClassicFormErrors, ::testing::ValuesIn(kFormErrors));

}  // namespace
}  // namespace tarnix::test
