// The Tarnix object (CKemSystem): shared contents, object creation by
// program identifier and class identifier, the pseudo-classes, and the
// process's paths, through IDispatch and from both script languages.

#include "system/system_object.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "automation/class_registry.h"
#include "automation/library_ids.h"
#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "platform/codepage.h"
#include "platform/process_paths.h"
#include "script/script.h"
#include "support/dispatch_call.h"
#include "support/script_test_host.h"
#include "system/caption.h"
#include "system/shell.h"
#include "system_fixture.h"
#include "tarnix/version.h"

namespace tarnix {
namespace {

using namespace testing_support;
using test::ScriptOutcome;
using test::ScriptTestHost;

using SystemObjectTest = testing::SystemFixture;

TEST_F(SystemObjectTest, ItemReadsAndWritesContents) {
    IDispatch* d = system->dispatch();
    ASSERT_EQ(Put(d, DISPID_VALUE, DISPATCH_PROPERTYPUT, {Str(u"Color")}, Str(u"blue")), S_OK);
    Variant value;
    ASSERT_EQ(Call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Str(u"color")}, &value), S_OK);
    EXPECT_EQ(TextOf(value), u"blue");
    // The same entry through the named member and through Contents.
    Variant viaContents;
    ASSERT_EQ(system->contents()->Lookup(Str(u"COLOR"), &viaContents), S_OK);
    EXPECT_EQ(TextOf(viaContents), u"blue");
    Variant item;
    ASSERT_EQ(Call(d, IdOf(d, u"item"), DISPATCH_PROPERTYGET, {Str(u"Color")}, &item), S_OK);
    EXPECT_EQ(TextOf(item), u"blue");
    // A key never written reads as Empty.
    Variant missing;
    ASSERT_EQ(Call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Str(u"nothing")}, &missing), S_OK);
    EXPECT_EQ(missing.vt, VT_EMPTY);
}

TEST_F(SystemObjectTest, NumbersAreKeysNotPositions) {
    // ArrayMode is off: 1 names the entry stored under 1, not the first entry.
    EXPECT_EQ(Output(u"VBScript",
                     "Tarnix(2) = \"two\"\n"
                     "Tarnix(1) = \"one\"\n"
                     "Tarnix(7) = \"seven\"\n"
                     "Out.Echo Tarnix(1), Tarnix(2), Tarnix(7), Tarnix.Contents.Count\n"),
              "one two seven 3\n");
}

TEST_F(SystemObjectTest, ByReferenceKeysAndValuesAreFollowed) {
    IDispatch* d = system->dispatch();
    // The key and the value arrive as references to the caller's variables.
    Variant key(VariantFromString(u"k"));
    Variant value(VariantFromI4(42));
    VARIANT keyRef, valueRef;
    VariantInit(&keyRef);
    keyRef.vt = VT_BYREF | VT_VARIANT;
    keyRef.pvarVal = &key;
    VariantInit(&valueRef);
    valueRef.vt = VT_BYREF | VT_VARIANT;
    valueRef.pvarVal = &value;
    ASSERT_EQ(Put(d, DISPID_VALUE, DISPATCH_PROPERTYPUT, {Variant(keyRef)}, valueRef), S_OK);

    // The caller's variables change afterwards: what was stored must not.
    key = Variant(VariantFromString(u"other"));
    value = Variant(VariantFromI4(7));

    Variant read;
    ASSERT_EQ(Call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Str(u"k")}, &read), S_OK);
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 42);
    Variant other;
    ASSERT_EQ(Call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Str(u"other")}, &other), S_OK);
    EXPECT_EQ(other.vt, VT_EMPTY);

    // A by-reference key also reads.
    key = Variant(VariantFromString(u"K"));
    Variant viaRef;
    ASSERT_EQ(Call(d, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant(keyRef)}, &viaRef), S_OK);
    EXPECT_EQ(viaRef.lVal, 42);
}

