// Host objects inside JScript: the bridge cases as a table of scripts and
// the output they must produce, plus the checks that need the host side.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "jscript_test_util.h"
#include "platform/datetime.h"

namespace tarnix::test {
namespace {

struct BridgeCase {
    const char* name;
    const char* code;
    const char* output;
};

// Each script writes through Out; the output is what Out collected.
constexpr BridgeCase kBridgeCases[] = {
    {"PropertyGetPut", "D.Name = 'x'; Out.Echo(D.Name);", "x\n"},
    {"MethodCall", "D.Add('a', 1); D.Add('b', 'two'); Out.Echo(D.Count, D.Item('b'));", "2 two\n"},
    {"NamesIgnoreCase", "D.add('a', 1); Out.Echo(D.COUNT);", "1\n"},
    {"DefaultMemberCall", "D.Add('k', 5); Out.Echo(D('k'));", "5\n"},
    {"DefaultMemberPut", "D('k') = 7; Out.Echo(D('k'), D.Count);", "7 1\n"},
    {"IndexedPropertyPut", "D.Item('k') = 'v'; Out.Echo(D.Item('k'));", "v\n"},
    {"IndexedPutCompound", "D('n') = 1; D('n') += 4; D.Item('n') *= 3; Out.Echo(D('n'));", "15\n"},
    {"PutInsideExpression", "var r = (D('a') = 3) + 1; Out.Echo(r, D('a'));", "4 3\n"},
    {"PutSpansLines", "D(\n  'k'\n) =\n  'multi';\nOut.Echo(D('k'));", "multi\n"},
    {"MethodHeldAsValue", "var add = D.Add; add('z', 1); Out.Echo(D.Count);", "1\n"},
    {"MethodReferenceIsStable", "var f = D.Add; f('a', 1); Out.Echo(f === D.Add, typeof f);",
     "True function\n"},
    {"ComputedMethodCall", "var m = 'Add'; D[m]('a', 1); D['Touch'](); Out['Echo'](D.Count);",
     "1\n"},
    {"MethodCallAcrossLines", "D\n  .Add('a', 1);\nOut.Echo(D\n.Count);", "1\n"},
    {"ValueOfHostObject", "D.Add('k', 1); Out.Echo('' + D.Name, D.Name + D.Count);",
     "dict dict1\n"},
    {"Enumerator",
     "D.Add('a', 1); D.Add('b', 2); var s = '';\n"
     "for (var e = new Enumerator(D); !e.atEnd(); e.moveNext()) s += e.item();\n"
     "e.moveFirst(); Out.Echo(s, e.item(), e.atEnd());",
     "ab a False\n"},
    {"EnumeratorOfNothing", "var e = new Enumerator(); Out.Echo(e.atEnd(), e.item());", "True \n"},
    {"VBArrayToArray",
     "D.Add('a', 1); D.Add('b', 2);\nvar a = new VBArray(D.Keys()).toArray();\n"
     "Out.Echo(a.length, a.join('|'), a instanceof Array);",
     "2 a|b True\n"},
    {"VBArrayMatrix",
     "var m = new VBArray(D.Matrix());\n"
     "Out.Echo(m.dimensions(), m.lbound(), m.ubound(1), m.ubound(2), m.getItem(1, 2));\n"
     "Out.Echo(m.toArray().join(','));",
     "2 0 1 2 12\n0,10,1,11,2,12\n"},
    {"VBArrayGoesBackToHost", "D('keys') = D.Keys(); Out.Echo(new VBArray(D('keys')).ubound());",
     "-1\n"},
    {"HostErrorCaught",
     "try { D.Fail('boom'); } catch (e) {\n"
     "  Out.Echo(e.description, e.message, e.number, e.source, e instanceof Error);\n}",
     "boom boom -2147205115 TestDictionary True\n"},
    {"HostErrorBadArgumentCount",
     "try { D.Count(1); } catch (e) { Out.Echo(e.number & 0xFFFF, e.description); }",
     "450 Wrong number of arguments or invalid property assignment\n"},
    {"UnknownMethod",
     "try { D.Nope(1); } catch (e) { Out.Echo(e.number & 0xFFFF, e.description); }",
     "438 Object doesn't support this property or method\n"},
    {"TypeofAnswersAsTheClassicEngine",
     "var o = D; Out.Echo(typeof D, typeof o, typeof D.Add, typeof D('none'), typeof nowhere,\n"
     "         typeof D.Count, typeof (function () {}), typeof {}, typeof 1);",
     "object object function undefined undefined number function object number\n"},
    {"UnknownPropertyReadsUndefined", "Out.Echo(typeof D.Nope, 'Count' in D, 'Nope' in D);",
     "undefined True False\n"},
    {"UndefinedIdentifier",
     "try { x = y + 1; } catch (e) { Out.Echo(e.number & 0xFFFF, e.description, e.name); }",
     "5009 'y' is undefined ReferenceError\n"},
    {"NotCallable",
     "var q = 1; try { q(); } catch (e) { Out.Echo(e.number & 0xFFFF, e.description); }",
     "5002 Object expected\n"},
    {"ScriptObjectRoundTrip",
     "var o = {a: 1}; D.Held = o; Out.Echo(D.Held === o, D.Held.a);\n"
     "var arr = [1, 2, 3]; D('arr') = arr; Out.Echo(D('arr') === arr, D('arr')[1]);",
     "True 1\nTrue 2\n"},
    {"ScriptArrayEnumeratedByHost", "Out.Echo(D.Concat([1, 'a', true]), D.Concat([]));",
     "1,a,True \n"},
    {"HostObjectRoundTrip",
     "var x = new ActiveXObject('Test.Dictionary'); D.Held = x; x.Name = 'other';\n"
     "Out.Echo(D.Held.Name);",
     "other\n"},
    {"FunctionAsEventHandler", "Out.Echo(D.Call(function (x) { return x * 2; }, 21));", "42\n"},
    {"HostCallsScriptMethodByName",
     "var o = {n: 3, times: function (x) { return this.n * x; }};\n"
     "Out.Echo(D.CallNamed('times', o, 4), String(D.CallNamed('times', o, 'a')));",
     "12 NaN\n"},
    {"ScriptErrorThroughHost",
     "try { D.Call(function () { throw new Error('inner'); }); }\n"
     "catch (e) { Out.Echo(e.description); }",
     "inner\n"},
    {"ActiveXObject",
     "var x = new ActiveXObject('Test.Dictionary'); x.Add('a', 1); Out.Echo(x.Count, x.Item('a'));",
     "1 1\n"},
    {"ActiveXObjectUnknown",
     "try { new ActiveXObject('No.Such.Class'); } catch (e) {\n"
     "  Out.Echo(e.number & 0xFFFF, e.description);\n}",
     "429 Automation server can't create object\n"},
    {"GetObjectByClass", "var x = GetObject('', 'Test.Dictionary'); Out.Echo(x.Count);", "0\n"},
    {"ScriptEngineFunctions",
     "Out.Echo(ScriptEngine(), ScriptEngineMajorVersion(), ScriptEngineMinorVersion(),\n"
     "         typeof ScriptEngineBuildVersion());",
     "JScript 5 8 number\n"},
    {"LanguageSanity",
     "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
     "var o = {f: function () { return this.v; }, v: 'me'};\n"
     "Out.Echo(fib(15), [3, 1, 2].sort().join(), /a(b+)/.exec('xabbb')[1], o.f(),\n"
     "         JSON.stringify({a: [1, 'x']}), 7 / 2, 'abc'.toUpperCase());",
     "610 1,2,3 bbb me {\"a\":[1,\"x\"]} 3.5 ABC\n"},
    {"ErrorHooksStayInPlace",
     "try { Duktape.errCreate = null; } catch (e) {}\n"
     "try { nothing(); } catch (e) { Out.Echo(e.number & 0xFFFF); }",
     "5009\n"},
    {"ClosuresAndExceptions",
     "function counter() { var n = 0; return function () { return ++n; }; }\n"
     "var c = counter(); c(); c();\n"
     "var r; try { throw {code: 7}; } catch (e) { r = e.code; } finally { r += c(); }\n"
     "Out.Echo(r);",
     "10\n"},
    {"UnicodeStrings", "var s = 'h\\u00e9llo \\u20ac \\ud83d\\ude00'; Out.Echo(s.length, s);",
     "10 h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80\n"},
    {"RewriteLeavesStringsAlone",
     "var s = \"D('k') = 1\"; var r = /x(y) = 2/; // D('c') = 3\nOut.Echo(s, D.Count);",
     "D('k') = 1 0\n"},
};

class BridgeTest : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(BridgeTest, ProducesOutput) {
    DictionaryHost host;
    ScriptOutcome outcome = host.Run(GetParam().code);
    EXPECT_TRUE(outcome.ok()) << outcome.error.description << " (line " << outcome.error.line
                              << ")";
    EXPECT_EQ(outcome.output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeTest, ::testing::ValuesIn(kBridgeCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(BridgeValues, ScriptValuesReachTheHostAsAutomationTypes) {
    DictionaryHost host;
    ScriptOutcome outcome = host.Run(
        "D('i') = 5; D('neg') = -7; D('r') = 2.5; D('big') = 3000000000; D('s') = 'x';\n"
        "D('t') = true; D('n') = null; D('u') = undefined; D('negzero') = -0;\n"
        "D('o') = {}; D('f') = function () {};");
    ASSERT_TRUE(outcome.ok()) << outcome.error.description;
    struct Expect {
        const char16_t* key;
        VARTYPE vt;
    };
    for (Expect e : {Expect{u"i", VT_I4},
                     {u"neg", VT_I4},
                     {u"r", VT_R8},
                     {u"big", VT_R8},
                     {u"s", VT_BSTR},
                     {u"t", VT_BOOL},
                     {u"n", VT_NULL},
                     {u"u", VT_EMPTY},
                     {u"negzero", VT_R8},
                     {u"o", VT_DISPATCH},
                     {u"f", VT_DISPATCH}}) {
        const Variant* v = host.dict().Find(e.key);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->vt, e.vt) << std::string(e.key, e.key + 1);
    }
    EXPECT_EQ(host.dict().Find(u"i")->lVal, 5);
    EXPECT_EQ(host.dict().Find(u"t")->boolVal, VARIANT_TRUE);
    EXPECT_EQ(host.dict().Find(u"big")->dblVal, 3000000000.0);
    EXPECT_EQ(BstrView(host.dict().Find(u"s")->bstrVal), u"x");
}

TEST(BridgeValues, AutomationValuesReachTheScript) {
    DictionaryHost host;
    TestDictionary& d = host.dict();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = -3;
    d.SetRaw(u"i2", v);
    v.vt = VT_UI1;
    v.bVal = 200;
    d.SetRaw(u"ui1", v);
    v.vt = VT_R4;
    v.fltVal = 1.5f;
    d.SetRaw(u"r4", v);
    v.vt = VT_CY;
    v.cyVal.int64 = 12345678;  // 1234.5678
    d.SetRaw(u"cy", v);
    v.vt = VT_I8;
    v.llVal = int64_t(1) << 40;
    d.SetRaw(u"i8", v);
    VARIANT dec;
    VariantInit(&dec);
    dec.decVal.scale = 1;
    dec.decVal.Lo32 = 125;  // 12.5
    dec.vt = VT_DECIMAL;
    d.SetRaw(u"dec", dec);
    d.SetRaw(u"f", VariantFromBool(false));
    d.SetRaw(u"n", VariantNull());
    d.SetRaw(u"e", VariantEmpty());
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    d.SetRaw(u"nullstr", v);
    VARIANT missing = VariantMissing();
    d.SetRaw(u"missing", missing);
    LONG target = 77;
    v.vt = VT_BYREF | VT_I4;
    v.plVal = &target;
    d.SetRaw(u"refi4", v);
    Variant inner = VariantFromString(u"inner");
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = &inner;
    d.SetRaw(u"refvar", v);

    ScriptOutcome outcome = host.Run(
        "Out.Echo(typeof D('i2'), D('i2'), D('ui1'), D('r4'), D('cy'), D('i8'), D('dec'));\n"
        "Out.Echo(D('f') === false, D('n') === null, D('e') === undefined,\n"
        "         D('nullstr') === '', D('missing') === undefined);\n"
        "Out.Echo(D('refi4') + 1, typeof D('refvar'), D('refvar'));");
    ASSERT_TRUE(outcome.ok()) << outcome.error.description;
    EXPECT_EQ(outcome.output,
              "number -3 200 1.5 1234.5678 1099511627776 12.5\n"
              "True True True True True\n"
              "78 string inner\n");
}

TEST(BridgeValues, DatesAreLocalTimeBothWays) {
    const char* saved = std::getenv("TZ");
    std::string previous = saved ? saved : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    {
        DictionaryHost host;
        ScriptOutcome outcome = host.Run(
            "var d = new Date(2020, 6, 2, 3, 4, 5); D('when') = d; D.Stamp = d;\n"
            "var back = D.Stamp;\n"
            "Out.Echo(back instanceof Date, back.getTime() === d.getTime(), back.getHours());");
        ASSERT_TRUE(outcome.ok()) << outcome.error.description;
        EXPECT_EQ(outcome.output, "True True 3\n");
        const Variant* when = host.dict().Find(u"when");
        ASSERT_NE(when, nullptr);
        ASSERT_EQ(when->vt, VT_DATE);
        DATE expected;
        ASSERT_TRUE(DateFromParts(2020, 7, 2, 3, 4, 5, &expected));
        EXPECT_NEAR(when->date, expected, 1e-9);
    }
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(BridgeCalls, MethodWithoutArgumentsRunsOncePerCall) {
    DictionaryHost host;
    ScriptOutcome outcome = host.Run("D.Touch(); D.Touch();");
    ASSERT_TRUE(outcome.ok()) << outcome.error.description;
    EXPECT_EQ(host.dict().touches(), 2);
}

TEST(BridgeLifetime, ClosingTheEngineReleasesHostObjects) {
    RegisterJScriptTestClasses();
    auto* dict = new TestDictionary();
    {
        ScriptTestHost host(u"JScript");
        host.AddObject(u"D", dict);
        ASSERT_TRUE(
            SUCCEEDED(host.Parse("var keep = D; var again = D; D.Held = {self: D}; var f = D.Add; "
                                 "var e = new Enumerator(D);")));
        ASSERT_TRUE(SUCCEEDED(host.Run()));
        EXPECT_GT(dict->refs(), 1u);
    }
    // Only the cycle through Held remains: the script object it holds is a
    // dead shell now, so clearing it leaves our own reference alone.
    Variant empty;
    VARIANT* args = &empty;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args, &put, 1, 1};
    LPOLESTR name = const_cast<LPOLESTR>(u"Held");
    DISPID id;
    ASSERT_EQ(dict->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
    ASSERT_EQ(
        dict->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(dict->refs(), 1u);
    dict->Release();
}

}  // namespace
}  // namespace tarnix::test
