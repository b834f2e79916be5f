// Error numbers, texts, sources and positions; On Error and the Err object.
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class RuntimeErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RuntimeErrors, ReportNumberAndLine) {
    ExpectError(GetParam());
}

const ErrorCase kRuntimeErrors[] = {
    {"x = 1\ny = 1 / 0", 11, 1},
    {"Dim a(2)\nOut.Echo a(3)", 9, 1},
    {"Dim a(2)\na(-1) = 1", 9, 1},
    {"x = \"abc\" * 2", 13, 0},
    {"Out.Echo 1\nx = CLng(\"zz\")", 13, 1},
    {"x = 32767\ny = CInt(x + 1)", 6, 1},
    {"Option Explicit\nDim a\na = 1\nb = 2", 500, 3},
    {"Option Explicit\nOut.Echo c", 500, 1},
    {"Sub S(a)\nEnd Sub\nS 1, 2", 450, 2},
    {"Function F(n)\n F = F(n + 1)\nEnd Function\nF 1", 28, 1},
    {"Set x = 5", 424, 0},
    {"Dim o\nOut.Echo o.Name", 424, 1},
    // A member of Nothing is "Object required", as for any non-object.
    {"Set o = Nothing\no.Run", 424, 1},
    {"Set o = Nothing\no.X = 1", 424, 1},
    {"Out.Nope", 438, 0},
    {"Out.Echo 1\nUndefinedSub 1", 13, 1},
    {"Dim a(1)\nReDim a(3)", 10, 1},
    {"x = New Undefined", 506, 0},
    {"Out.Echo CLng(Null)", 94, 0},
    {"Err.Raise 5", 5, 0},
    {"\n\nErr.Raise 1000, \"src\", \"custom\"", 1000, 2},
    {"Sub Inner\n x = 1 / 0\nEnd Sub\nSub Outer\n Inner\nEnd Sub\nOuter", 11, 1},
    {"Const C = 1\nC = 2", 501, 1},
    {"For Each x In 5\nNext", 451, 0},
    {"ReDim a(2)\nReDim Preserve a(1, 1)", 9, 1},
    {"Dim a()\nReDim a(2)\nSub S(x)\n ReDim a(5)\nEnd Sub\nS a(1)", 10, 3},
    {"Out.Echo 1\nx = .Prop", 505, 1},
};
INSTANTIATE_TEST_SUITE_P(Runtime, RuntimeErrors, ::testing::ValuesIn(kRuntimeErrors));

TEST(RuntimeErrorReport, CarriesSourceAndDescription) {
    ScriptOutcome r = RunVbs("Out.Echo 1\nx = 1 / 0\nOut.Echo 2");
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(r.output, "1\n");  // the error ends the run
    EXPECT_EQ(r.error.scode, static_cast<HRESULT>(0x800A000B));
    EXPECT_EQ(r.error.source, "VBScript runtime error");
    EXPECT_EQ(r.error.description, "Division by zero");
    EXPECT_EQ(r.error.line, 1u);
    EXPECT_FALSE(SUCCEEDED(r.runResult));
}

TEST(RuntimeErrorReport, NamesTheIdentifierWhileErrDescriptionStaysPlain) {
    EXPECT_EQ(RunVbs("Option Explicit\nDim a\nb = 1").error.description,
              "Variable is undefined: 'b'");
    EXPECT_EQ(RunVbs("Missing 1").error.description, "Type mismatch: 'Missing'");
    EXPECT_EQ(RunVbs("Out.Nope").error.description,
              "Object doesn't support this property or method: 'Nope'");
    EXPECT_EQ(RunVbs("Sub S(a): End Sub\nS").error.description,
              "Wrong number of arguments or invalid property assignment: 'S'");
    // Errors of the language's own functions name the function.
    EXPECT_EQ(RunVbs("x = CLng(\"abc\")").error.description, "Type mismatch: 'CLng'");
    EXPECT_EQ(RunVbs("x = Mid(\"abc\", 0)").error.description,
              "Invalid procedure call or argument: 'Mid'");
    EXPECT_EQ(RunVbs("x = Len()").error.description,
              "Wrong number of arguments or invalid property assignment: 'Len'");
    EXPECT_EQ(RunVbs("x = 1 / 0").error.description, "Division by zero");
    ScriptOutcome r =
        RunVbs("Option Explicit\nOn Error Resume Next\nb = 1\nOut.Echo Err.Description");
    EXPECT_EQ(r.output, "Variable is undefined\n");
}

