// A script text is read twice: once for what it declares (procedures,
// classes, Dim, Const, assigned names), then statement by statement as its
// top-level code is compiled and the statement's tree dropped. Everything a
// statement may refer to must already be known on the second reading, and
// errors must come out as they would from one reading of the whole text.
#include <string>

#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class ScriptText : public ::testing::TestWithParam<OutputCase> {};
TEST_P(ScriptText, SeesDeclarationsMadeAnywhere) {
    ExpectOutput(GetParam());
}

const OutputCase kDeclarations[] = {
    // A procedure, class and Const written after the code that uses them.
    {"Out.Echo Twice(4), New Box Is Nothing, LIMIT\nFunction Twice(n): Twice = n * 2: End Function\n"
     "Class Box: End Class\nConst LIMIT = 9",
     "8 False 9\n"},
    // A Sub inside a block of top-level code exists from the start.
    {"Hello\nIf False Then\n Sub Hello(): Out.Echo \"hi\": End Sub\nEnd If\nOut.Echo \"end\"",
     "hi\nend\n"},
    // A global assigned only further down is the same variable in a procedure
    // compiled before that line.
    {"Sub Show(): Out.Echo TypeName(later), later: End Sub\nShow\nlater = 5\nShow",
     "Empty \nInteger 5\n"},
    // A Dim inside a later block declares the global for the whole text.
    {"Sub SetIt(): g = \"set\": End Sub\nSetIt\nOut.Echo g\nIf True Then\n Dim g\nEnd If",
     "set\n"},
    // ReDim of a name nobody declared, in a loop.
    {"For i = 1 To 2\n ReDim a(i)\nNext\nOut.Echo UBound(a)", "2\n"},
    // Many statements on one line, and a long run of them.
    {"a = 1: b = a + 1: c = b * 3: Out.Echo a, b, c", "1 2 6\n"},
};
INSTANTIATE_TEST_SUITE_P(Anywhere, ScriptText, ::testing::ValuesIn(kDeclarations));

class ScriptTextError : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(ScriptTextError, ReportsTheFirstErrorOnly) {
    ExpectError(GetParam());
}

const ErrorCase kErrors[] = {
    // A syntax error near the end: nothing runs, the line is the error's.
    {"Out.Echo 1\nx = 2\ny = (3\nOut.Echo 4", 1006, 2},
    // A name declared twice: found before any code runs.
    {"Out.Echo 1\nDim twice\nx = 1\nDim twice", 1041, 3},
    // A Const that is not a literal.
    {"x = 1\nConst c = x", 1045, 1},
    // An error found while compiling the top-level code (after the first
    // reading succeeded).
    {"x = 1\nOut.Echo 2\ny = Me", 1037, 2},
};
INSTANTIATE_TEST_SUITE_P(Errors, ScriptTextError, ::testing::ValuesIn(kErrors));

// A long generated script: every statement compiled, in order.
TEST(ScriptTextLong, RunsEveryStatement) {
    std::string code = "t = 0\n";
    for (int i = 1; i <= 5000; ++i) code += "t = t + " + std::to_string(i) + "\n";
    code += "Out.Echo t\n";
    ScriptOutcome r = RunVbs(code);
    EXPECT_FALSE(r.error.reported) << r.error.description;
    EXPECT_EQ(r.output, std::to_string(5000 * 5001 / 2) + "\n");
}

}  // namespace
}  // namespace tarnix::test
