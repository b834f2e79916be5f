// The conversion functions (CBool .. CStr, Hex, Oct) and the number functions
// that keep the subtype (Fix, Int, Round, Abs, Sgn): documented results,
// including rounding half to even and the errors 6, 13 and 94.
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class ConversionOutput : public ::testing::TestWithParam<OutputCase> {};
TEST_P(ConversionOutput, MatchesDocumentedResult) {
    ExpectOutput(GetParam());
}

class ConversionError : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(ConversionError, RaisesDocumentedError) {
    ExpectError(GetParam());
}

const OutputCase kIntegers[] = {
    // Half to even at every integer conversion.
    {"Out.Echo CInt(2.5), CInt(3.5), CInt(-2.5), CInt(-3.5), CInt(2.4999)", "2 4 -2 -4 2\n"},
    {"Out.Echo CLng(0.5), CLng(1.5), CLng(-0.5), CByte(254.5), CByte(0.5)", "0 2 0 254 0\n"},
    {"Out.Echo CInt(32767.4), CInt(-32768.5), CLng(2147483647.4)", "32767 -32768 2147483647\n"},
    {"Out.Echo TypeName(CInt(1)), TypeName(CLng(1)), TypeName(CByte(1))", "Integer Long Byte\n"},
    {"Out.Echo CInt(Empty), CLng(True), CByte(False), CInt(\" 12 \")", "0 -1 0 12\n"},
    {"Out.Echo CLng(#1/2/2003#), CInt(#12:00:00 PM#)", "37623 0\n"},
    // Hexadecimal and octal texts are bit patterns of the target's width.
    {"Out.Echo CLng(\"&H10\"), CInt(\"&HFFFF\"), CLng(\"&HFFFF\"), CLng(\"&H8000\")",
     "16 -1 65535 32768\n"},
    {"Out.Echo CInt(\"&H8000\"), CLng(\"&HFFFFFFFF\"), CLng(\"&O17\"), CByte(\"&HFF\")",
     "-32768 -1 15 255\n"},
    // Numeric texts as the automation parser reads them.
    {"Out.Echo CLng(\"1,000\"), CDbl(\"$12.5\"), CInt(\"(5)\"), CInt(\"5-\"), CDbl(\"1e3\")",
     "1000 12.5 -5 -5 1000\n"},
};
INSTANTIATE_TEST_SUITE_P(Integers, ConversionOutput, ::testing::ValuesIn(kIntegers));

const OutputCase kOthers[] = {
    {"Out.Echo CBool(\"True\"), CBool(\"false\"), CBool(\" TRUE \"), CBool(\"0\"), CBool(\"-2\")",
     "True False True False True\n"},
    {"Out.Echo CBool(0), CBool(0.1), CBool(Empty), TypeName(CBool(1))",
     "False True False Boolean\n"},
    {"Out.Echo CCur(1.23456), CCur(\"0.00005\"), CCur(\"0.00015\"), CCur(\"-1.00025\")",
     "1.2346 0 0.0002 -1.0002\n"},
    {"Out.Echo TypeName(CCur(1)), CCur(\"$1,234.5\"), CCur(\"922337203685477.5807\")",
     "Currency 1234.5 922337203685477.5807\n"},
    {"Out.Echo CSng(1.1), TypeName(CSng(1)), CSng(1/3), CDbl(1/3)",
     "1.1 Single 0.3333333 0.333333333333333\n"},
    {"Out.Echo CDbl(\"1.5\") + 1, TypeName(CDbl(1)), CDbl(True), CDbl(#1/1/2000 6:00#)",
     "2.5 Double -1 36526.25\n"},
    {"Out.Echo CStr(True), CStr(1.5), CStr(-0.25), CStr(1E20), CStr(Empty) = \"\"",
     "True 1.5 -0.25 1E+20 True\n"},
    {"Out.Echo TypeName(CStr(1)), CStr(CCur(2.5)), CStr(#1/2/2003#), Len(CStr(123))",
     "String 2.5 1/2/2003 3\n"},
};
INSTANTIATE_TEST_SUITE_P(Others, ConversionOutput, ::testing::ValuesIn(kOthers));