TEST(RuntimeErrorReport, RaiseKeepsCustomSourceAndDescription) {
    ScriptOutcome r = RunVbs("Err.Raise &H80040007, \"MyLib\", \"It broke\"");
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(r.error.scode, static_cast<HRESULT>(0x80040007));
    EXPECT_EQ(r.error.source, "MyLib");
    EXPECT_EQ(r.error.description, "It broke");
}

class SyntaxErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SyntaxErrors, ReportNumberAndLine) {
    const ErrorCase& c = GetParam();
    ScriptOutcome r = RunVbs(c.script);
    ASSERT_TRUE(r.error.reported);
    EXPECT_FALSE(SUCCEEDED(r.parseResult));
    EXPECT_EQ(r.error.number, c.number) << r.error.description;
    EXPECT_EQ(r.error.line, c.line);
    EXPECT_EQ(r.error.source, "VBScript compilation error");
    EXPECT_EQ(r.output, "");  // nothing runs
}

const ErrorCase kSyntaxErrors[] = {
    {"Out.Echo 1\nx = (1 + 2", 1006, 1},
    {"x = 1 +", 1023, 0},
    {"Dim 5", 1010, 0},
    {"x = 1 2", 1025, 0},
    {"Out.Echo \"abc", 1033, 0},
    {"Dim a\nDim a", 1041, 1},
    // (A Sub written twice is not an error: the later one is used.)
    {"Sub S\nEnd Sub\nDim S", 1041, 2},
    {"If x Then\nOut.Echo 1\n", 1014, 2},
    {"For i = 1 To 2\nOut.Echo i\n", 1020, 2},
    {"Do\nx = 1\n", 1019, 2},
    {"Select Case 1\nCase Is > 0\nEnd Select", 1023, 1},
    {"Select Case 1\nCase 1 To 2\nEnd Select", 1025, 1},
    {"Loop", 1038, 0},
    {"Exit For", 1039, 0},
    {"Sub S\nExit Function\nEnd Sub", 1039, 1},
    {"Out.Echo(1, 2)", 1044, 0},
    {"x = 1\n  @", 1032, 1},
    // A literal past the Double range overflows; the largest Double is fine.
    {"x = 1\ny = 1E309", 6, 1},
    {"x = 2E308", 6, 0},
    {"x = 1.8E308 * 0", 6, 0},
    {"Class C\nPublic Default x\nEnd Class", 1050, 1},
    {"Class C\nPublic Default Property Let P(v)\nEnd Property\nEnd Class", 1058, 1},
    {"Property Get P\nEnd Property", 1048, 0},
    {"x = 1\nOption Explicit", 1042, 1},
    {"While True\nx = 1\n", 1018, 2},
    {"Class C\nSub Class_Initialize(a)\nEnd Sub\nEnd Class", 1053, 1},
    {"With\nEnd With", 1023, 0},
};
INSTANTIATE_TEST_SUITE_P(Compile, SyntaxErrors, ::testing::ValuesIn(kSyntaxErrors));

TEST(SyntaxErrorReport, GivesColumnAndStartingLine) {
    ScriptTestHost host(u"VBScript");
    HRESULT hr = host.Parse("x = 1\ny = (2", 10);
    EXPECT_FALSE(SUCCEEDED(hr));
    const ScriptError& e = host.outcome().error;
    ASSERT_TRUE(e.reported);
    EXPECT_EQ(e.number, 1006);
    EXPECT_EQ(e.description, "Expected ')'");
    EXPECT_EQ(e.line, 11u);
    EXPECT_EQ(e.column, 6);  // the end of the line, where ')' was expected
}

