// Named locks with real threads: recursion and case, waiting and hand-over,
// TryLock across threads, Unlock by a non-owner, release at a thread's end,
// the idle-record bound and the VARIANT forms of the names.

#include "system/named_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "automation/dispatch_map.h"
#include "automation/safearray.h"
#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "support/script_test_host.h"

namespace tarnix {
namespace {

// Spins until `done()` holds; the other thread's progress is observed through
// the table's own state, never through elapsed time.
template <class Predicate>
void WaitUntil(Predicate done) {
    while (!done()) std::this_thread::yield();
}

TEST(NamedLocksTest, NamesDifferingInCaseAreOneRecursiveLock) {
    NamedLockTable locks;
    locks.Lock(u"Counter");
    locks.Lock(u"COUNTER");
    EXPECT_EQ(locks.LockCount(), 1u);
    EXPECT_EQ(locks.Depth(u"counter"), 2u);
    EXPECT_EQ(locks.Users(u"counter"), 1u);

    locks.Unlock(u"cOUNTER");
    EXPECT_EQ(locks.Depth(u"Counter"), 1u);
    bool otherGot = true;
    std::thread([&] { otherGot = locks.TryLock(u"counter"); }).join();
    EXPECT_FALSE(otherGot) << "one Unlock of two must keep the lock";

    locks.Unlock(u"counter");
    EXPECT_EQ(locks.LockCount(), 0u);
    std::thread([&] {
        otherGot = locks.TryLock(u"Counter");
        locks.Unlock(u"Counter");
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(NamedLocksTest, CaseFoldingCoversLettersBeyondAscii) {
    NamedLockTable locks;
    locks.Lock(u"\u00C4RGER");  // Latin capital A with diaeresis
    EXPECT_EQ(locks.Depth(u"\u00E4rger"), 1u);
    locks.Lock(u"\u0414\u041E\u041C");  // Cyrillic capitals
    EXPECT_EQ(locks.Depth(u"\u0434\u043E\u043C"), 1u);
    locks.ReleaseThreadLocks();
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST(NamedLocksTest, TryLockFromAnotherThreadFailsAtOnceAndTheOwnersSucceeds) {
    NamedLockTable locks;
    ASSERT_TRUE(locks.TryLock(u"job"));  // a free name is taken
    EXPECT_TRUE(locks.TryLock(u"JOB"));  // the owner again: depth 2
    EXPECT_EQ(locks.Depth(u"job"), 2u);

    bool otherGot = true;
    std::thread([&] { otherGot = locks.TryLock(u"job"); }).join();
    EXPECT_FALSE(otherGot);
    // The failed attempt leaves no trace.
    EXPECT_EQ(locks.Users(u"job"), 1u);
    EXPECT_EQ(locks.Depth(u"job"), 2u);

    locks.Unlock(u"job");
    locks.Unlock(u"job");
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST(NamedLocksTest, LockWaitsForTheOwnerAndThenOwnsTheLock) {
    NamedLockTable locks;
    locks.Lock(u"shared");
    std::atomic<bool> acquired{false};
    uint32_t depthInWaiter = 0;
    std::thread waiter([&] {
        locks.Lock(u"SHARED");
        acquired = true;
        depthInWaiter = locks.Depth(u"shared");
        locks.Unlock(u"shared");
    });
    WaitUntil([&] { return locks.Users(u"shared") == 2; });  // the waiter is queued
    EXPECT_FALSE(acquired.load());
    // Handed on only by the last of the owner's releases.
    locks.Lock(u"shared");
    locks.Unlock(u"shared");
    EXPECT_EQ(locks.Depth(u"shared"), 1u);
    EXPECT_FALSE(acquired.load());
    locks.Unlock(u"shared");
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(depthInWaiter, 1u);
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST(NamedLocksTest, ALockBeingHandedToAWaiterIsTakenForTryLock) {
    NamedLockTable locks;
    locks.Lock(u"baton");
    std::atomic<bool> release{false};
    std::thread waiter([&] {
        locks.Lock(u"baton");
        WaitUntil([&] { return release.load(); });
        locks.Unlock(u"baton");
    });
    WaitUntil([&] { return locks.Users(u"baton") == 2; });
    locks.Unlock(u"baton");
    // Whether or not the waiter has woken yet, the lock is not free for us.
    EXPECT_FALSE(locks.TryLock(u"baton"));
    release = true;
    waiter.join();
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST(NamedLocksTest, UnlockByANonOwnerChangesNothing) {
    NamedLockTable locks;
    std::atomic<bool> held{false};
    std::atomic<bool> finish{false};
    std::thread::id ownerId;
    std::thread owner([&] {
        ownerId = std::this_thread::get_id();
        locks.Lock(u"door");
        held = true;
        WaitUntil([&] { return finish.load(); });
        locks.Unlock(u"door");
    });
    WaitUntil([&] { return held.load(); });
    locks.Unlock(u"door");
    locks.Unlock(u"DOOR");
    locks.Unlock(u"no such lock");
    EXPECT_EQ(locks.Depth(u"door", ownerId), 1u);
    EXPECT_EQ(locks.Users(u"door"), 1u);
    EXPECT_FALSE(locks.TryLock(u"door"));
    finish = true;
    owner.join();
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST(NamedLocksTest, ReleaseAtThreadEndFreesEveryLockAtAnyDepthAndWakesWaiters) {
    NamedLockTable locks;
    std::atomic<bool> held{false};
    std::atomic<bool> end{false};
    std::thread scriptThread([&] {
        locks.Lock(u"a");
        locks.Lock(u"a");
        locks.Lock(u"a");
        locks.Lock(u"b");
        held = true;
        WaitUntil([&] { return end.load(); });
        locks.ReleaseThreadLocks();  // what a script thread does when its run ends
    });
    WaitUntil([&] { return held.load(); });
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        locks.Lock(u"A");
        acquired = true;
        locks.Unlock(u"a");
    });
    WaitUntil([&] { return locks.Users(u"a") == 2; });
    EXPECT_FALSE(acquired.load());
    end = true;
    scriptThread.join();
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST(NamedLocksTest, ReleaseThreadLocksForAThreadThatAlreadyEnded) {
    NamedLockTable locks;
    std::thread::id goneId;
    std::thread gone([&] {
        goneId = std::this_thread::get_id();
        locks.Lock(u"left");
        locks.Lock(u"left");
    });
    gone.join();
    locks.Lock(u"mine");
    EXPECT_FALSE(locks.TryLock(u"left"));

    locks.ReleaseThreadLocks(goneId);
    EXPECT_EQ(locks.Depth(u"mine"), 1u) << "locks of other threads stay";
    EXPECT_TRUE(locks.TryLock(u"left"));
    locks.ReleaseThreadLocks();
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST(NamedLocksTest, LocksExcludeEachOtherUnderContention) {
    NamedLockTable locks;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    long counter = 0;  // guarded by the named lock only
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Alternate the spelling and mix in recursive and tried entries.
                if (t % 2 == 0) {
                    locks.Lock(i % 2 ? u"Total" : u"TOTAL");
                    locks.Lock(u"total");
                    ++counter;
                    locks.Unlock(u"total");
                    locks.Unlock(u"total");
                } else {
                    while (!locks.TryLock(u"total")) std::this_thread::yield();
                    ++counter;
                    locks.Unlock(u"Total");
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    EXPECT_EQ(locks.LockCount(), 0u);
}

TEST(NamedLocksTest, IdleRecordsAreKeptUpToTheBoundAndReused) {
    NamedLockTable locks;
    constexpr int kNames = 40;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = "name" + std::to_string(i);
        locks.Lock(std::u16string(name.begin(), name.end()));
    }
    EXPECT_EQ(locks.LockCount(), size_t(kNames));
    EXPECT_EQ(locks.IdleRecordCount(), 0u);
    locks.ReleaseThreadLocks();
    EXPECT_EQ(locks.LockCount(), 0u);
    EXPECT_EQ(locks.IdleRecordCount(), NamedLockTable::kMaxIdleRecords);

    locks.Lock(u"again");
    EXPECT_EQ(locks.IdleRecordCount(), NamedLockTable::kMaxIdleRecords - 1);
    EXPECT_EQ(locks.Depth(u"again"), 1u) << "a reused record starts fresh";
    EXPECT_EQ(locks.Users(u"again"), 1u);
    locks.Unlock(u"again");
    EXPECT_EQ(locks.IdleRecordCount(), NamedLockTable::kMaxIdleRecords);
}

// --- VARIANT names -------------------------------------------------------------------

struct NameCase {
    const char* what;
    Variant value;
    HRESULT status;
    std::u16string name;  // the lock the value names (when status is S_OK)
};

VARIANT ByRef(VARIANT* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
}

TEST(NamedLocksTest, VariantNamesFollowTheTextConversion) {
    Variant referenced(VariantFromString(u"Inner"));
    SAFEARRAYBOUND bound{2, 0};
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
    ASSERT_NE(array.parray, nullptr);
    VARIANT unknown;
    VariantInit(&unknown);
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = nullptr;

    std::vector<NameCase> cases;
    cases.push_back({"text", VariantFromString(u"Name"), S_OK, u"name"});
    cases.push_back({"missing", VariantMissing(), S_OK, u""});
    cases.push_back({"number", VariantFromI4(42), S_OK, u"42"});
    cases.push_back({"double", VariantFromR8(2.5), S_OK, u"2.5"});
    cases.push_back({"boolean", VariantFromBool(true), S_OK, u"true"});
    cases.push_back({"by reference", ByRef(&referenced), S_OK, u"inner"});
    cases.push_back({"empty", VariantEmpty(), S_OK, u""});
    cases.push_back({"null", VariantNull(), TYPE_E_TYPEMISMATCH, u""});
    cases.push_back({"array", Variant::Take(array), TYPE_E_TYPEMISMATCH, u""});
    cases.push_back({"unknown", Variant::Take(unknown), TYPE_E_TYPEMISMATCH, u""});

    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        NamedLockTable locks;
        EXPECT_EQ(locks.Lock(c.value), c.status);
        if (c.status != S_OK) {
            EXPECT_EQ(locks.LockCount(), 0u);
            bool acquired = true;
            EXPECT_EQ(locks.TryLock(c.value, &acquired), c.status);
            EXPECT_FALSE(acquired);
            EXPECT_EQ(locks.Unlock(c.value), c.status);
            continue;
        }
        EXPECT_EQ(locks.Depth(c.name), 1u);
        bool acquired = false;
        EXPECT_EQ(locks.TryLock(c.value, &acquired), S_OK);
        EXPECT_TRUE(acquired);
        EXPECT_EQ(locks.Depth(c.name), 2u);
        EXPECT_EQ(locks.Unlock(c.value), S_OK);
        EXPECT_EQ(locks.Unlock(c.value), S_OK);
        EXPECT_EQ(locks.LockCount(), 0u);
    }
}

TEST(NamedLocksTest, TheProcessTableIsOneTable) {
    NamedLockTable& locks = ProcessNamedLocks();
    EXPECT_EQ(&locks, &ProcessNamedLocks());
    locks.Lock(u"named-locks-test:process");
    bool otherGot = true;
    std::thread([&] {
        otherGot = ProcessNamedLocks().TryLock(u"NAMED-LOCKS-TEST:PROCESS");
    }).join();
    EXPECT_FALSE(otherGot);
    locks.Unlock(u"named-locks-test:process");
    EXPECT_EQ(locks.Depth(u"named-locks-test:process"), 0u);
}

// --- from scripts -------------------------------------------------------------------

// The members bound the way the Tarnix object binds them (name optional).
class LockMembers final : public DispatchMapObject<LockMembers> {
public:
    explicit LockMembers(NamedLockTable* locks) : locks_(locks) {}
    static std::vector<DispEntry> DispatchEntries() {
        return {
            DispMethod(u"Lock", &LockMembers::Lock, Optional(1)),
            DispMethod(u"Unlock", &LockMembers::Unlock, Optional(1)),
            DispMethod(u"TryLock", &LockMembers::TryLock, Optional(1)),
        };
    }
    HRESULT Lock(const VARIANT& name) { return locks_->Lock(name); }
    HRESULT Unlock(const VARIANT& name) { return locks_->Unlock(name); }
    HRESULT TryLock(const VARIANT& name, bool* acquired) { return locks_->TryLock(name, acquired); }

private:
    ~LockMembers() override = default;
    NamedLockTable* locks_;
};

class NamedLockScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterVBScriptEngine();
        RegisterJScriptEngine();
    }
    test::ScriptOutcome Run(std::u16string_view language, std::string_view code) {
        ComPtr<LockMembers> members = NewObject<LockMembers>(&locks);
        test::ScriptTestHost host(language);
        host.AddObject(u"Tarnix", members->dispatch());
        host.Parse(code);
        host.Run();
        return host.outcome();
    }

    NamedLockTable locks;
};

TEST_F(NamedLockScriptTest, ScriptsLockByNameOrWithoutOne) {
    test::ScriptOutcome vb = Run(u"VBScript",
                                 "Tarnix.Lock \"Stock\"\n"
                                 "Tarnix.Lock\n"
                                 "Out.Echo Tarnix.TryLock(\"STOCK\"), Tarnix.TryLock()\n"
                                 "Tarnix.Unlock \"stock\"\n"
                                 "n = 12 : Tarnix.Lock n\n");
    EXPECT_TRUE(vb.ok()) << vb.error.description << " line " << vb.error.line;
    EXPECT_EQ(vb.output, "True True\n");
    EXPECT_EQ(locks.Depth(u"stock"), 1u);
    EXPECT_EQ(locks.Depth(u""), 2u);
    EXPECT_EQ(locks.Depth(u"12"), 1u);

    test::ScriptOutcome js = Run(u"JScript",
                                 "Tarnix.Unlock('STOCK'); Tarnix.Unlock(); Tarnix.Unlock('');"
                                 "Tarnix.Unlock(12);"
                                 "Out.Echo(Tarnix.TryLock('stock'));");
    EXPECT_TRUE(js.ok()) << js.error.description;
    EXPECT_EQ(js.output, "True\n");
    EXPECT_EQ(locks.LockCount(), 1u);
    locks.ReleaseThreadLocks();

    bool heldElsewhere = false;
    std::thread([&] { heldElsewhere = locks.TryLock(u"busy"); }).join();
    ASSERT_TRUE(heldElsewhere);
    test::ScriptOutcome busy = Run(u"VBScript", "Out.Echo Tarnix.TryLock(\"Busy\")\n");
    EXPECT_EQ(busy.output, "False\n");
}

TEST_F(NamedLockScriptTest, AnArrayAsNameIsATypeMismatch) {
    test::ScriptOutcome r = Run(u"VBScript", "Tarnix.Lock Array(1, 2)\n");
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(r.error.number, 13) << r.error.description;
    EXPECT_EQ(locks.LockCount(), 0u);
}

}  // namespace
}  // namespace tarnix
