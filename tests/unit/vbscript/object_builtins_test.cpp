// Objects and inspection: CreateObject/GetObject through the class registry,
// MsgBox/InputBox with and without a person at the terminal, RGB, IsNumeric,
// VarType of objects, the engine's version and locale, and the named
// constants with their subtypes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "automation/class_registry.h"
#include "automation/com_object.h"
#include "automation/dispatch.h"
#include "automation/guid.h"
#include "automation/name_hash.h"
#include "platform/report.h"
#include "vbscript_test_support.h"

namespace tarnix::test {
namespace {

// A class scripts create by name: its default property Value is a Long that
// scripts may set.
class Counter final : public ComObject<IDispatch> {
public:
    static HRESULT Create(REFIID riid, void** out) {
        auto* object = new Counter;
        HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        if (NamesEqual(BstrView(names[0]), u"Value")) {
            ids[0] = DISPID_VALUE;
            return S_OK;
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT*) override {
        if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYPUT) {
            VARIANT n = VariantEmpty();
            HRESULT hr = VariantChangeType(&n, &params->rgvarg[0], 0, VT_I4);
            if (FAILED(hr)) return hr;
            value_ = n.lVal;
            return S_OK;
        }
        if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        if (result) *result = VariantFromI4(value_);
        return S_OK;
    }

private:
    LONG value_ = 42;
};

// A class whose objects have no IDispatch: scripts cannot use them.
class Opaque final : public ComObject<IEnumVARIANT> {
public:
    static HRESULT Create(REFIID riid, void** out) {
        auto* object = new Opaque;
        HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT Next(ULONG, VARIANT*, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        return S_FALSE;
    }
    HRESULT Skip(ULONG) override { return S_FALSE; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Clone(IEnumVARIANT**) override { return E_NOTIMPL; }
};

void RegisterTestClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr CLSID kCounter = SpelledGuid(kClassGuidGroup, "VbsTestCounter");
        constexpr CLSID kOpaque = SpelledGuid(kClassGuidGroup, "VbsTestOpaque");
        ClassRegistry& registry = ClassRegistry::Instance();
        registry.RegisterClass(kCounter, &Counter::Create);
        registry.RegisterProgId(u"VbsTest.Counter", kCounter);
        registry.RegisterClass(kOpaque, &Opaque::Create);
        registry.RegisterProgId(u"VbsTest.Opaque", kOpaque);
    });
}

class ObjectOutput : public ::testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override { RegisterTestClasses(); }
};
TEST_P(ObjectOutput, MatchesDocumentedResult) {
    ExpectOutput(GetParam());
}

class ObjectError : public ::testing::TestWithParam<ErrorCase> {
protected:
    void SetUp() override { RegisterTestClasses(); }
};
TEST_P(ObjectError, RaisesDocumentedError) {
    ExpectError(GetParam());
}

const OutputCase kCreation[] = {
    {"Set c = CreateObject(\"VbsTest.Counter\")\nc.Value = 7\nOut.Echo c.Value, c + 1, IsObject(c)",
     "7 8 True\n"},
    {"Set a = CreateObject(\"vbstest.counter\")\nSet b = CreateObject(\"VBSTEST.COUNTER\")\n"
     "a.Value = 1\nOut.Echo a.Value, b.Value, a Is b",
     "1 42 False\n"},
    {"Set c = CreateObject(\"VbsTest.Counter\", \"\")\nOut.Echo c.Value", "42\n"},
    {"Set c = CreateObject(\"VbsTest.Counter\", \"localhost\")\nOut.Echo c.Value", "42\n"},
    {"Set c = GetObject(\"\", \"VbsTest.Counter\")\nOut.Echo c.Value", "42\n"},
    {"Set c = GetObject(, \"VbsTest.Counter\")\nOut.Echo c.Value", "42\n"},
    {"On Error Resume Next\nSet c = CreateObject(\"No.Such\")\n"
     "Out.Echo Err.Number, Err.Description, IsEmpty(c)",
     "429 ActiveX component can't create object True\n"},
};
INSTANTIATE_TEST_SUITE_P(Creation, ObjectOutput, ::testing::ValuesIn(kCreation));

