// The Application object: its contents from both script languages and its
// lock, which is the named lock of its identifier.

#include "system/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "support/dispatch_call.h"
#include "support/script_test_host.h"

namespace tarnix {
namespace {

using namespace testing_support;

template <class Predicate>
void WaitUntil(Predicate done) {
    while (!done()) std::this_thread::yield();
}

class ApplicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterVBScriptEngine();
        RegisterJScriptEngine();
    }
    // Runs `code` with "Application" bound to `app`.
    test::ScriptOutcome Run(CKemApplication* app, std::u16string_view language,
                            std::string_view code) {
        test::ScriptTestHost host(language);
        host.AddObject(u"Application", app->dispatch());
        host.Parse(code);
        host.Run();
        return host.outcome();
    }
    std::string Output(CKemApplication* app, std::u16string_view language, std::string_view code) {
        test::ScriptOutcome r = Run(app, language, code);
        EXPECT_FALSE(r.error.reported) << std::hex << r.error.number << " " << r.error.description
                                       << " (line " << std::dec << r.error.line << ")";
        return r.output;
    }

    NamedLockTable locks;
};

TEST_F(ApplicationTest, ContentsAreSharedThroughItemContentsAndEnumeration) {
    ComPtr<CKemApplication> app = NewObject<CKemApplication>(u"/Shop", &locks);
    EXPECT_EQ(Output(app.get(), u"VBScript",
                     "Application(\"Visits\") = 3\n"
                     "Application.Contents(\"Name\") = \"shop\"\n"
                     "Application(1) = \"by number\"\n"
                     "Dim k\n"
                     "For Each k In Application : Out.Echo k, Application(k) : Next\n"
                     "Out.Echo Application.Contents.Count, Application.ApplicationID\n"),
              "Visits 3\nName shop\n1 by number\n3 /Shop\n");
    // The same values from JScript, by any case of the key (JScript cannot
    // assign to a parameterised property: it writes through Contents.Add).
    EXPECT_EQ(Output(app.get(), u"JScript",
                     "Application.Contents.Add('Total', Application('VISITS') + 1);\n"
                     "Out.Echo(Application.Item('total'), Application.Contents('NAME'));\n"),
              "4 shop\n");
    Variant stored;
    ASSERT_EQ(app->contents()->Lookup(Str(u"TOTAL"), &stored), S_OK);
    EXPECT_EQ(stored.vt, VT_I4);
    EXPECT_EQ(stored.lVal, 4);
}

TEST_F(ApplicationTest, ByReferenceKeysAndValuesAreFollowed) {
    ComPtr<CKemApplication> app = NewObject<CKemApplication>(u"app", &locks);
    // VBScript passes variables by reference.
    EXPECT_EQ(Output(app.get(), u"VBScript",
                     "Dim key, value : key = \"k\" : value = 7\n"
                     "Application(key) = value\n"
                     "value = 8\n"
                     "Out.Echo Application(key)\n"),
              "7\n");
}