const ErrorCase kConversionErrors[] = {
    {"x = CInt(32767.5)", 6, 0},      {"x = CInt(-32769)", 6, 0},
    {"x = CInt(\"&H10000\")", 6, 0},  {"x = CByte(256)", 6, 0},
    {"x = CByte(-1)", 6, 0},          {"x = CByte(255.5)", 6, 0},
    {"x = CLng(2147483647.5)", 6, 0}, {"x = CCur(1E15)", 6, 0},
    {"x = CSng(1E39)", 6, 0},         {"x = CBool(\"yes\")", 13, 0},
    {"x = CInt(\"\")", 13, 0},        {"x = CDbl(\"1.2.3\")", 13, 0},
    {"x = CLng(\"12abc\")", 13, 0},   {"x = CStr(Array(1))", 13, 0},
    {"x = CStr(Null)", 94, 0},        {"x = CInt(Null)", 94, 0},
    {"x = CBool(Null)", 94, 0},       {"x = 1\nx = CCur(Null)", 94, 1},
};
INSTANTIATE_TEST_SUITE_P(Conversions, ConversionError, ::testing::ValuesIn(kConversionErrors));

// Objects convert through their default value; an error raised there is the
// error of the call, and an object without one gives 438.
const OutputCase kObjectArguments[] = {
    {"Class C\n Public Default Property Get V\n  V = 25\n End Property\nEnd Class\n"
     "Set o = New C\nOut.Echo CStr(o), CInt(o) + 1, Hex(o), Left(o, 1)",
     "25 26 19 2\n"},
    {"Class C\n Public Default Property Get V\n  Err.Raise 1000, \"C\", \"boom\"\n"
     " End Property\nEnd Class\nSet o = New C\nOn Error Resume Next\nx = CStr(o)\n"
     "Out.Echo Err.Number, Err.Description",
     "1000 boom\n"},
};
INSTANTIATE_TEST_SUITE_P(ObjectArguments, ConversionOutput, ::testing::ValuesIn(kObjectArguments));
const ErrorCase kObjectArgumentErrors[] = {
    {"Class D\nEnd Class\nSet o = New D\nx = CLng(o)", 438, 3},
};
INSTANTIATE_TEST_SUITE_P(ObjectArguments, ConversionError,
                         ::testing::ValuesIn(kObjectArgumentErrors));

const OutputCase kRadix[] = {
    {"Out.Echo Hex(255), Hex(-1), Hex(CLng(-1)), Hex(16), Hex(0)", "FF FFFF FFFFFFFF 10 0\n"},
    // -32768 is the negation of the Long 32768.
    {"Out.Echo Hex(CInt(-32768)), Hex(-32768), Hex(-32769), Hex(65535), Hex(&H7FFFFFFF)",
     "8000 FFFF8000 FFFF7FFF FFFF 7FFFFFFF\n"},
    {"Out.Echo Hex(2.5), Hex(3.5), Hex(-1.5), Hex(\"255\"), Hex(\"&H1F\")", "2 4 FFFFFFFE FF 1F\n"},
    {"Out.Echo Hex(True), Hex(CByte(200)), Hex(Empty), IsNull(Hex(Null)), TypeName(Hex(1))",
     "FFFF C8 0 True String\n"},
    {"Out.Echo Oct(8), Oct(-1), Oct(CLng(-1)), Oct(7), Oct(64.4)", "10 177777 37777777777 7 100\n"},
    {"Out.Echo IsNull(Oct(Null)), Oct(Empty)", "True 0\n"},
};
INSTANTIATE_TEST_SUITE_P(Radix, ConversionOutput, ::testing::ValuesIn(kRadix));

const ErrorCase kRadixErrors[] = {
    {"x = Hex(2147483648)", 6, 0},
    {"x = Oct(-2147483649)", 6, 0},
    {"x = Hex(\"xyz\")", 13, 0},
    {"x = Hex(Array())", 13, 0},
};
INSTANTIATE_TEST_SUITE_P(Radix, ConversionError, ::testing::ValuesIn(kRadixErrors));