const ErrorCase kCreationErrors[] = {
    {"Set c = CreateObject(\"No.Such\")", 429, 0},
    {"Set c = CreateObject(\"\")", 429, 0},
    {"x = 1\nSet c = CreateObject(\"VbsTest.Opaque\")", 429, 1},
    {"Set c = CreateObject(\"VbsTest.Counter\", \"no-such-machine.invalid\")", 462, 0},
    {"Set c = CreateObject(Null)", 94, 0},
    {"Set c = CreateObject()", 450, 0},
    {"Set c = GetObject(\"C:\\data\\book.xls\")", 429, 0},
    {"Set c = GetObject(\"C:\\data\\book.xls\", \"VbsTest.Counter\")", 429, 0},
    {"Set c = GetObject(, \"No.Such\")", 429, 0},
    {"Set c = GetObject()", 5, 0},
    {"x = LoadPicture(\"a.bmp\")", 5, 0},
};
INSTANTIATE_TEST_SUITE_P(Creation, ObjectError, ::testing::ValuesIn(kCreationErrors));

const OutputCase kRgb[] = {
    {"Out.Echo RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)",
     "255 65280 16711680 16777215\n"},
    {"Out.Echo RGB(1, 2, 3), RGB(300, 0, 1000), RGB(1.5, 2.5, \"3\"), TypeName(RGB(0, 0, 0))",
     "197121 16711935 197122 Long\n"},
    {"Out.Echo RGB(255, 0, 0) = vbRed, RGB(0, 0, 255) = vbBlue", "True True\n"},
};
INSTANTIATE_TEST_SUITE_P(Rgb, ObjectOutput, ::testing::ValuesIn(kRgb));

const ErrorCase kRgbErrors[] = {
    {"x = RGB(-1, 0, 0)", 5, 0},    {"x = RGB(0, 0, -0.6)", 5, 0},
    {"x = RGB(Null, 0, 0)", 94, 0}, {"x = RGB(\"red\", 0, 0)", 13, 0},
    {"x = RGB(1, 2)", 450, 0},
};
INSTANTIATE_TEST_SUITE_P(Rgb, ObjectError, ::testing::ValuesIn(kRgbErrors));