TEST_F(SystemObjectTest, ByReferenceKeysFromScripts) {
    // VBScript passes variables by reference.
    EXPECT_EQ(
        Output(u"VBScript",
               "k = \"name\": v = \"first\"\n"
               "Tarnix(k) = v\n"
               "k = \"changed\": v = \"second\"\n"
               "Out.Echo Tarnix(\"name\"), IsEmpty(Tarnix(\"changed\")), Tarnix.Contents.Count\n"),
        "first True 1\n");
}

TEST_F(SystemObjectTest, ContentsAreSharedBetweenEngines) {
    Output(u"VBScript",
           "Tarnix(\"counter\") = 41\n"
           "Set list = CreateObject(\"Tarnix.List\")\n"
           "list.Add \"from vbs\"\n"
           "Set Tarnix(\"list\") = list\n");
    EXPECT_EQ(Output(u"JScript",
                     "Tarnix.Item('counter') = Tarnix('counter') + 1;\n"
                     "Tarnix('list').Add('from js');\n"
                     "Out.Echo(Tarnix.Item('counter'), Tarnix.Contents.Count);\n"),
              "42 2\n");
    EXPECT_EQ(Output(u"VBScript", "Out.Echo Tarnix(\"counter\"), Tarnix(\"list\").Join(\"|\")\n"),
              "42 from vbs|from js\n");
}

TEST_F(SystemObjectTest, ForEachEnumeratesTheKeysInOrder) {
    EXPECT_EQ(Output(u"VBScript",
                     "Tarnix(\"b\") = 1: Tarnix(\"a\") = 2: Tarnix(3) = 3\n"
                     "For Each k In Tarnix: Out.Write k & \";\": Next\n"),
              "b;a;3;");
}

TEST_F(SystemObjectTest, CreateObjectByProgIdAndByClsidText) {
    const std::string clsidText = GuidToString(clsid::Dictionary);
    EXPECT_EQ(Output(u"VBScript",
                     "Set a = Tarnix.CreateObject(\"TARNIX.dictionary\")\n"
                     "Set b = Tarnix.CreateObject(\"" +
                         clsidText +
                         "\")\n"
                         "a(\"x\") = 1\n"
                         "Out.Echo TypeName(a), TypeName(b), b.Count, a Is b\n"),
              "IVariantDictionary IVariantDictionary 0 False\n");
    EXPECT_EQ(Output(u"JScript",
                     "var q = Tarnix.CreateObject('Tarnix.Queue');\n"
                     "q.AddTail('abc');\n"
                     "Out.Echo(q.Count);\n"),
              "1\n");
}

