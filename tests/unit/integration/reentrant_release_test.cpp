// Stores whose old value's release runs script code (Class_Terminate) that
// changes the same container or variable: the container never releases a
// value twice, and the state after the statement is whole. A table of the
// classic cases, then generated programs (seeded, bounded; the sanitizer
// build runs them too) that count every object made and ended.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "language_cases.h"
#include "support/script_test_host.h"

namespace tarnix::test {
namespace {

class ReentrantRelease : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ReentrantRelease, LeavesAWholeState) {
    ExpectScriptOutput(GetParam());
}

// Names used inside procedures are the globals only once declared.
#define GLOBALS "Dim made, ended, g, d, l, a(), h, round\n"
#define TERMINATING_CLASS(body)                               \
    GLOBALS                                                   \
    "Class C\n Sub Class_Terminate\n  On Error Resume Next\n" \
    "  " body "\n  ended = ended + 1\n End Sub\nEnd Class\n"

const LanguageCase kCases[] = {
    // The statement's own assignment wins over the one the release made.
    {u"VBScript", TERMINATING_CLASS("g = Empty") "Set g = New C\ng = 5\nOut.Echo g, ended",
     "5 1\n"},
    {u"VBScript",
     TERMINATING_CLASS(
         "Set g = Nothing") "Set g = New C\nSet g = New C\nOut.Echo TypeName(g), ended",
     "C 1\n"},
    // A dictionary emptied by the release of the value being replaced.
    {u"VBScript",
     TERMINATING_CLASS("d.RemoveAll") "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
                                      "Set d(\"k\") = New C\nSet d(\"k\") = Nothing\n"
                                      "Out.Echo d.Count, ended",
     "0 1\n"},
    {u"VBScript",
     TERMINATING_CLASS(
         "d(\"k\") = \"from terminate\"") "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
                                          "Set d(\"k\") = New C\nd(\"k\") = 1\n"
                                          "Out.Echo d.Count, d(\"k\"), ended",
     "1 from terminate 1\n"},
    // A list emptied, or written at the same place, by the release.
    {u"VBScript",
     TERMINATING_CLASS("l.RemoveAll") "Set l = CreateObject(\"Tarnix.List\")\n"
                                      "l.Add New C\nl(0) = 1\nOut.Echo l.Count, ended",
     "0 1\n"},
    {u"VBScript",
     TERMINATING_CLASS("l(0) = \"from terminate\"") "Set l = CreateObject(\"Tarnix.List\")\n"
                                                    "l.Add New C\nl(0) = 1\n"
                                                    "Out.Echo l.Count, l(0), ended",
     "1 from terminate 1\n"},
    // Array elements: the element is stored, then the release erases or
    // resizes the array (what the release does comes last).
    {u"VBScript",
     TERMINATING_CLASS(
         "Erase a") "ReDim a(2)\nSet a(0) = New C\na(0) = 1\n"
                    "On Error Resume Next\nn = UBound(a)\nOut.Echo IsArray(a), Err.Number, ended",
     "True 9 1\n"},
    {u"VBScript",
     TERMINATING_CLASS("ReDim a(5)") "ReDim a(2)\nSet a(1) = New C\nSet a(1) = Nothing\n"
                                     "Out.Echo UBound(a), TypeName(a(1)), ended",
     "5 Empty 1\n"},
    // Erase detaches the array first: a ReDim in the release makes a new one.
    {u"VBScript",
     TERMINATING_CLASS("ReDim a(9)") "ReDim a(2)\nSet a(0) = New C: Set a(2) = New C\nErase a\n"
                                     "Out.Echo UBound(a), ended",
     "9 2\n"},
    // ReDim Preserve releases the cut elements while the array is locked:
    // the release cannot resize it again (error 10 inside the terminate).
    {u"VBScript",
     TERMINATING_CLASS(
         "ReDim a(9): If Err.Number Then Out.Echo \"locked\", Err.Number") "ReDim a(3)\nSet a(3) = "
                                                                           "New C\nReDim Preserve "
                                                                           "a(1)\n"
                                                                           "Out.Echo UBound(a), "
                                                                           "ended",
     "locked 10\n1 1\n"},
    // A class field: set from outside, the field is a container slot (the
    // release's write comes last); set inside the class, it is a variable
    // (the statement's value wins).
    {u"VBScript",
     TERMINATING_CLASS("h.F = \"from terminate\"") "Class Holder\n Public F\n Sub Put(v): F = v: "
                                                   "End Sub\nEnd Class\nSet h = New Holder\n"
                                                   "Set h.F = New C\nh.F = 2\nOut.Echo h.F, ended\n"
                                                   "Set h.F = New C\nh.Put 3\nOut.Echo h.F, ended",
     "from terminate 1\n3 2\n"},
};
INSTANTIATE_TEST_SUITE_P(Classic, ReentrantRelease, ::testing::ValuesIn(kCases));

// --- generated programs ----------------------------------------------------------

// What a Class_Terminate may do to the containers of the program.
const char* const kTerminateBodies[] = {
    "d.RemoveAll",
    "d(\"k\") = ended",
    "Set d(\"k\") = Nothing",
    "l.RemoveAll",
    "l(0) = ended",
    "l.Add ended",
    "Erase a",
    "ReDim a(3)",
    "ReDim Preserve a(1)",
    "a(0) = ended",
    "g = Empty",
    "h.F = ended",
    "If made < 40 Then Set g = New C",
    "If made < 40 Then Set d(\"k\") = New C",
    "If made < 40 Then Set a(1) = New C",
};

// The statements of the program's body.
const char* const kStatements[] = {
    "Set d(\"k\") = New C",
    "d(\"k\") = 1",
    "Set d(\"j\") = New C",
    "d.Remove \"k\"",
    "d.RemoveAll",
    "l.Add New C",
    "Set l(0) = New C",
    "l(0) = 2",
    "l.Remove 0",
    "l.RemoveAll",
    "ReDim a(3)",
    "ReDim Preserve a(5)",
    "ReDim Preserve a(0)",
    "Set a(0) = New C",
    "Set a(1) = New C",
    "a(0) = 3",
    "Erase a",
    "Set g = New C",
    "g = 5",
    "Set h.F = New C",
    "h.F = 6",
    "Set g = Nothing",
};

std::string GenerateProgram(std::mt19937& rng) {
    auto pick = [&rng](size_t n) { return size_t(rng() % n); };
    std::string text = GLOBALS "Class C\n Sub Class_Initialize\n  made = made + 1\n End Sub\n";
    text += " Sub Class_Terminate\n  On Error Resume Next\n";
    for (size_t i = 0, n = 1 + pick(3); i < n; ++i)
        text += std::string("  ") + kTerminateBodies[pick(std::size(kTerminateBodies))] + "\n";
    text += "  ended = ended + 1\n End Sub\nEnd Class\n";
    text += "Class Holder\n Public F\nEnd Class\n";
    text +=
        "On Error Resume Next\n"
        "Set d = CreateObject(\"Tarnix.Dictionary\")\n"
        "Set l = CreateObject(\"Tarnix.List\")\n"
        "Set h = New Holder\nReDim a(2)\n";
    for (size_t i = 0, n = 10 + pick(30); i < n; ++i)
        text += std::string(kStatements[pick(std::size(kStatements))]) + "\n";
    // Everything goes, until nothing is left: a terminate may store new
    // objects (at most 40 in them).
    text +=
        "Do\n"
        " round = round + 1\n"
        " d.RemoveAll: l.RemoveAll: Erase a: g = Empty: h.F = Empty\n"
        "Loop While made > ended And round < 1000\n"
        "Set d = Nothing: Set l = Nothing: Set h = Nothing\n"
        "Out.Echo made, ended\n";
    return text;
}

TEST(ReentrantReleaseFuzz, EveryObjectEndsOnce) {
    std::mt19937 rng(20261214);
    constexpr int kPrograms = 150;
    for (int i = 0; i < kPrograms; ++i) {
        const std::string program = GenerateProgram(rng);
        ScriptOutcome r = RunScript(u"VBScript", program);
        ASSERT_FALSE(r.error.reported)
            << r.error.number << " " << r.error.description << " (line " << r.error.line << ")\n"
            << program;
        // "made ended": as many objects ended as were made, none twice.
        const size_t space = r.output.find(' ');
        ASSERT_NE(space, std::string::npos) << r.output << "\n" << program;
        const std::string made = r.output.substr(0, space);
        const std::string ended = r.output.substr(space + 1);
        EXPECT_EQ(made + "\n", ended) << program;
    }
}

}  // namespace
}  // namespace tarnix::test