const OutputCase kInspection[] = {
    {"Out.Echo IsNumeric(1), IsNumeric(1.5), IsNumeric(Empty), IsNumeric(Null), IsNumeric(True)",
     "True True True False True\n"},
    {"Out.Echo IsNumeric(#1/2/2003#), IsNumeric(\"1/2/2003\"), IsNumeric(CCur(1)), "
     "IsNumeric(CByte(1))",
     "False False True True\n"},
    {"Out.Echo IsNumeric(\"53\"), IsNumeric(\"459.95\"), IsNumeric(\"45 Help\"), IsNumeric(\"\")",
     "True True False False\n"},
    {"Out.Echo IsNumeric(\"&H10\"), IsNumeric(\"&o17\"), IsNumeric(\"&HG\"), IsNumeric(\"1e5\")",
     "True True False True\n"},
    {"Out.Echo IsNumeric(\"$1,000.50\"), IsNumeric(\" -12 \"), IsNumeric(\"(3)\"), "
     "IsNumeric(\"1-\")",
     "True True True True\n"},
    {"Out.Echo IsNumeric(\".\"), IsNumeric(\"-\"), IsNumeric(\"True\"), IsNumeric(\"1.2.3\")",
     "False False False False\n"},
    {"Out.Echo IsNumeric(Array(1)), IsNumeric(Nothing), IsNumeric(\"1e400\")",
     "False False False\n"},
    {"Set c = CreateObject(\"VbsTest.Counter\")\nOut.Echo IsNumeric(c), VarType(c), TypeName(c)",
     "True 3 Object\n"},
    {"Class Plain\nEnd Class\nClass Named\n Public Default Property Get Name\n  Name = \"n\"\n"
     " End Property\nEnd Class\n"
     "Out.Echo VarType(New Plain), VarType(New Named), VarType(Nothing), IsNumeric(New Named), "
     "Err.Number",
     "9 8 9 False 0\n"},
    // A default property that needs an argument does not count.
    {"On Error Resume Next\nErr.Raise 7\nSet d = New Table\nOut.Echo VarType(d), IsNumeric(d), "
     "Err.Number\n"
     "Class Table\n Public Default Function Item(k)\n  Item = 1\n End Function\nEnd Class",
     "9 False 7\n"},
    {"Out.Echo VarType(Err), VarType(Array(1)), VarType(CByte(1)), VarType(Null)", "3 8204 17 1\n"},
    {"Out.Echo ScriptEngine, ScriptEngineMajorVersion, ScriptEngineMinorVersion, "
     "ScriptEngineBuildVersion > 0",
     "VBScript 5 8 True\n"},
    {"Out.Echo TypeName(ScriptEngineMajorVersion), TypeName(ScriptEngine)", "Long String\n"},
    {"Out.Echo GetLocale, SetLocale(2057), GetLocale, SetLocale(\"de-DE\"), GetLocale",
     "1033 1033 2057 2057 1031\n"},
    {"x = SetLocale(\"fr-fr\")\nOut.Echo SetLocale(0), GetLocale, SetLocale(\"1036\"), "
     "SetLocale(), GetLocale",
     "1036 1033 1033 1036 1033\n"},
    // The formats stay those of en-US whatever the locale.
    {"x = SetLocale(\"de-de\")\nOut.Echo 1.5, CDbl(\"1,000.5\"), CStr(#1/2/2003#)",
     "1.5 1000.5 1/2/2003\n"},
    {"Out.Echo TypeName(GetLocale)", "Long\n"},
};
INSTANTIATE_TEST_SUITE_P(Inspection, ObjectOutput, ::testing::ValuesIn(kInspection));

const ErrorCase kInspectionErrors[] = {
    {"x = SetLocale(12345)", 5, 0},
    {"x = SetLocale(\"xx-yy\")", 5, 0},
    {"x = SetLocale(Null)", 94, 0},
    {"x = IsNumeric()", 450, 0},
    // The error the default property raises is the caller's (reported where
    // the built-in was called).
    {"Class C\n Public Default Property Get V\n  Err.Raise 1000\n End Property\nEnd Class\n"
     "Set o = New C\nx = VarType(o)",
     1000, 6},
    {"Class C\n Public Default Property Get V\n  V = 1 / 0\n End Property\nEnd Class\n"
     "Set o = New C\nx = IsNumeric(o)",
     11, 6},
};
INSTANTIATE_TEST_SUITE_P(Inspection, ObjectError, ::testing::ValuesIn(kInspectionErrors));