TEST_F(SystemObjectTest, CreateObjectFailuresCarryTheRegistryStatus) {
    IDispatch* d = system->dispatch();
    const DISPID create = IdOf(d, u"CreateObject");
    struct Case {
        const char16_t* name;
        HRESULT expected;
    } cases[] = {
        {u"No.Such.Class", CO_E_CLASSSTRING},
        {u"", CO_E_CLASSSTRING},
        {u"{00000000-0000-0000-0000-00000000000X}", CO_E_CLASSSTRING},  // malformed
        {u"{12345678-1234-1234-1234-123456789ABC}", REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        Variant result;
        ExcepRecord excep;
        EXPECT_EQ(Call(d, create, DISPATCH_METHOD, {Str(c.name)}, &result, &excep),
                  DISP_E_EXCEPTION)
            << Utf16ToUtf8(c.name);
        EXPECT_EQ(excep.scode, c.expected) << Utf16ToUtf8(c.name);
        EXPECT_EQ(result.vt, VT_EMPTY);
    }
    // Scripts see the status itself as the error number, in both languages.
    ScriptOutcome r = Run(u"VBScript", "x = 1\nSet o = Tarnix.CreateObject(\"No.Such.Class\")\n");
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(uint32_t(r.error.scode), uint32_t(CO_E_CLASSSTRING));
    EXPECT_EQ(r.error.line, 1u);
    EXPECT_EQ(Output(u"VBScript",
                     "On Error Resume Next\n"
                     "Set o = Tarnix.CreateObject(\"{12345678-1234-1234-1234-123456789ABC}\")\n"
                     "Out.Echo Hex(Err.Number)\n"),
              "80040154\n");
    EXPECT_EQ(Output(u"JScript",
                     "try { Tarnix.CreateObject('No.Such.Class'); } catch (e) {\n"
                     "  Out.Echo((e.number >>> 0).toString(16));\n"
                     "}\n"),
              "800401f3\n");
}

TEST_F(SystemObjectTest, PseudoClassesHandOutTheExistingObjects) {
    const std::string shellClsid = GuidToString(kShellPseudoClsid);
    const std::string systemClsid = GuidToString(kSystemPseudoClsid);
    EXPECT_EQ(Output(u"VBScript",
                     "Out.Echo Tarnix.CreateObject(\"tarnix\") Is Tarnix, "
                     "Tarnix.CreateObject(\"Shell\") Is Shell, "
                     "Tarnix.CreateObject(\"" +
                         systemClsid +
                         "\") Is Tarnix, "
                         "Tarnix.CreateObject(\"" +
                         shellClsid +
                         "\") Is Shell, "
                         "CreateObject(\"tarnix\") Is Tarnix\n"),
              "True True True True True\n");
    EXPECT_NE(GuidToString(kShellPseudoClsid), GuidToString(kSystemPseudoClsid));
}

TEST_F(SystemObjectTest, TheNewestSystemObjectIsTheOneHandedOut) {
    ComPtr<CKemSystem> newer = CreateSystemObject();
    ASSERT_NE(newer.get(), system.get());
    EXPECT_EQ(SystemObject().get(), newer.get());
    ComPtr<IDispatch> created;
    ASSERT_EQ(
        ClassRegistry::Instance().CreateInstance(u"tarnix", IDispatch::iid, created.out_void()),
        S_OK);
    EXPECT_EQ(created.get(), newer->dispatch());

    // Once released, the pseudo-class is gone with it; the shell's too.
    ReleaseSystemObject();
    EXPECT_FALSE(SystemObject());
    EXPECT_EQ(
        ClassRegistry::Instance().CreateInstance(u"tarnix", IDispatch::iid, created.out_void()),
        CO_E_CLASSSTRING);
    EXPECT_FALSE(ClassRegistry::Instance().IsRegistered(kShellPseudoClsid));
}

TEST_F(SystemObjectTest, VersionIsTheCaption) {
    Variant version;
    IDispatch* d = system->dispatch();
    ASSERT_EQ(Call(d, IdOf(d, u"Version"), DISPATCH_PROPERTYGET, {}, &version), S_OK);
    const std::string text = Utf16ToUtf8(TextOf(version));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex("Tarnix Version (\\d)\\.(\\d) Build (\\d+)")))
        << text;
    EXPECT_EQ(std::stoi(m[1]), TARNIX_VERSION_MAJOR);
    EXPECT_EQ(std::stoi(m[2]), TARNIX_VERSION_MINOR);
    EXPECT_EQ(std::stoi(m[3]), TARNIX_BUILD_NUMBER);
    EXPECT_EQ(text, ProgramCaption());
}

TEST_F(SystemObjectTest, PathsOfTheProcess) {
    // Outside any script run the script name is the main script's path.
    EXPECT_EQ(Output(u"JScript",
                     "Out.Echo(Tarnix.ApplicationName);\n"
                     "Out.Echo(Tarnix.ApplicationPath);\n"
                     "Out.Echo(Tarnix.ScriptName);\n"),
              ScriptFullPath() + "\n" + AppPath() + "\n" + ScriptFullPath() + "\n");
    EXPECT_EQ(AppPath().back(), '/');
}

