// Script classes: members, properties, default members, object lifetime.
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

class ClassOutput : public ::testing::TestWithParam<OutputCase> {};
TEST_P(ClassOutput, MatchesDocumentedBehaviour) {
    ExpectOutput(GetParam());
}

const OutputCase kClasses[] = {
    // Operators use an object's default value; errors it raises keep their number.
    {"Class C\n Public Default Property Get V\n  V = 5\n End Property\nEnd Class\n"
     "Set o = New C\nOut.Echo o + 1, o & \"a\", -o, Not o, o = 5",
     "6 5a -5 -6 True\n"},
    {"Class C\n Public Default Property Get V\n  Err.Raise 1000, \"C\", \"boom\"\n"
     " End Property\nEnd Class\nSet o = New C\nOn Error Resume Next\nx = o + 1\n"
     "Out.Echo Err.Number, Err.Description\nErr.Clear\nx = -o\nOut.Echo Err.Number",
     "1000 boom\n1000\n"},
    {"Class D\nEnd Class\nSet o = New D\nOn Error Resume Next\nx = o + 1\nOut.Echo Err.Number",
     "438\n"},
    {"Class Point\n Public X, Y\n Public Function Sum()\n  Sum = X + Y\n End Function\n"
     "End Class\nSet p = New Point\np.X = 2: p.Y = 3\nOut.Echo p.Sum(), p.Sum, TypeName(p)",
     "5 5 Point\n"},
    {"Class C\n Private v\n Public Property Get Value\n  Value = v\n End Property\n"
     " Public Property Let Value(n)\n  v = n * 2\n End Property\nEnd Class\n"
     "Set o = New C\no.Value = 4\nOut.Echo o.Value",
     "8\n"},
    {"Class C\n Public Sub Class_Initialize\n  Out.Echo \"init\"\n End Sub\n"
     " Public Sub Class_Terminate\n  Out.Echo \"term\"\n End Sub\nEnd Class\n"
     "Set a = New C\nOut.Echo \"made\"\nSet b = a\nSet a = Nothing\nOut.Echo \"one left\"\n"
     "Set b = Nothing\nOut.Echo \"gone\"",
     "init\nmade\none left\nterm\ngone\n"},
    {"Class C\n Sub Class_Terminate\n  Out.Echo \"term\"\n End Sub\nEnd Class\n"
     "Sub S\n Dim o\n Set o = New C\n Out.Echo \"in S\"\nEnd Sub\nS\nOut.Echo \"after S\"",
     "in S\nterm\nafter S\n"},
    {"Class C\n Public Default Function Item(i)\n  Item = i * 10\n End Function\nEnd Class\n"
     "Set o = New C\nOut.Echo o(3), o.Item(4)",
     "30 40\n"},
    {"Class C\n Public Default Property Get Text\n  Text = \"dflt\"\n End Property\nEnd Class\n"
     "Set o = New C\nx = o\nOut.Echo x, o & \"!\"",
     "dflt dflt!\n"},
    {"Class Node\n Public NextNode, Value\nEnd Class\nSet a = New Node: a.Value = 1\n"
     "Set b = New Node: b.Value = 2\nSet a.NextNode = b\nOut.Echo a.NextNode.Value",
     "2\n"},
    {"Class C\nEnd Class\nSet a = New C: Set b = a: Set o = New C\n"
     "Out.Echo a Is b, a Is o, Nothing Is Nothing, IsObject(a)",
     "True False True True\n"},
    {"Class Counter\n Private n\n Sub Class_Initialize: n = 0: End Sub\n"
     " Public Sub Add: n = n + 1: End Sub\n Public Property Get Count: Count = n: End Property\n"
     "End Class\nSet o = New Counter\no.Add: o.Add\nCall o.Add()\nOut.Echo o.Count",
     "3\n"},
    {"Class C\n Public Function Self\n  Set Self = Me\n End Function\n Public Name\nEnd Class\n"
     "Set o = New C\no.Name = \"me\"\nOut.Echo o.Self.Self.Name",
     "me\n"},
    {"Class C\n Private items(2)\n Public Sub SetItem(i, v): items(i) = v: End Sub\n"
     " Public Function GetItem(i): GetItem = items(i): End Function\nEnd Class\n"
     "Set o = New C\no.SetItem 1, \"b\"\nOut.Echo o.GetItem(1)",
     "b\n"},
    {"Class C\n Public v\n Property Set Obj(o): Set v = o: End Property\n"
     " Property Get Obj: Set Obj = v: End Property\nEnd Class\n"
     "Set o = New C\nSet o.Obj = New C\nOut.Echo TypeName(o.Obj)",
     "C\n"},
    {"Class C\n Public X\nEnd Class\nSet o = New C\nWith o\n .X = 5\n Out.Echo .X\nEnd With",
     "5\n"},
    {"Class Outer\n Public B\nEnd Class\nClass Inner\n Public V\nEnd Class\nSet a = New Outer\n"
     "Set a.B = New Inner\nWith a\n With .B\n  .V = 7\n End With\n Out.Echo .B.V\nEnd With",
     "7\n"},
    {"Class C\n Public X\n Sub Bump(n): n = n + 1: End Sub\nEnd Class\nSet o = New C\n"
     "o.X = 1\no.Bump o.X\nOut.Echo o.X\ny = 1\no.Bump y\nOut.Echo y",
     "1\n2\n"},
    {"Class C\n Public Function Fact(n)\n  If n < 2 Then Fact = 1 Else Fact = n * Fact(n - 1)\n"
     " End Function\nEnd Class\nSet o = New C\nOut.Echo o.Fact(5)",
     "120\n"},
    {"Class C\n Private Sub Hidden: End Sub\nEnd Class\nSet o = New C\nOn Error Resume Next\n"
     "o.Hidden\nOut.Echo Err.Number",
     "438\n"},
    {"Class C\n Public X\nEnd Class\nSet o = New C\nOut.Echo o Is Nothing, IsEmpty(o.X)",
     "False True\n"},
    {"Class C\n Dim v\n Public Property Get P(i): P = v & i: End Property\n"
     " Public Property Let P(i, x): v = x: End Property\nEnd Class\n"
     "Set o = New C\no.P(1) = \"a\"\nOut.Echo o.P(2)",
     "a2\n"},
    {"Class C\n Public Default Property Get Item(k): Item = k: End Property\nEnd Class\n"
     "Set o = New C\nFor Each k In Array(o(1), o(\"z\"))\n Out.Write k\nNext",
     "1z"},
};
const OutputCase kLifetime[] = {
    {"Class C\n Sub Class_Terminate: Out.Echo \"term\": End Sub\nEnd Class\n"
     "Sub S\n Dim o\n Set o = New C\n x = 1 / 0\nEnd Sub\nOn Error Resume Next\nS\n"
     "Out.Echo Err.Number",
     "term\n11\n"},
    {"Class C\n Sub Class_Terminate: Out.Echo \"term\": End Sub\nEnd Class\n"
     "Function Make: Set Make = New C: End Function\nMake\nOut.Echo \"after\"",
     "term\nafter\n"},
    {"Class C\n Public Name\n Sub Class_Terminate: Out.Echo \"bye \" & Name: End Sub\n"
     "End Class\nSet a = New C: a.Name = \"a\"\nSet a = New C: a.Name = \"b\"\n"
     "Out.Echo \"replaced\"\nSet a = Nothing",
     "bye a\nreplaced\nbye b\n"},
    {"Class C\n Property Get P\n  P = 1\n  Exit Property\n  P = 2\n End Property\nEnd Class\n"
     "Set o = New C\nOut.Echo o.P",
     "1\n"},
};
INSTANTIATE_TEST_SUITE_P(Lifetime, ClassOutput, ::testing::ValuesIn(kLifetime));