const OutputCase kConstants[] = {
    {"Out.Echo Len(vbCrLf), vbNewLine = vbCrLf, vbCrLf = vbCr & vbLf, TypeName(vbCrLf)",
     "2 True True String\n"},
    {"Out.Write vbCr & vbLf & vbTab & vbFormFeed & vbVerticalTab & vbNewLine", "\r\n\t\f\v\r\n"},
    {"Out.Echo Len(vbNullChar), vbNullChar = \"\", Len(vbTab & vbNullChar & vbTab)", "1 False 3\n"},
    {"Out.Echo Len(vbNullString), vbNullString = \"\", \"a\" & vbNullString & \"b\", "
     "TypeName(vbNullString)",
     "0 True ab String\n"},
    {"Out.Echo \"a\" & vbCrLf & \"b\"", "a\r\nb\n"},
    {"Out.Echo vbObjectError, TypeName(vbObjectError), vbObjectError + 513",
     "-2147221504 Long -2147220991\n"},
    {"Out.Echo vbBinaryCompare, vbTextCompare, vbDatabaseCompare", "0 1 2\n"},
    {"Out.Echo vbEmpty, vbNull, vbInteger, vbLong, vbSingle, vbDouble, vbCurrency, vbDate, "
     "vbString",
     "0 1 2 3 4 5 6 7 8\n"},
    {"Out.Echo vbObject, vbError, vbBoolean, vbVariant, vbDataObject, vbDecimal, vbByte, vbArray",
     "9 10 11 12 13 14 17 8192\n"},
    {"Out.Echo VarType(\"s\") = vbString, VarType(Array()) = vbArray + vbVariant", "True True\n"},
    {"Out.Echo vbOKOnly, vbOKCancel, vbAbortRetryIgnore, vbYesNoCancel, vbYesNo, vbRetryCancel",
     "0 1 2 3 4 5\n"},
    {"Out.Echo vbCritical, vbQuestion, vbExclamation, vbInformation", "16 32 48 64\n"},
    {"Out.Echo vbDefaultButton1, vbDefaultButton2, vbDefaultButton3, vbDefaultButton4",
     "0 256 512 768\n"},
    {"Out.Echo vbApplicationModal, vbSystemModal, vbMsgBoxHelpButton, vbMsgBoxSetForeground, "
     "vbMsgBoxRight, vbMsgBoxRtlReading",
     "0 4096 16384 65536 524288 1048576\n"},
    {"Out.Echo vbOK, vbCancel, vbAbort, vbRetry, vbIgnore, vbYes, vbNo", "1 2 3 4 5 6 7\n"},
    {"Out.Echo vbUseSystemDayOfWeek, vbSunday, vbMonday, vbTuesday, vbWednesday, vbThursday, "
     "vbFriday, vbSaturday",
     "0 1 2 3 4 5 6 7\n"},
    {"Out.Echo vbUseSystem, vbFirstJan1, vbFirstFourDays, vbFirstFullWeek", "0 1 2 3\n"},
    {"Out.Echo vbGeneralDate, vbLongDate, vbShortDate, vbLongTime, vbShortTime", "0 1 2 3 4\n"},
    {"Out.Echo vbUseDefault, vbTrue, vbFalse, vbTrue = True, TypeName(vbTrue)",
     "-2 -1 0 True Integer\n"},
    {"Out.Echo vbBlack, vbRed, vbGreen, vbYellow, vbBlue, vbMagenta, vbCyan, vbWhite",
     "0 255 65280 65535 16711680 16711935 16776960 16777215\n"},
    {"Out.Echo TypeName(vbCrLf), TypeName(vbRed), TypeName(vbGreen), TypeName(vbOK), "
     "TypeName(vbMsgBoxSetForeground)",
     "String Long Long Integer Long\n"},
    // The colours and the MsgBox option flags are Longs whatever their value.
    {"Out.Echo TypeName(vbBlack), TypeName(vbMsgBoxHelpButton), TypeName(vbSystemModal)",
     "Long Long Integer\n"},
    {"Out.Echo VBCRLF = vbCrLf, VbYes", "True 6\n"},
};
INSTANTIATE_TEST_SUITE_P(Constants, ObjectOutput, ::testing::ValuesIn(kConstants));

// Constants cannot be assigned, at script level or in a procedure; the names
// of built-in functions can still become variables.
const ErrorCase kConstantAssignments[] = {
    {"x = 1\nvbCrLf = \"x\"", 501, 1},
    {"Sub S\n vbRed = 1\nEnd Sub\nS", 501, 1},
    {"Set vbTab = Nothing", 501, 0},
    {"Erase vbLf", 501, 0},
};
INSTANTIATE_TEST_SUITE_P(ConstantAssignments, ObjectError,
                         ::testing::ValuesIn(kConstantAssignments));
const OutputCase kBuiltinNamesAsVariables[] = {
    {"Sub S\n Left = 3\n Out.Echo Left\nEnd Sub\nS\nOut.Echo Left(\"abc\", 1)", "3\na\n"},
    {"On Error Resume Next\nvbCrLf = 1\nOut.Echo Err.Number, Len(vbCrLf)", "501 2\n"},
};
INSTANTIATE_TEST_SUITE_P(BuiltinNames, ObjectOutput, ::testing::ValuesIn(kBuiltinNamesAsVariables));

