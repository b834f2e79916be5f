// Random mutations of valid scripts must compile or fail with a reported
// compilation error: never crash, never fail silently. Bounded and seeded,
// so every run checks the same inputs (the sanitizer build runs it too).
#include <random>
#include <string>

#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

const char* const kSeeds[] = {
    "Option Explicit\nDim a, b(3), c()\nReDim Preserve c(5)\na = &H1F + &O17 * 2.5E3 - 1\n"
    "b(1) = \"x\"\"y\" & Chr(65)\nIf a > 3 Then b(2) = #1/31/2000# Else b(2) = Null\n",
    "Class Point\n Private mX\n Public Y\n Public Default Property Get X\n  X = mX\n End Property\n"
    " Public Property Let X(v)\n  mX = v\n End Property\n Sub Class_Initialize\n  mX = 0\n"
    " End Sub\nEnd Class\nSet p = New Point\np.X = 3: Out.Echo p.X, p",
    "Function F(ByVal n, ByRef m)\n If n <= 1 Then\n  F = 1\n  Exit Function\n End If\n"
    " F = n * F(n - 1, m)\nEnd Function\nSub S()\n Call F(5, x)\nEnd Sub\nS",
    "For i = 10 To 1 Step -2.5\n Select Case i\n  Case 1, 2, 3\n   Out.Echo \"low\"\n"
    "  Case Else\n   Out.Echo i Mod 3, i \\ 2, i ^ 2\n End Select\nNext\n"
    "Do While x < 3: x = x + 1: Loop\nDo\n x = x - 1\nLoop Until x = 0\nWhile False\nWend",
    "On Error Resume Next\nErr.Raise 5\nOn Error GoTo 0\nWith CreateObject(\"x\")\n"
    " .Go 1, , 3\n .Value(1) = _\n   2\nEnd With\nFor Each v In Array(1, \"a\", Empty)\n"
    " Out.Write v & vbCrLf\nNext\nSet o = Nothing\nIf o Is Nothing Then Out.Echo \"none\"",
    "Const K = -1, S = \"text\" ' comment\nRem another\nPrivate Function [odd name](a)\n"
    " [odd name] = Not a And True Or False Xor a Eqv 1 Imp 0\nEnd Function\n"
    "x = Eval(\"1 + 2\"): Execute \"y = 3\": Set r = GetRef(\"odd name\")",
};

const char* const kTokens[] = {
    "End",   "If",     "Then",    "Else",    "Class", "Sub",      "Function", "Next",   "Loop",
    "With",  "Set",    "New",     "Dim",     "ReDim", "Preserve", "Select",   "Case",   "Property",
    "Get",   "Let",    "Exit",    "Do",      "While", "Wend",     "For",      "Each",   "In",
    "To",    "Step",   "Call",    "On",      "Error", "Resume",   "GoTo",     "Option", "Explicit",
    "Const", "Public", "Private", "Default", "Me",    "Nothing",  "Is",       "Mod",    " _\n",
    "\n",    ":",      "(",       ")",       ",",     "\"",       "#",        "&H",     "&O",
    "[",     "]",      ".",       "=",       "'",     "1E",       "&",        "-",      "\\",
};

std::string Mutate(std::string text, std::mt19937& rng) {
    auto pick = [&rng](size_t n) { return size_t(rng() % (n ? n : 1)); };
    const int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        const size_t at = pick(text.size() + 1);
        switch (rng() % 5) {
            case 0:  // drop a span
                text.erase(at, pick(8) + 1);
                break;
            case 1:  // insert a token
                text.insert(at, std::string(" ") + kTokens[pick(std::size(kTokens))] + " ");
                break;
            case 2:  // replace one byte, including control and non-ASCII bytes
                if (at < text.size()) text[at] = char(rng() & 0xFF);
                break;
            case 3:  // duplicate a span
                if (at < text.size()) text.insert(at, text.substr(at, pick(16) + 1));
                break;
            default:  // swap in part of another seed
                text.insert(at, std::string(kSeeds[pick(std::size(kSeeds))]).substr(0, pick(40)));
                break;
        }
    }
    return text;
}

TEST(CompileFuzz, MutatedScriptsCompileOrReportAnError) {
    std::mt19937 rng(20261213);
    int compiled = 0, refused = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string code = Mutate(kSeeds[i % std::size(kSeeds)], rng);
        ScriptTestHost host(u"VBScript");
        const HRESULT hr = host.Parse(code);
        if (SUCCEEDED(hr)) {
            ++compiled;
            EXPECT_FALSE(host.outcome().error.reported) << code;
        } else {
            ++refused;
            ASSERT_TRUE(host.outcome().error.reported) << "silent failure for:\n" << code;
            EXPECT_EQ(host.outcome().error.count, 1) << code;
        }
    }
    // Both outcomes must occur, or the mutations test nothing.
    EXPECT_GT(compiled, 100);
    EXPECT_GT(refused, 100);
}

// Chains of binary operators tens of thousands long (in the text and
// through Eval) compile without deep native recursion, and run.
TEST(CompileFuzz, LongOperatorChainsCompileAndRun) {
    const int kTerms = 80000;
    std::string constant = "x = 1", variable = "y = 1\nz = y", compare = "w = (1 = 1)";
    for (int i = 1; i < kTerms; ++i) {
        constant += " + 1";
        variable += i % 2 ? " + y" : " - y * 1";
        compare += " = True";
    }
    std::string eval = "e = Eval(\"" + constant.substr(4) + "\")";
    ScriptOutcome r =
        RunVbs(constant + "\n" + variable + "\n" + compare + "\n" + eval + "\nOut.Echo x, z, w, e");
    EXPECT_FALSE(r.error.reported) << r.error.number << " " << r.error.description;
    // z alternates +y and -y*1 over 79,999 operators: 1 + y once more.
    EXPECT_EQ(r.output, "80000 2 True 80000\n");
}

// Nesting deeper than the parser allows is refused with one clear error.
TEST(CompileFuzz, DeepNestingIsACompileError) {
    std::string code = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
    ScriptOutcome r = RunVbs(code);
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(r.error.count, 1);
}

}  // namespace
}  // namespace tarnix::test
