// x = x & a & b & ...: the statement that builds pages. The pieces are
// joined onto x's own buffer when that gives what the & operator gives;
// every case here must read exactly as the general evaluation does: x
// first, then the pieces from left to right, each joined as it comes.
#include <string>

#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class Append : public ::testing::TestWithParam<OutputCase> {};
TEST_P(Append, GivesWhatTheOperatorGives) {
    ExpectOutput(GetParam());
}

const OutputCase kAppendCases[] = {
    // The common loop, in global code and inside a procedure.
    {"s = \"\"\nFor i = 1 To 3\n s = s & \"<td>\" & i & \"</td>\"\nNext\nOut.Echo s",
     "<td>1</td><td>2</td><td>3</td>\n"},
    {"Function Row(n)\n Dim r, i: r = \"<tr>\"\n For i = 1 To n: r = r & \"<td>\" & i & \"</td>\": "
     "Next\n Row = r & \"</tr>\"\nEnd Function\nOut.Echo Row(2)",
     "<tr><td>1</td><td>2</td></tr>\n"},
    // x itself among the pieces: its value before the statement.
    {"s = \"ab\"\ns = s & \"-\" & s & \"-\" & (s)\nOut.Echo s", "ab-ab-ab\n"},
    // The target passed by reference, and the same variable as a piece.
    {"Sub Add(a, b)\n a = a & \"-\" & b & \"!\"\nEnd Sub\nv = \"x\"\nAdd v, v\nAdd v, v\nOut.Echo v",
     "x-x!-x-x!!\n"},
    // A call among the pieces that changes x: x was read before it.
    {"Function F()\n s = \"X\": F = \"f\"\nEnd Function\ns = \"a\"\ns = s & \"1\" & F() & \"2\"\n"
     "Out.Echo s",
     "a1f2\n"},
    // The same with a Function named without parentheses.
    {"Function F\n s = \"Z\": F = \"f\"\nEnd Function\ns = \"a\"\ns = s & \"-\" & F & \"-\"\nOut.Echo s",
     "a-f-\n"},
    // A call that changes x through a ByRef parameter.
    {"Function G(t)\n t = \"changed\": G = \"g\"\nEnd Function\nSub Wrap(a)\n a = a & \"[\" & G(a) "
     "& \"]\"\nEnd Sub\nv = \"x\"\nWrap v\nOut.Echo v",
     "x[g]\n"},
    // A call that changes a later piece: that piece is read after the call.
    {"Function H()\n p = \"new\": H = \"h\"\nEnd Function\np = \"old\"\ns = \"\"\n"
     "s = s & H() & p & \"|\"\nOut.Echo s",
     "hnew|\n"},
    // An object piece whose default property changes x and a later piece.
    {"Class C\n Public Default Property Get V\n s = \"gone\": q = \"late\": V = \"obj\"\n End "
     "Property\nEnd Class\nSet o = New C\nq = \"early\"\ns = \"a\"\ns = s & \"(\" & o & \")\" & q\n"
     "Out.Echo s",
     "a(obj)late\n"},
    // x holding an object: its default property is read, and the text
    // replaces the object in the variable.
    {"Class Holder\n Private m\n Public Default Property Get V: V = m: End Property\n"
     " Public Property Let V(x): m = x: End Property\nEnd Class\n"
     "Set d = New Holder\nd.V = \"o\"\nSet s = d\ns = s & \"a\" & \"b\"\nOut.Echo d.V, s, TypeName(s)",
     "o oab String\n"},
    // Null and Empty pieces and targets.
    {"s = \"a\": n = Null: e = Empty\ns = s & n & \"b\" & e & \"c\"\nOut.Echo s, TypeName(s)",
     "abc String\n"},
    {"s = Null: n = Null\ns = s & n & n\nOut.Echo IsNull(s)", "True\n"},
    {"s = Null\ns = s & \"a\" & \"b\"\nOut.Echo s, TypeName(s)", "ab String\n"},
    // x not a string yet.
    {"s = 5\ns = s & 6 & 7\nOut.Echo s, TypeName(s)", "567 String\n"},
    {"Dim s\ns = s & 1 & 2\nOut.Echo s, TypeName(s)", "12 String\n"},
    {"s = True\ns = s & \"-\" & False\nOut.Echo s", "True-False\n"},
    // Numbers, dates, currency and Booleans as the & operator writes them.
    {"s = \"\"\ns = s & 1.5 & \"|\" & True & \"|\" & CCur(2.25) & \"|\" & CByte(7) & \"|\" & "
     "#1/2/2003# & \"|\" & -32768\nOut.Echo s",
     "1.5|True|2.25|7|1/2/2003|-32768\n"},
    // Named constants and Const values.
    {"Const SEP = \";\"\ns = \"a\"\ns = s & SEP & \"b\" & vbTab & \"c\"\n"
     "Out.Echo Replace(s, vbTab, \"<tab>\")",
     "a;b<tab>c\n"},
    // An odd-length byte string joins byte for byte.
    {"b = ChrB(65)\ns = \"xy\"\ns = s & \"z\" & b\nt = (\"xy\" & \"z\") & b\n"
     "Out.Echo LenB(s), s = t",
     "7 True\n"},
    // A class field as a piece, inside a method.
    {"Class Builder\n Private m\n Function Build()\n m = \"f\": Dim t, i: t = \"\"\n"
     " For i = 1 To 2: t = t & \"[\" & m & i & \"]\": Next\n Build = t\n End Function\nEnd Class\n"
     "Set k = New Builder\nOut.Echo k.Build()",
     "[f1][f2]\n"},
    // An array piece is a type mismatch and leaves x as it was.
    {"On Error Resume Next\na = Array(1)\ns = \"x\"\ns = s & \"y\" & a\nOut.Echo Err.Number, s",
     "13 x\n"},
};
INSTANTIATE_TEST_SUITE_P(Pieces, Append, ::testing::ValuesIn(kAppendCases));

