// The call-site rewrite: a table of (source, rewritten) pairs.

#include "engines/jscript/assign_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnix::jscript {
namespace {

struct RewriteCase {
    const char* name;
    const char* source;
    const char* rewritten;
};

constexpr RewriteCase kCases[] = {
    {"PlainCodeUnchanged", "var a = b + c; x = y;", "var a = b + c; x = y;"},
    {"PropertyReadUnchanged", "x = obj.prop;", "x = obj.prop;"},
    {"MemberCall", "obj.Method(1, 2);", "obj[__tarnixCall=\"Method\"](1, 2);"},
    {"ChainedMemberCalls", "a.b.c(x).d();", "a.b[__tarnixCall=\"c\"](x)[__tarnixCall=\"d\"]();"},
    {"MemberCallAcrossBlanks", "o . f /* c */ (1)", "o [__tarnixCall=\"f\"]  /* c */ (1)"},
    {"MemberCallAcrossLines", "o\n  .f\n  (1)", "o\n  [__tarnixCall=\"f\"]\n  (1)"},
    {"CallAssignment", "Application(\"k\") = v;", "Application(__tarnixRef, \"k\").v = v;"},
    {"CallAssignmentNoArguments", "f() = 1;", "f(__tarnixRef).v = 1;"},
    {"MemberCallAssignment", "d.Item(\"k\") = v;",
     "d[__tarnixCall=\"Item\"](__tarnixRef, \"k\").v = v;"},
    {"CompoundAssignment", "c(1) += 2; c(2) >>>= 1;",
     "c(__tarnixRef, 1).v += 2; c(__tarnixRef, 2).v >>>= 1;"},
    {"ComparisonIsNotAssignment", "if (f(1) == 2 || f(2) === 3 || f(3) >= 1) {}",
     "if (f(1) == 2 || f(2) === 3 || f(3) >= 1) {}"},
    {"ParenthesisedNameIsNotACall", "(a) = 1; if (x) y = 2;", "(a) = 1; if (x) y = 2;"},
    {"KeywordBeforeParenthesis", "while (i) j = 1; return (k) = 2;",
     "while (i) j = 1; return (k) = 2;"},
    {"NestedCallInArguments", "D(f(1)) = g(2);", "D(__tarnixRef, f(1)).v = g(2);"},
    {"AssignmentSpansLines", "D(\n  'k'\n) =\n  1;", "D(__tarnixRef, \n  'k'\n).v =\n  1;"},
    {"Strings", "s = 'a.b(1) = 2' + \"f(x) = y\";", "s = 'a.b(1) = 2' + \"f(x) = y\";"},
    {"EscapedQuotes", "s = 'it\\'s o.f()'; t = \"\\\"o.g()\";",
     "s = 'it\\'s o.f()'; t = \"\\\"o.g()\";"},
    {"LineComment", "x = 1; // o.f(1) = 2\ny = 2;", "x = 1; // o.f(1) = 2\ny = 2;"},
    {"BlockComment", "/* o.f(1) = 2\n  f(2) = 3 */ z();", "/* o.f(1) = 2\n  f(2) = 3 */ z();"},
    {"RegexLiteral", "r = /o.f(1) = 2/g; q = /[/]a.b(/;", "r = /o.f(1) = 2/g; q = /[/]a.b(/;"},
    {"RegexAfterKeyword", "return /a.b(c)/.test(s);", "return /a.b(c)/[__tarnixCall=\"test\"](s);"},
    {"DivisionIsNotRegex", "x = a / b.c(2) / 3;", "x = a / b[__tarnixCall=\"c\"](2) / 3;"},
    {"NumberWithDot", "x = 1.5 + .5 + 1e-3;", "x = 1.5 + .5 + 1e-3;"},
    {"NumberMethod", "x = 1..toString();", "x = 1.[__tarnixCall=\"toString\"]();"},
    {"ComputedMemberCall", "o['f'](1); o[k + 1] (2);",
     "o[__tarnixCall=('f')](1); o[__tarnixCall=(k + 1)] (2);"},
    {"ComputedMemberReadUnchanged", "x = o['f']; y = a[0][1]; z = [f](1);",
     "x = o['f']; y = a[0][1]; z = [f](1);"},
    {"KeywordPropertyCall", "o.delete(k);", "o[__tarnixCall=\"delete\"](k);"},
    {"FunctionDeclaration", "function f(a) { return a; }", "function f(a) { return a; }"},
    {"TypeofName", "if (typeof x == 'undefined') y = typeof\n  z;",
     "if ((typeof x === \"function\" ? __tarnixTypeof(x) : typeof  x) == 'undefined') "
     "y = (typeof z === \"function\" ? __tarnixTypeof(z) : typeof \n  z);"},
    {"TypeofChain", "t = typeof a.b[c](1) + 'x';",
     "t = __tarnixTypeof( a.b[__tarnixCall=(c)](1)) + 'x';"},
    {"TypeofNested", "t = typeof D(typeof k) === 's';",
     "t = __tarnixTypeof( D((typeof k === \"function\" ? __tarnixTypeof(k) : typeof  k))) === "
     "'s';"},
    {"TypeofOtherOperands", "a = typeof (x); b = typeof null; c = typeof 'k'; d = o.typeof;",
     "a = typeof (x); b = typeof null; c = typeof 'k'; d = o.typeof;"},
};

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, Rewrites) {
    const RewriteCase& c = GetParam();
    std::string out = RewriteBridgeSyntax(c.source);
    EXPECT_EQ(out, c.rewritten);
    std::string_view in(c.source);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(in.begin(), in.end(), '\n'));
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(RewriteLines, EveryLineKeepsItsNumber) {
    // Each line holds one rewritten form; its number must not move.
    const char* source =
        "D('a') = 1;\n"
        "o.f(\n"
        "  2);\n"
        "/* D('b') = 2 */ x = '\\\n"
        "continued';\n"
        "marker();\n";
    std::string out = RewriteBridgeSyntax(source);
    size_t line = 0;
    size_t at = out.find("marker");
    for (size_t i = 0; i < at; ++i) line += out[i] == '\n';
    EXPECT_EQ(line, 5u);
}

}  // namespace
}  // namespace tarnix::jscript