const OutputCase kOnError[] = {
    {"On Error Resume Next\nx = 1 / 0\nOut.Echo Err.Number, Err.Description\nOut.Echo \"on\"",
     "11 Division by zero\non\n"},
    {"On Error Resume Next\nx = 1 / 0\nOut.Echo Err.Source", "VBScript runtime error\n"},
    {"On Error Resume Next\nErr.Raise 6\nOut.Echo Err.Number\nErr.Clear\nOut.Echo Err.Number",
     "6\n0\n"},
    {"On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nOut.Echo Err.Number", "0\n"},
    {"Sub S\n On Error Resume Next\n x = 1 / 0\n Out.Echo \"in\", Err.Number\nEnd Sub\n"
     "S\nOut.Echo \"out\"",
     "in 11\nout\n"},
    {"Sub S\n x = 1 / 0\n Out.Echo \"not here\"\nEnd Sub\nOn Error Resume Next\nS\n"
     "Out.Echo \"caller\", Err.Number",
     "caller 11\n"},
    {"On Error Resume Next\nIf 1 / 0 Then\n Out.Echo \"then\"\nEnd If\nOut.Echo \"end\"",
     "then\nend\n"},
    {"On Error Resume Next\nErr.Raise 1000, \"me\", \"mine\"\nOut.Echo Err.Number, Err.Source, "
     "Err.Description",
     "1000 me mine\n"},
    {"On Error Resume Next\nErr.Raise 9\nOut.Echo Err.Description", "Subscript out of range\n"},
    {"Out.Echo Err.Number, Err = 0, TypeName(Err)", "0 True Object\n"},
    {"On Error Resume Next\nErr.Number = 5\nOut.Echo Err.Number, Err.Description", "5 \n"},
    {"On Error Resume Next\nOut.Nope\nOut.Echo Err.Number", "438\n"},
    {"On Error Resume Next\nFor i = 1 To 3\n x = 1 / 0\nNext\nOut.Echo i", "4\n"},
    {"On Error Resume Next\nErr.Raise 1001, \"S\", \"D\", \"help.chm\", 42\n"
     "Out.Echo Err.HelpFile, Err.HelpContext\nErr.Description = \"new\"\nErr.Source = \"src\"\n"
     "Out.Echo Err.Number, Err.Source, Err.Description",
     "help.chm 42\n1001 src new\n"},
    {"Class C\n Private secret\nEnd Class\nSet o = New C\nOn Error Resume Next\n"
     "x = o.secret\nOut.Echo Err.Number",
     "438\n"},
    {"Class C\n Property Get P: P = 1: End Property\nEnd Class\nSet o = New C\n"
     "On Error Resume Next\no.P = 5\nOut.Echo Err.Number, o.P",
     "450 1\n"},
    {"Sub Deep(n)\n If n = 0 Then Err.Raise 7\n Deep n - 1\nEnd Sub\nOn Error Resume Next\n"
     "Deep 5\nOut.Echo Err.Number, Err.Description",
     "7 Out of memory\n"},
};

TEST(SyntaxErrorReport, AbsurdNestingIsAnErrorNotACrash) {
    std::string deep = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
    ScriptOutcome r = RunVbs(deep);
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(r.error.number, 1001);
    std::string negations = "x = " + std::string(100000, '-') + "1";
    EXPECT_TRUE(RunVbs(negations).error.reported);
    std::string ifs;
    for (int i = 0; i < 3000; ++i) ifs += "If True Then\n";
    EXPECT_TRUE(RunVbs(ifs).error.reported);
}

TEST(RuntimeErrorReport, ModerateNestingStillWorks) {
    std::string nested = "Out.Echo " + std::string(100, '(') + "1" + std::string(100, ')');
    ScriptOutcome r = RunVbs(nested);
    EXPECT_FALSE(r.error.reported) << r.error.description;
    EXPECT_EQ(r.output, "1\n");
}

class OnErrorOutput : public ::testing::TestWithParam<OutputCase> {};
TEST_P(OnErrorOutput, MatchesDocumentedBehaviour) {
    ExpectOutput(GetParam());
}
INSTANTIATE_TEST_SUITE_P(OnError, OnErrorOutput, ::testing::ValuesIn(kOnError));

}  // namespace
}  // namespace tarnix::test
