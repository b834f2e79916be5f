// The class table rules: the generic class factory in its three forms,
// record classes registered by scripts, made-up class identifiers and the
// start-up engine test.

#include "system/class_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "automation/active_script.h"
#include "automation/guid.h"
#include "automation/safearray.h"
#include "library/dictionary.h"
#include "platform/report.h"
#include "platform/win32_error.h"
#include "support/dispatch_call.h"
#include "unit/system/system_fixture.h"

namespace tarnix::testing {
namespace {

using namespace testing_support;

HRESULT CreateDictionary(REFIID riid, void** out) {
    ComPtr<DictionaryObject> object = NewObject<DictionaryObject>();
    return object->dispatch()->QueryInterface(riid, out);
}

// --- the generic class factory ------------------------------------------------------

TEST(GenericClassFactory, ProgramClassesMakeANewInstanceEachTime) {
    ComPtr<IClassFactory> factory = MakeProgramClassFactory(&CreateDictionary);
    ASSERT_TRUE(factory);
    ComPtr<IDispatch> a, b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, a.out_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, b.out_void()), S_OK);
    EXPECT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_FALSE(MakeProgramClassFactory(nullptr));
}

TEST(GenericClassFactory, ExistingObjectsAreHandedOut) {
    ComPtr<DictionaryObject> object = NewObject<DictionaryObject>();
    ComPtr<IClassFactory> factory = MakeExistingObjectFactory(object->dispatch());
    for (int i = 0; i < 2; ++i) {
        ComPtr<IDispatch> created;
        ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, created.out_void()), S_OK);
        EXPECT_EQ(created.get(), object->dispatch());
    }
    EXPECT_FALSE(MakeExistingObjectFactory(nullptr));
}

TEST(GenericClassFactory, CommonRules) {
    ComPtr<IClassFactory> factories[] = {
        MakeProgramClassFactory(&CreateDictionary),
        MakeExistingObjectFactory(NewObject<DictionaryObject>()->dispatch()),
        MakeComponentFactory(u"\\comp.kcx"),
    };
    for (const ComPtr<IClassFactory>& factory : factories) {
        ComPtr<IUnknown> unknown;
        ComPtr<IClassFactory> again;
        EXPECT_EQ(factory->QueryInterface(IUnknown::iid, unknown.out_void()), S_OK);
        EXPECT_EQ(factory->QueryInterface(IClassFactory::iid, again.out_void()), S_OK);
        ComPtr<IDispatch> none;
        EXPECT_EQ(factory->QueryInterface(IDispatch::iid, none.out_void()), E_NOINTERFACE);
        EXPECT_EQ(factory->LockServer(1), S_OK);
        EXPECT_EQ(factory->LockServer(0), S_OK);
        // Aggregation is refused before anything is made.
        ComPtr<IDispatch> created;
        EXPECT_EQ(factory->CreateInstance(unknown.get(), IDispatch::iid, created.out_void()),
                  CLASS_E_NOAGGREGATION);
        EXPECT_FALSE(created);
        EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, nullptr), E_POINTER);
    }
}

// A component loader for the tests: "\good.kcx" gives a new dictionary,
// every other path fails.
std::vector<std::u16string>& LoadedPaths() {
    static std::vector<std::u16string> paths;
    return paths;
}

HRESULT TestLoader(std::u16string_view path, IDispatch** out) {
    LoadedPaths().emplace_back(path);
    if (path != u"\\good.kcx") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return CreateDictionary(IDispatch::iid, reinterpret_cast<void**>(out));
}

class ComponentFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadedPaths().clear();
        previous_ = SetComponentLoader(&TestLoader);
    }
    void TearDown() override { SetComponentLoader(previous_); }

private:
    ComponentLoader previous_ = nullptr;
};

TEST_F(ComponentFactoryTest, ComponentsAreLoadedByPathEachTime) {
    ComPtr<IClassFactory> factory = MakeComponentFactory(u"\\good.kcx");
    ComPtr<IDispatch> a, b;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, a.out_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, b.out_void()), S_OK);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(LoadedPaths(), (std::vector<std::u16string>{u"\\good.kcx", u"\\good.kcx"}));
}

TEST_F(ComponentFactoryTest, AnyLoadFailureIsAnInvalidClassString) {
    ComPtr<IDispatch> created;
    EXPECT_EQ(MakeComponentFactory(u"\\bad.kcx")
                  ->CreateInstance(nullptr, IDispatch::iid, created.out_void()),
              CO_E_CLASSSTRING);
    EXPECT_EQ(LoadedPaths(), std::vector<std::u16string>{u"\\bad.kcx"});
    // Without a loader nothing can be loaded.
    SetComponentLoader(nullptr);
    EXPECT_EQ(MakeComponentFactory(u"\\good.kcx")
                  ->CreateInstance(nullptr, IDispatch::iid, created.out_void()),
              CO_E_CLASSSTRING);
    EXPECT_FALSE(created);
}