INSTANTIATE_TEST_SUITE_P(Classes, ClassOutput, ::testing::ValuesIn(kClasses));

TEST(ClassObjects, HostCanPutFieldsAndCallTheDefaultMember) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("Class C\n Public Label\n Public Default Function Greet(x)\n"
                         "  Greet = Label & x\n End Function\nEnd Class\n"
                         "Function Make: Set Make = New C: End Function"),
              S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    Variant made;
    ASSERT_EQ(host.CallGlobal(u"Make", {}, &made), S_OK);
    IDispatch* obj = made.pdispVal;
    Bstr name(u"label");
    LPOLESTR names[1] = {name.get()};
    DISPID id = 0;
    ASSERT_EQ(obj->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    Variant value(VariantFromString(u"Hello, "));
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS put{&value, &putId, 1, 1};
    ASSERT_EQ(obj->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
              S_OK);
    Variant arg(VariantFromString(u"host"));
    DISPPARAMS call{&arg, nullptr, 1, 0};
    Variant result;
    ASSERT_EQ(
        obj->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_METHOD, &call, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(BstrView(result.bstrVal), u"Hello, host");
}

TEST(ClassObjects, HostReferenceArgumentsReachByRefParameters) {
    ScriptTestHost host(u"VBScript");
    ASSERT_EQ(host.Parse("Class C\n Sub Twice(n): n = n * 2: End Sub\n"
                         " Sub Keep(ByVal n): n = 0: End Sub\nEnd Class\n"
                         "Function Make: Set Make = New C: End Function"),
              S_OK);
    ASSERT_EQ(host.Run(), S_OK);
    Variant made;
    ASSERT_EQ(host.CallGlobal(u"Make", {}, &made), S_OK);
    IDispatch* obj = made.pdispVal;
    Variant target(VariantFromI4(21));
    VARIANT ref = VariantEmpty();
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &target;
    DISPPARAMS params{&ref, nullptr, 1, 0};
    for (const char16_t* method : {u"Twice", u"Keep"}) {
        Bstr name(method);
        LPOLESTR names[1] = {name.get()};
        DISPID id = 0;
        ASSERT_EQ(obj->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        ASSERT_EQ(
            obj->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
    }
    EXPECT_EQ(target.vt, VT_I4);
    EXPECT_EQ(target.lVal, 42);  // Twice changed it, Keep (ByVal) did not
}

TEST(ClassObjects, AreUsableByTheHost) {
    ScriptTestHost host(u"VBScript");
    ASSERT_TRUE(
        SUCCEEDED(host.Parse("Class C\n Public Name\n Public Function Hi(x)\n"
                             "  Hi = \"hi \" & x & Name\n End Function\nEnd Class\n"
                             "Function Make\n Set Make = New C\n Make.Name = \"!\"\n"
                             "End Function\n")));
    ASSERT_TRUE(SUCCEEDED(host.Run()));
    Variant made;
    ASSERT_TRUE(SUCCEEDED(host.CallGlobal(u"Make", {}, &made)));
    ASSERT_EQ(made.vt, VT_DISPATCH);
    IDispatch* obj = made.pdispVal;
    Bstr name(u"hi");
    LPOLESTR names[1] = {name.get()};
    DISPID id = 0;
    ASSERT_EQ(obj->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    Variant arg(VariantFromString(u"there"));
    DISPPARAMS params{&arg, nullptr, 1, 0};
    Variant result;
    ASSERT_EQ(obj->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(BstrView(result.bstrVal), u"hi there!");
    Bstr bad(u"Nope");
    names[0] = bad.get();
    EXPECT_EQ(obj->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(obj->Invoke(999, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

// An error left unhandled in Class_Terminate has no caller to go to: it is
// reported at its own line, the releasing code goes on, and an error the
// releasing code was handling is kept.
struct TerminateErrorCase {
    const char* script;
    const char* output;
    int32_t number;
    ULONG line;
};

class TerminateError : public ::testing::TestWithParam<TerminateErrorCase> {};
TEST_P(TerminateError, IsReportedAtItsLine) {
    const TerminateErrorCase& c = GetParam();
    ScriptOutcome r = RunVbs(c.script);
    ASSERT_TRUE(r.error.reported) << "output: " << r.output;
    EXPECT_EQ(r.error.number, c.number) << r.error.description;
    EXPECT_EQ(r.error.line, c.line);
    EXPECT_EQ(r.error.count, 1);
    EXPECT_EQ(r.output, c.output);
}

const TerminateErrorCase kTerminateErrors[] = {
    {"Class C\n Sub Class_Terminate\n  Err.Raise 5\n End Sub\nEnd Class\n"
     "Set o = New C\nSet o = Nothing\nOut.Echo \"after\"",
     "after\n", 5, 2},
    // Released by a variable going out of scope at the end of a procedure.
    {"Class C\n Sub Class_Terminate\n  x = 1 / 0\n End Sub\nEnd Class\n"
     "Sub S\n Dim o\n Set o = New C\nEnd Sub\nS\nOut.Echo \"after\"",
     "after\n", 11, 2},
    // The releasing code's own handled error survives the report.
    {"Class C\n Sub Class_Terminate\n  Err.Raise 6\n End Sub\nEnd Class\n"
     "On Error Resume Next\nErr.Raise 9\nSet o = New C\nSet o = Nothing\nOut.Echo Err.Number",
     "9\n", 6, 2},
};
INSTANTIATE_TEST_SUITE_P(Lifetime, TerminateError, ::testing::ValuesIn(kTerminateErrors));

TEST(TerminateError, HandledInsideIsNotReported) {
    ScriptOutcome r = RunVbs(
        "Class C\n Sub Class_Terminate\n  On Error Resume Next\n  Err.Raise 5\n End Sub\n"
        "End Class\nSet o = New C\nSet o = Nothing\nOut.Echo \"after\", Err.Number");
    EXPECT_FALSE(r.error.reported) << r.error.description;
    EXPECT_EQ(r.output, "after 0\n");
}

}  // namespace
}  // namespace tarnix::test