TEST(CreateObjectServer, ThisMachineByNameIsLocal) {
    RegisterTestClasses();
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string script = std::string("Set c = CreateObject(\"VbsTest.Counter\", \"") + host +
                         "\")\nOut.Echo c.Value";
    ExpectOutput({script.c_str(), "42\n"});
}

TEST(NullCharConstant, IsTheCharacterZero) {
    ScriptOutcome r = RunVbs("Out.Write \"[\" & vbNullChar & \"]\"");
    EXPECT_TRUE(r.ok()) << r.error.description;
    EXPECT_EQ(r.output, std::string("[\0]", 3));
}

// MsgBox and InputBox ask on the terminal when there is one.
class TerminalDialogs : public ::testing::Test {
protected:
    void TearDown() override {
        SetTerminalPromptOverride(nullptr);
        if (savedInteractive_)
            setenv("TARNIX_INTERACTIVE", savedInteractive_->c_str(), 1);
        else
            unsetenv("TARNIX_INTERACTIVE");
        if (in_) fclose(in_);
        if (out_) fclose(out_);
        free(outBuffer_);
    }

    void SetInteractive(bool interactive) {
        if (const char* old = getenv("TARNIX_INTERACTIVE")) savedInteractive_ = old;
        setenv("TARNIX_INTERACTIVE", interactive ? "1" : "0", 1);
    }

    // Answers the dialogs with these lines.
    void Answer(std::string lines) {
        answers_ = std::move(lines);
        in_ = fmemopen(answers_.data(), answers_.size(), "r");
        out_ = open_memstream(&outBuffer_, &outSize_);
        ASSERT_NE(in_, nullptr);
        ASSERT_NE(out_, nullptr);
        prompt_.emplace(in_, out_);
        SetTerminalPromptOverride(&*prompt_);
    }

    std::string Shown() {
        fflush(out_);
        return std::string(outBuffer_, outSize_);
    }

private:
    std::optional<std::string> savedInteractive_;
    std::string answers_;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    char* outBuffer_ = nullptr;
    size_t outSize_ = 0;
    std::optional<TerminalPrompt> prompt_;
};

TEST_F(TerminalDialogs, WithoutTerminalMsgBoxGivesZeroAndInputBoxEmpty) {
    SetInteractive(false);
    Answer("y\nhello\n");
    ExpectOutput(
        {"Out.Echo MsgBox(\"Go on?\", vbYesNo), \"[\" & InputBox(\"Name\") & \"]\", "
         "TypeName(InputBox(\"x\", \"t\", \"d\"))",
         "0 [] String\n"});
    EXPECT_EQ(Shown(), "");
}

TEST_F(TerminalDialogs, MsgBoxReturnsTheChosenButton) {
    SetInteractive(true);
    Answer("n\ny\n\n");
    ExpectOutput(
        {"Out.Echo MsgBox(\"Go on?\", vbYesNo + vbQuestion, \"Setup\") = vbNo\n"
         "Out.Echo MsgBox(\"Again?\", vbYesNoCancel), MsgBox(\"Done\")",
         "True\n6 1\n"});
    std::string shown = Shown();
    EXPECT_NE(shown.find("Go on?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Setup"), std::string::npos) << shown;
}

TEST_F(TerminalDialogs, InputBoxReturnsTheLineOrTheDefault) {
    SetInteractive(true);
    Answer("J\xc3\xa4rvi\n\n");
    ExpectOutput(
        {"Out.Echo InputBox(\"Name?\", \"Form\"), InputBox(\"City?\", , \"Oslo\"), "
         "\"[\" & InputBox(\"More?\") & \"]\"",
         "J\xc3\xa4rvi Oslo []\n"});
    EXPECT_NE(Shown().find("City?"), std::string::npos);
}

}  // namespace
}  // namespace tarnix::test