const OutputCase kWholeNumbers[] = {
    {"Out.Echo Int(-1.5), Fix(-1.5), Int(1.5), Fix(1.5), Int(-2), Fix(-0.5)", "-2 -1 1 1 -2 0\n"},
    {"Out.Echo TypeName(Int(1.5)), TypeName(Fix(CSng(1.5))), TypeName(Int(CCur(1.5)))",
     "Double Single Currency\n"},
    {"Out.Echo Int(CCur(-1.5)), Fix(\"-2.7\"), TypeName(Fix(\"1\")), Int(Empty), Int(True)",
     "-2 -2 Double 0 -1\n"},
    {"Out.Echo Int(#1/2/2003 6:00 PM#), TypeName(Int(#1/2/2003 6:00 PM#))", "1/2/2003 Date\n"},
    {"Out.Echo IsNull(Int(Null)), IsNull(Fix(Null)), IsNull(Abs(Null)), IsNull(Round(Null))",
     "True True True True\n"},
    {"Out.Echo Round(2.5), Round(-2.5), Round(3.5), Round(1.2345, 2), Round(1.2355, 3)",
     "2 -2 4 1.23 1.236\n"},
    {"Out.Echo Round(0.125, 2), Round(0.375, 2), Round(12345.6789, 0), Round(1.5, 10)",
     "0.12 0.38 12346 1.5\n"},
    {"Out.Echo TypeName(Round(2.5)), TypeName(Round(2)), TypeName(Round(CCur(2.5)))",
     "Double Integer Currency\n"},
    {"Out.Echo Round(\"2.5\"), Round(CCur(1.23456), 3), Round(Empty)", "2 1.235 0\n"},
    {"Out.Echo Abs(-5), Abs(5), Abs(-1.5), Abs(\"-3\"), Abs(Empty), Abs(True)", "5 5 1.5 3 0 1\n"},
    {"Out.Echo TypeName(Abs(-32768)), Abs(-32768), TypeName(Abs(-1)), TypeName(Abs(\"1\"))",
     "Long 32768 Integer Double\n"},
    {"Out.Echo Sgn(-0), Sgn(0), Sgn(-0.0), Sgn(-5), Sgn(7.5), Sgn(-0.001)", "0 0 0 -1 1 -1\n"},
    {"Out.Echo Sgn(Empty), Sgn(True), Sgn(\"3\"), Sgn(CCur(-0.0001)), TypeName(Sgn(1.5))",
     "0 -1 1 -1 Integer\n"},
    // A numeric conversion called as a statement raises 458 once it has
    // converted; a failed conversion reports its own error first.
    {"On Error Resume Next\nFor Each t In Array(\"Call CInt(1)\", \"CLng 2\", \"Call "
     "CDbl(\"\"x\"\")\", "
     "\"Call CByte(300)\", \"Call Abs(-1)\", \"Call CStr(1)\", \"x = CInt(1)\")\n"
     "Err.Clear: Execute t: Out.Write Err.Number & \" \"\nNext",
     "458 458 13 6 0 0 0 "},
    // A Single compared with a Double is compared at the Single's precision.
    {"Out.Echo CSng(0.1) = 0.1, CSng(0.001 * 0.001) = 0.000001, 0.1 = CSng(0.1), "
     "CSng(0.1) < 0.1, CDbl(CSng(0.1)) = 0.1, CSng(1.5) > 1.4",
     "True True True False False True\n"},
    // Sgn of Null is "Invalid use of Null", not Null.
    {"On Error Resume Next\nx = Sgn(Null)\nOut.Echo Err.Number, IsEmpty(x)", "94 True\n"},
};
INSTANTIATE_TEST_SUITE_P(WholeNumbers, ConversionOutput, ::testing::ValuesIn(kWholeNumbers));

const ErrorCase kWholeNumberErrors[] = {
    {"x = Int(\"abc\")", 13, 0},  {"x = Fix(Array(1))", 13, 0},
    {"x = Abs(\"x\")", 13, 0},    {"x = Sgn(\"x\")", 13, 0},
    {"x = Round(1.5, -1)", 5, 0}, {"x = Round(1.5, Null)", 94, 0},
    {"x = Round(\"x\")", 13, 0},  {"x = Abs(CCur(\"-922337203685477.5808\"))", 6, 0},
};
INSTANTIATE_TEST_SUITE_P(WholeNumbers, ConversionError, ::testing::ValuesIn(kWholeNumberErrors));

}  // namespace
}  // namespace tarnix::test