TEST_F(ComponentFactoryTest, ComponentClassesAreCreatableByProgIdUntilForgotten) {
    const CLSID clsid = NewProcessClsid();
    ASSERT_EQ(RegisterComponentClass(u"Test.Component", clsid, u"\\good.kcx"), S_OK);
    ComPtr<IDispatch> created;
    EXPECT_EQ(ClassRegistry::Instance().CreateInstance(u"test.COMPONENT", IDispatch::iid,
                                                       created.out_void()),
              S_OK);
    EXPECT_EQ(RegisterComponentClass(u"", clsid, u"\\good.kcx"), E_INVALIDARG);
    EXPECT_EQ(RegisterComponentClass(u"Test.Null", GUID_NULL, u"\\good.kcx"), E_INVALIDARG);
    ForgetScriptRegisteredClasses();
    EXPECT_FALSE(ClassRegistry::Instance().IsRegistered(clsid));
    EXPECT_EQ(ClassRegistry::Instance().CreateInstance(u"Test.Component", IDispatch::iid,
                                                       created.out_void()),
              CO_E_CLASSSTRING);
}

TEST(ClassTable, MadeUpIdentifiersAreUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const CLSID id = NewProcessClsid();
        EXPECT_NE(id, GUID_NULL);
        EXPECT_TRUE(seen.insert(GuidToString(id)).second) << GuidToString(id);
    }
}

TEST(ClassTable, RegisteringAddsTheProgIdOnlyWhenGiven) {
    const CLSID withName = NewProcessClsid(), withoutName = NewProcessClsid();
    ComPtr<IClassFactory> factory = MakeProgramClassFactory(&CreateDictionary);
    ClassRegistry& registry = ClassRegistry::Instance();
    ASSERT_EQ(RegisterTableClass(u"Test.Named", withName, factory.get()), S_OK);
    ASSERT_EQ(RegisterTableClass(u"", withoutName, factory.get()), S_OK);
    CLSID found;
    ASSERT_EQ(registry.ClsidFromProgId(u"TEST.named", &found), S_OK);
    EXPECT_EQ(found, withName);
    EXPECT_TRUE(registry.IsRegistered(withoutName));
    EXPECT_EQ(RegisterTableClass(u"Test.None", NewProcessClsid(), nullptr), E_POINTER);
    registry.UnregisterClass(withName);
    registry.UnregisterClass(withoutName);
}

// --- record classes -------------------------------------------------------------------

class RecordClassTest : public SystemFixture {
protected:
    CLSID ClassOf(std::u16string_view progId) {
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(ClassRegistry::Instance().ClsidFromProgId(progId, &clsid), S_OK);
        return clsid;
    }
};

TEST_F(RecordClassTest, TheClassIdDependsOnlyOnTheSetOfMembers) {
    EXPECT_EQ(Output(u"VBScript",
                     "Tarnix.RegisterClass \"Test.Person\", \"Name, Age, City\"\n"
                     "Tarnix.RegisterClass \"Test.Resident\", \" city,AGE ,, name \"\n"
                     "Tarnix.RegisterClass \"Test.Place\", \"Name, City\"\n"),
              "");
    const CLSID person = ClassOf(u"Test.Person");
    EXPECT_EQ(person, ClassOf(u"test.resident"));
    EXPECT_NE(person, ClassOf(u"Test.Place"));
    // The first four bytes mark a record class.
    uint8_t bytes[16];
    std::memcpy(bytes, &person, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x65);
    EXPECT_EQ(bytes[1], 0x94);
    EXPECT_EQ(bytes[2], 0x65);
    EXPECT_EQ(bytes[3], 0x94);
    // A list in another order from JScript gives the same class again.
    Output(u"JScript", "Tarnix.RegisterClass('Test.Again', 'AGE,city,Name');\n");
    EXPECT_EQ(ClassOf(u"Test.Again"), person);
}

TEST_F(RecordClassTest, InstancesHaveTheMembersAsProperties) {
    EXPECT_EQ(Output(u"VBScript",
                     "Tarnix.RegisterClass \"Test.Point\", \"X, Y\"\n"
                     "Set p = CreateObject(\"Test.Point\")\n"
                     "p.x = 3: p.Y = \"four\"\n"
                     "Set q = Tarnix.CreateObject(\"test.point\")\n"
                     "Out.Echo p.X, p.y, IsEmpty(q.x), p Is q\n"),
              "3 four True False\n");
    EXPECT_EQ(Output(u"JScript",
                     "var p = Tarnix.CreateObject('Test.Point');\n"
                     "p.X = 1.5; p.y = [1, 2].length;\n"
                     "Out.Echo(p.x + p.Y);\n"),
              "3.5\n");
}