// A main script in a fresh folder for the test's duration; the process's
// paths go back to the executable's folder afterwards.
class TempMainScript {
public:
    TempMainScript() : before_(ScriptFullPath()) {
        char pattern[] = "/tmp/tarnix-system-XXXXXX";
        if (mkdtemp(pattern)) root_ = pattern;
    }
    ~TempMainScript() {
        SetMainScriptPath(before_);
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    void Write(const std::string& relative, const std::string& text) const {
        std::filesystem::path path = std::filesystem::path(root_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    const std::string& root() const { return root_; }

private:
    std::string before_;
    std::string root_;
};

TEST_F(SystemObjectTest, PathsSeenByARunningScript) {
    TempMainScript app;
    ASSERT_FALSE(app.root().empty());
    app.Write("main.kem", "");
    // The script that runs is not the main script: ScriptName names it.
    app.Write("lib/other.kem",
              "Tarnix(\"name\") = Tarnix.ScriptName\n"
              "Tarnix(\"app\") = Tarnix.ApplicationName\n"
              "Tarnix(\"path\") = Tarnix.ApplicationPath\n");
    ASSERT_TRUE(SetMainScriptPath(app.root() + "/main.kem"));

    ComPtr<CKemScript> script = NewScript();
    ASSERT_EQ(script->Load("\\lib\\other.kem"), kScriptOk);
    ASSERT_EQ(script->AddScriptItem(u"Tarnix", system->dispatch()), S_OK);
    EXPECT_EQ(script->Run(), kScriptOk);
    auto text = [&](const char16_t* key) {
        Variant v;
        system->contents()->Lookup(Str(key), &v);
        return v.vt == VT_BSTR ? Utf16ToUtf8(TextOf(v)) : std::string("(not text)");
    };
    EXPECT_EQ(text(u"name"), "\\lib\\other.kem");
    EXPECT_EQ(text(u"app"), app.root() + "/main.kem");
    EXPECT_EQ(text(u"path"), app.root() + "/");
}

TEST_F(SystemObjectTest, SleepTakesMilliseconds) {
    IDispatch* d = system->dispatch();
    const DISPID sleep = IdOf(d, u"Sleep");
    EXPECT_EQ(Call(d, sleep, DISPATCH_METHOD, {I4(0)}), S_OK);
    EXPECT_EQ(Call(d, sleep, DISPATCH_METHOD, {Str(u"1")}), S_OK);
    EXPECT_EQ(Call(d, sleep, DISPATCH_METHOD, {Str(u"soon")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Call(d, sleep, DISPATCH_METHOD, {}), DISP_E_PARAMNOTOPTIONAL);
}

TEST_F(SystemObjectTest, LibraryClassesAreRegistered) {
    ComPtr<IDispatch> object;
    for (const char16_t* progId :
         {u"Tarnix.Dictionary", u"Tarnix.Queue", u"Tarnix.List", u"Tarnix.Arguments",
          u"Tarnix.Stream", u"Tarnix.PipeLine", u"Tarnix.Script", u"Tarnix.Encoding"}) {
        EXPECT_EQ(
            ClassRegistry::Instance().CreateInstance(progId, IDispatch::iid, object.out_void()),
            S_OK)
            << Utf16ToUtf8(progId);
    }
}

// Encoding is one shared object, also made by its program identifier; the
// other service objects are Nothing for now.
TEST_F(SystemObjectTest, ServiceObjects) {
    EXPECT_EQ(Output(u"VBScript",
                     "Out.Echo TypeName(Tarnix.Encoding), Tarnix.Encoding Is Tarnix.Encoding, "
                     "CreateObject(\"Tarnix.Encoding\") Is Tarnix.Encoding, "
                     "Tarnix.Encoding.HexEncode(\"A\")\n"
                     "Out.Echo Tarnix.SysInfo Is Nothing, TypeName(Tarnix.FileSystem), "
                     "Tarnix.FileSystem Is Tarnix.FileSystem\n"),
              "IEncoding True True 4100\nTrue IFileSystem True\n");
    EXPECT_EQ(Output(u"JScript",
                     "Out.Echo(Tarnix.Encoding.Base64Encode(Tarnix.Encoding.StrToBin('abc')), "
                     "Tarnix.SysInfo == null);\n"),
              "YWJj True\n");
}

TEST_F(SystemObjectTest, ScriptsListsTheTraceLogsOfRunningScripts) {
    // Outside any script run of the host nothing is listed; each read is a
    // new list.
    EXPECT_EQ(Output(u"VBScript",
                     "Set a = Tarnix.Scripts\n"
                     "Out.Echo a.Count, a Is Tarnix.Scripts\n"),
              "0 False\n");

    TempMainScript app;
    ASSERT_FALSE(app.root().empty());
    app.Write("main.kem", "");
    app.Write("outer.kem",
              "Set s = CreateObject(\"Tarnix.Script\")\n"
              "s.Load \"inner.kem\"\n"
              "s.AddNameItem \"Tarnix\", Tarnix\n"
              "s.Run\n"
              "Tarnix(\"outer\") = Tarnix.Scripts.Count\n");
    // The inner script finds its own log and its caller's among the logs.
    app.Write("inner.kem",
              "n = 0\n"
              "For Each t In Tarnix.Scripts\n"
              "  If t Is Trace Then Tarnix(\"self\") = t.Name\n"
              "  n = n + 1\n"
              "Next\n"
              "Tarnix(\"inner\") = n\n");
    ASSERT_TRUE(SetMainScriptPath(app.root() + "/main.kem"));
    ComPtr<CKemScript> script = NewScript();
    ASSERT_EQ(script->Load("\\outer.kem"), kScriptOk);
    ASSERT_EQ(script->AddScriptItem(u"Tarnix", system->dispatch()), S_OK);
    ASSERT_EQ(script->Run(), kScriptOk) << Utf16ToUtf8(script->LastError().description);
    auto value = [&](const char16_t* key) {
        Variant v;
        system->contents()->Lookup(Str(key), &v);
        Variant text;
        VariantChangeType(&text, &v, 0, VT_BSTR);
        return text.vt == VT_BSTR ? Utf16ToUtf8(TextOf(text)) : std::string("(none)");
    };
    EXPECT_EQ(value(u"inner"), "2");
    EXPECT_EQ(value(u"self"), "\\inner.kem");
    // The inner script's site still exists while the outer one holds it.
    EXPECT_EQ(value(u"outer"), "2");
}

// Component and package paths resolve against the calling script's folder.
class SystemLoadingTest : public SystemObjectTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(app.root().empty());
        app.Write("main.kem", "");
        ASSERT_TRUE(SetMainScriptPath(app.root() + "/main.kem"));
        SystemObjectTest::SetUp();
    }
    // Runs lib\test.kem (with `code`) as a script and returns what it put
    // into Tarnix("out").
    std::string RunInLib(const std::string& code) {
        app.Write("lib/test.kem", code);
        ComPtr<CKemScript> script = NewScript();
        EXPECT_EQ(script->Load("\\lib\\test.kem"), kScriptOk);
        EXPECT_EQ(script->AddScriptItem(u"Tarnix", system->dispatch()), S_OK);
        EXPECT_EQ(script->Run(), kScriptOk) << Utf16ToUtf8(script->LastError().description);
        Variant v;
        system->contents()->Lookup(Str(u"out"), &v);
        return v.vt == VT_BSTR ? Utf16ToUtf8(TextOf(v)) : std::string("(not text)");
    }

    TempMainScript app;
};

TEST_F(SystemLoadingTest, LoadObjectReportsMissingAndUnbuildableComponents) {
    app.Write("lib/Comp.kcx", "<component/>");
    const std::string code =
        "On Error Resume Next\n"
        "Set o = Tarnix.LoadObject(\"%s\")\n"
        "Tarnix(\"out\") = Hex(Err.Number) & \" \" & Err.Description & \" \" & IsEmpty(o)\n";
    auto run = [&](const std::string& path) {
        std::string text = code;
        text.replace(text.find("%s"), 2, path);
        return RunInLib(text);
    };
    EXPECT_EQ(run("missing.kcx"), "80044005 File not found : \\lib\\missing.kcx True");
    EXPECT_EQ(run("..\\Other\\X.KCX"), "80044005 File not found : \\other\\x.kcx True");
    EXPECT_EQ(run("\\Top.kcx"), "80044005 File not found : \\top.kcx True");
    EXPECT_EQ(run("COMP.kcx"),
              "80044005 File \"\\lib\\comp.kcx\", Line 0 : The component has no <script> element "
              "with a language True");
    // The main-thread flag must be a truth value.
    EXPECT_EQ(RunInLib("On Error Resume Next\n"
                       "Set o = Tarnix.LoadObject(\"comp.kcx\", \"maybe\")\n"
                       "Tarnix(\"out\") = CStr(Err.Number)\n"),
              "13");
    // Without a running script the path is taken from the root.
    ScriptOutcome r = Run(u"JScript", "Tarnix.LoadObject('lib/missing.kcx');\n");
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(r.error.description, "File not found : \\lib\\missing.kcx");
    EXPECT_EQ(uint32_t(r.error.number), 0x80044005u);
}

TEST_F(SystemLoadingTest, RegisterClassWithoutMembersLoadsAComponentFile) {
    app.Write("lib/comp.kcx", "<component/>");
    EXPECT_EQ(RunInLib("On Error Resume Next\n"
                       "Tarnix.RegisterClass \"none.kcx\"\n"
                       "Tarnix(\"out\") = Err.Description\n"),
              "File not found : \\lib\\none.kcx");
    EXPECT_EQ(RunInLib("On Error Resume Next\n"
                       "Tarnix.RegisterClass \"comp.kcx\"\n"
                       "Tarnix(\"out\") = Err.Description\n"),
              "File \"\\lib\\comp.kcx\", Line 0 : The component has no <script> element with a "
              "language");
}

TEST_F(SystemLoadingTest, LoadLibraryNeedsAPackage) {
    app.Write("lib/plain.bin", "just some bytes, no trailer");
    app.Write("lib/pack.pkg", std::string("header and data\0\0\0\0\0\0\0\0", 23) + "9465");
    app.Write("lib/folder/file.txt", "x");
    const std::string code =
        "On Error Resume Next\n"
        "Tarnix.LoadLibrary \"%s\"\n"
        "Tarnix(\"out\") = Hex(Err.Number)\n";
    auto run = [&](const std::string& path) {
        std::string text = code;
        text.replace(text.find("%s"), 2, path);
        return RunInLib(text);
    };
    EXPECT_EQ(run("missing.pkg"), "80040154");
    EXPECT_EQ(run("folder"), "80040154");
    EXPECT_EQ(run("plain.bin"), "80040154");
    EXPECT_EQ(run(app.root() + "/lib/plain.bin"), "80040154");  // a disk path
    // A file that ends with the signature but holds no valid package.
    EXPECT_EQ(run("pack.pkg"), "80040154");
    EXPECT_EQ(run(app.root() + "/lib/pack.pkg"), "80040154");
    // The mount folder is text.
    EXPECT_EQ(RunInLib("On Error Resume Next\n"
                       "Tarnix.LoadLibrary \"pack.pkg\", Array(1)\n"
                       "Tarnix(\"out\") = CStr(Err.Number)\n"),
              "13");
}

}  // namespace
}  // namespace tarnix
