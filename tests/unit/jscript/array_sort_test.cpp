// Array.prototype.sort: stable (equal keys keep their order), the same order
// on every run, and the language's placement of undefined and holes.
#include <gtest/gtest.h>

#include "jscript_test_util.h"

namespace tarnix::test {
namespace {

struct SortCase {
    const char* code;  // ends with an Out.Echo of the result
    const char* expected;
};

class ArraySort : public ::testing::TestWithParam<SortCase> {};

TEST_P(ArraySort, OrdersAsTheLanguageSays) {
    RegisterJScriptTestClasses();
    ScriptOutcome r = RunScript(u"JScript", GetParam().code);
    EXPECT_TRUE(r.ok()) << r.error.description;
    EXPECT_EQ(r.output, GetParam().expected);
}

const SortCase kSortCases[] = {
    // Records with equal keys keep their input order.
    {"var a = [];\nfor (var i = 0; i < 40; i++) a.push({k: i % 3, n: i});\n"
     "a.sort(function (x, y) { return x.k - y.k; });\nvar s = [];\n"
     "for (var i = 0; i < a.length; i++) s.push(a[i].n);\nOut.Echo(s.join(','));",
     "0,3,6,9,12,15,18,21,24,27,30,33,36,39,1,4,7,10,13,16,19,22,25,28,31,34,37,"
     "2,5,8,11,14,17,20,23,26,29,32,35,38\n"},
    // Without a function: by text, code unit order.
    {"Out.Echo([10, 9, 1, 'b', 'B', 100, 'a'].sort().join(','));", "1,10,100,9,B,a,b\n"},
    // undefined after the values, holes after undefined; sort returns the array.
    {"var a = [3, undefined, 1, , 2];\nvar b = a.sort();\n"
     "Out.Echo(b === a, a.length, a.join(','), 3 in a, 4 in a);",
     "True 5 1,2,3,, True False\n"},
    // A comparison giving NaN or non-numbers counts as equal.
    {"Out.Echo([3, 1, 2].sort(function () { return NaN; }).join(','));", "3,1,2\n"},
    {"Out.Echo([5, 1, 4].sort(function (a, b) { return b - a; }).join(','));", "5,4,1\n"},
    // Array-likes are sorted in place.
    {"var o = {length: 3, 0: 'c', 1: 'a', 2: 'b'};\nArray.prototype.sort.call(o);\n"
     "Out.Echo(o[0] + o[1] + o[2]);",
     "abc\n"},
    // An error thrown by the comparison reaches the script.
    {"try { [2, 1].sort(function () { throw 'stop'; }); } catch (e) { Out.Echo(e); }", "stop\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ArraySort, ::testing::ValuesIn(kSortCases));

// The same input gives the same order on every run.
TEST(ArraySortRuns, SameOrderEveryRun) {
    RegisterJScriptTestClasses();
    const char* code =
        "var a = [];\nfor (var i = 0; i < 500; i++) a.push({k: (i * 7919) % 13, n: i});\n"
        "a.sort(function (x, y) { return x.k < y.k ? -1 : x.k > y.k ? 1 : 0; });\n"
        "var s = 0;\nfor (var i = 0; i < a.length; i++) s = (s * 31 + a[i].n) % 1000003;\n"
        "Out.Echo(s);";
    std::string first = RunScript(u"JScript", code).output;
    ASSERT_FALSE(first.empty());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RunScript(u"JScript", code).output, first);
}

}  // namespace
}  // namespace tarnix::test