TEST_F(RecordClassTest, BadMemberListsAreScriptErrors) {
    IDispatch* d = system->dispatch();
    const DISPID registerClass = IdOf(d, u"RegisterClass");
    struct Case {
        Variant name;
        Variant members;
        HRESULT status;  // returned, or the raised scode with DISP_E_EXCEPTION
        bool raised;
    };
    Variant array;
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    Case cases[] = {
        {Str(u"Test.Nothing"), Str(u" , ,"), E_INVALIDARG, true},  // no member names
        {Str(u""), Str(u"a,b"), E_INVALIDARG, true},               // no class name
        {Str(u"Test.Array"), array, TYPE_E_TYPEMISMATCH, false},
    };
    for (Case& c : cases) {
        ExcepRecord excep;
        const HRESULT hr =
            Call(d, registerClass, DISPATCH_METHOD, {c.name, c.members}, nullptr, &excep);
        if (c.raised) {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_EQ(excep.scode, c.status);
        } else {
            EXPECT_EQ(hr, c.status);
        }
    }
    CLSID none;
    EXPECT_EQ(ClassRegistry::Instance().ClsidFromProgId(u"Test.Nothing", &none), CO_E_CLASSSTRING);
    EXPECT_EQ(ClassRegistry::Instance().ClsidFromProgId(u"Test.Array", &none), CO_E_CLASSSTRING);
}

TEST_F(RecordClassTest, RecordClassesGoWithTheSystemObject) {
    Output(u"VBScript", "Tarnix.RegisterClass \"Test.Gone\", \"a\"\n");
    const CLSID clsid = ClassOf(u"Test.Gone");
    ReleaseSystemObject();
    EXPECT_FALSE(ClassRegistry::Instance().IsRegistered(clsid));
    CLSID none;
    EXPECT_EQ(ClassRegistry::Instance().ClsidFromProgId(u"Test.Gone", &none), CO_E_CLASSSTRING);
    // Registering again after a new System object works as before.
    system = CreateSystemObject();
    EXPECT_EQ(Output(u"VBScript",
                     "Tarnix.RegisterClass \"Test.Gone\", \"A\"\n"
                     "Set r = CreateObject(\"Test.Gone\"): r.a = 1: Out.Echo r.A\n"),
              "1\n");
}

// --- the start-up engine test ---------------------------------------------------------

class EngineCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterVBScriptEngine();
        RegisterJScriptEngine();
    }
};

TEST_F(EngineCheckTest, BothEnginesStart) {
    const EngineCheck check = CheckScriptEngines();
    EXPECT_TRUE(check.vbscript);
    EXPECT_TRUE(check.jscript);
}

TEST_F(EngineCheckTest, TheTestNeedsAnObjectFromARunningEngine) {
    const struct {
        const char16_t* progId;
        const char16_t* code;
        bool starts;
    } cases[] = {
        {u"VBScript", kVBScriptEngineTest, true},
        {u"JScript", kJScriptEngineTest, true},
        {u"VBScript", u"scriptObject = 1", false},                   // not an object
        {u"VBScript", u"Set scriptObject = Nothing", false},         // no object
        {u"VBScript", u"Set scriptObject = Err +", false},           // does not compile
        {u"VBScript", u"Set scriptObject = Err\nx = 1 / 0", false},  // fails while running
        {u"JScript", u"var other = new Object()", false},            // no such variable
        {u"No.Such.Engine", kJScriptEngineTest, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptEngineStarts(c.progId, c.code), c.starts)
            << std::string(c.progId, c.progId + std::char_traits<char16_t>::length(c.progId));
    }
}

// Takes a class away from the registry for the scope and puts it back.
class RemovedEngine {
public:
    RemovedEngine(std::u16string_view progId, std::vector<std::u16string> progIds)
        : progIds_(std::move(progIds)) {
        ClassRegistry& registry = ClassRegistry::Instance();
        EXPECT_EQ(registry.ClsidFromProgId(progId, &clsid_), S_OK);
        EXPECT_EQ(registry.GetClassObject(clsid_, factory_.out()), S_OK);
        registry.UnregisterClass(clsid_);
    }
    ~RemovedEngine() {
        ClassRegistry& registry = ClassRegistry::Instance();
        registry.RegisterClass(clsid_, factory_.get());
        for (const std::u16string& progId : progIds_) registry.RegisterProgId(progId, clsid_);
    }

private:
    std::vector<std::u16string> progIds_;
    CLSID clsid_ = GUID_NULL;
    ComPtr<IClassFactory> factory_;
};

TEST_F(EngineCheckTest, AJScriptFailureIsIgnored) {
    {
        RemovedEngine removed(u"JScript", {u"JScript", u"JavaScript"});
        const EngineCheck check = CheckScriptEngines();
        EXPECT_TRUE(check.vbscript);
        EXPECT_FALSE(check.jscript);
        RequireScriptEngines();  // returns: only VBScript is required
        // The System object is still made.
        ComPtr<CKemSystem> system = CreateSystemObject();
        EXPECT_TRUE(system);
        ReleaseSystemObject();
    }
    EXPECT_TRUE(CheckScriptEngines().jscript);
}

void NoLog(EventKind, std::string_view, std::string_view, void*) {}

TEST_F(EngineCheckTest, AVBScriptFailureEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("TARNIX_INTERACTIVE", "0", 1);
            SetEventLogSink(&NoLog, nullptr);
            RemovedEngine removed(u"VBScript", {u"VBScript", u"VBS"});
            CreateSystemObject();
        },
        ::testing::ExitedWithCode(0), "Cannot initializes the scripting engine !!!");
}

}  // namespace
}  // namespace tarnix::testing