// Each statement run as written and with x in parentheses (which is never
// joined in place) must leave the same text and subtype.
TEST(AppendEquivalence, InPlaceAndGeneralFormsAgree) {
    const char* setups[] = {
        "s = \"start\"", "s = 12", "s = Null", "s = Empty", "s = ChrB(66)", "s = #5/6/2007#",
    };
    const char* pieces[] = {
        "\"a\" & \"b\"",          "1 & 2.5",        "n & \"x\"",   "e & e",
        "\"<\" & s & \">\" & s", "CByte(3) & b & c", "True & n & 7", "ChrB(67) & \"d\"",
    };
    for (const char* setup : setups) {
        for (const char* piece : pieces) {
            std::string prelude = std::string("n = Null: e = Empty: b = ChrB(68): c = CCur(1.5)\n") +
                                  setup + "\n";
            std::string shown = "\nOut.Echo TypeName(s), LenB(s) & \":\" & s\n";
            std::string inPlace = prelude + "s = s & " + piece + shown;
            std::string general = prelude + "s = (s) & " + piece + shown;
            ScriptOutcome a = RunVbs(inPlace);
            ScriptOutcome g = RunVbs(general);
            EXPECT_FALSE(a.error.reported) << inPlace << a.error.description;
            EXPECT_FALSE(g.error.reported) << general << g.error.description;
            EXPECT_FALSE(a.output.empty()) << inPlace;
            EXPECT_EQ(a.output, g.output) << inPlace;
        }
    }
}

// A long loop of appends keeps every piece (the buffer grows many times).
TEST(AppendEquivalence, LongLoopKeepsEveryPiece) {
    ScriptOutcome r = RunVbs(
        "s = \"\"\nFor i = 1 To 20000\n s = s & \"<\" & i & \">\"\nNext\n"
        "ok = True\np = 1\nFor i = 1 To 20000\n t = \"<\" & i & \">\"\n"
        " If Mid(s, p, Len(t)) <> t Then ok = False\n p = p + Len(t)\nNext\n"
        "Out.Echo ok, p - 1 = Len(s)");
    EXPECT_FALSE(r.error.reported) << r.error.description;
    EXPECT_EQ(r.output, "True True\n");
}

}  // namespace
}  // namespace tarnix::test