TEST_F(ApplicationTest, TheIdentifierIsReadOnlyToScriptsAndSetByTheOwner) {
    ComPtr<CKemApplication> app = NewObject<CKemApplication>(u"first", &locks);
    test::ScriptOutcome r = Run(app.get(), u"VBScript", "Application.ApplicationID = \"x\"\n");
    EXPECT_TRUE(r.error.reported);
    app->SetApplicationId(u"Second");
    EXPECT_EQ(Output(app.get(), u"JScript", "Out.Echo(Application.ApplicationID);"), "Second\n");
    app->Lock();
    EXPECT_EQ(locks.Depth(u"second"), 1u);
    app->Unlock();
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST_F(ApplicationTest, LockIsTheNamedLockOfTheIdentifierAndRecursive) {
    ComPtr<CKemApplication> app = NewObject<CKemApplication>(u"/Shop", &locks);
    EXPECT_EQ(Output(app.get(), u"VBScript",
                     "Application.Lock\n"
                     "Application.Lock\n"
                     "Application.Unlock\n"),
              "");
    EXPECT_EQ(locks.Depth(u"/shop"), 1u);
    // Another application with the same identifier (in another case) shares it.
    ComPtr<CKemApplication> twin = NewObject<CKemApplication>(u"/SHOP", &locks);
    EXPECT_EQ(Output(twin.get(), u"JScript", "Application.Lock(); Application.Unlock();"), "");
    EXPECT_EQ(locks.Depth(u"/shop"), 1u);
    bool otherGot = true;
    std::thread([&] { otherGot = locks.TryLock(u"/shop"); }).join();
    EXPECT_FALSE(otherGot);
    twin->Unlock();
    EXPECT_EQ(locks.LockCount(), 0u);
    // Unlock without holding the lock does nothing.
    EXPECT_EQ(Output(app.get(), u"VBScript", "Application.Unlock\n"), "");
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST_F(ApplicationTest, TwoLocksNeedTwoUnlocksBeforeAnotherPageProceeds) {
    ComPtr<CKemApplication> app = NewObject<CKemApplication>(u"site", &locks);
    IDispatch* d = app->dispatch();
    const DISPID lockId = IdOf(d, u"Lock");
    const DISPID unlockId = IdOf(d, u"Unlock");
    ASSERT_EQ(Call(d, lockId, DISPATCH_METHOD, {}), S_OK);
    ASSERT_EQ(Call(d, lockId, DISPATCH_METHOD, {}), S_OK);

    std::atomic<bool> entered{false};
    std::thread otherPage([&] {
        test::ScriptOutcome r = Run(app.get(), u"VBScript",
                                    "Application.Lock\n"
                                    "Application(\"owner\") = \"other\"\n"
                                    "Application.Unlock\n");
        EXPECT_TRUE(r.ok()) << r.error.description;
        entered = true;
    });
    WaitUntil([&] { return locks.Users(u"site") == 2; });
    ASSERT_EQ(Call(d, unlockId, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(locks.Depth(u"site"), 1u) << "still ours after one Unlock";
    EXPECT_FALSE(entered.load());
    Variant owner;
    ASSERT_EQ(app->contents()->Lookup(Str(u"owner"), &owner), S_OK);
    EXPECT_EQ(owner.vt, VT_EMPTY) << "the other page ran while we held the lock";

    ASSERT_EQ(Call(d, unlockId, DISPATCH_METHOD, {}), S_OK);
    otherPage.join();
    EXPECT_TRUE(entered.load());
    ASSERT_EQ(app->contents()->Lookup(Str(u"owner"), &owner), S_OK);
    EXPECT_EQ(TextOf(owner), u"other");
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST_F(ApplicationTest, AScriptThreadEndingWithTheLockHeldReleasesIt) {
    ComPtr<CKemApplication> app = NewObject<CKemApplication>(u"jobs", &locks);
    std::atomic<bool> scriptDone{false};
    std::atomic<bool> endThread{false};
    std::thread scriptThread([&] {
        // The script forgets its Unlocks.
        test::ScriptOutcome r = Run(app.get(), u"JScript",
                                    "Application.Lock(); Application.Lock();"
                                    "Application('state') = 'busy';");
        EXPECT_TRUE(r.ok()) << r.error.description;
        scriptDone = true;
        WaitUntil([&] { return endThread.load(); });
        locks.ReleaseThreadLocks();  // the script thread's end
    });
    WaitUntil([&] { return scriptDone.load(); });
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        app->Lock();
        acquired = true;
        app->Unlock();
    });
    WaitUntil([&] { return locks.Users(u"jobs") == 2; });
    EXPECT_FALSE(acquired.load());
    endThread = true;
    scriptThread.join();
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST_F(ApplicationTest, ByDefaultTheProcessTableIsUsed) {
    ComPtr<CKemApplication> app = NewObject<CKemApplication>(u"application-test:default");
    ASSERT_EQ(app->Lock(), S_OK);
    EXPECT_EQ(ProcessNamedLocks().Depth(u"APPLICATION-TEST:DEFAULT"), 1u);
    ASSERT_EQ(app->Unlock(), S_OK);
    EXPECT_EQ(ProcessNamedLocks().Depth(u"application-test:default"), 0u);
}

}  // namespace
}  // namespace tarnix
