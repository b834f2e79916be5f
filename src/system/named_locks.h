#pragma once
// Named locks: the primitive scripts use to serialise work on shared state
// (Tarnix.Contents, Application items) across script threads.
//
//     NamedLockTable& locks = ProcessNamedLocks();
//     locks.Lock(u"Counter");          // waits while another thread holds it
//     locks.Lock(u"COUNTER");          // same lock (names ignore case): depth 2
//     locks.Unlock(u"counter");
//     locks.Unlock(u"counter");        // released: a waiting thread proceeds
//     bool got = locks.TryLock(u"x");  // never waits
//     ...
//     locks.ReleaseThreadLocks();      // when a script thread's run ends
//
// A lock is owned by one thread and recursive: the owner may take it again and
// must release it as often. Unlock by a thread that does not own the lock does
// nothing. TryLock succeeds only when the name is free or already held by the
// caller; a lock that is being handed to a waiting thread counts as taken.
//
// Names are compared with simple case folding (ASCII, Latin-1, Greek and
// Cyrillic letters). The script members take the name as a VARIANT: a missing
// argument is the name "", arrays and IUnknown values fail with
// TYPE_E_TYPEMISMATCH, anything else goes through the standard conversion to
// text (a value it refuses, such as Null, is TYPE_E_TYPEMISMATCH as well).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "automation/variant.h"

namespace tarnix {

class NamedLockTable {
public:
    // Idle records kept for reuse; further ones are freed.
    static constexpr size_t kMaxIdleRecords = 33;

    NamedLockTable() = default;
    NamedLockTable(const NamedLockTable&) = delete;
    NamedLockTable& operator=(const NamedLockTable&) = delete;
    ~NamedLockTable();

    // --- by name (compared without case) ---------------------------------------
    void Lock(std::u16string_view name);
    bool TryLock(std::u16string_view name);
    void Unlock(std::u16string_view name);
    // Releases every lock `thread` owns, whatever its depth; threads waiting
    // for them proceed.
    void ReleaseThreadLocks(std::thread::id thread = std::this_thread::get_id());

    // --- script members (VARIANT names) ----------------------------------------
    HRESULT Lock(const VARIANT& name);
    HRESULT TryLock(const VARIANT& name, bool* acquired);
    HRESULT Unlock(const VARIANT& name);

    // --- inspection ----------------------------------------------------------------
    // How often `thread` holds the lock (0: not its owner, or no such lock).
    uint32_t Depth(std::u16string_view name,
                   std::thread::id thread = std::this_thread::get_id()) const;
    // Threads that hold or wait for the lock (0: no such lock).
    uint32_t Users(std::u16string_view name) const;
    size_t LockCount() const;        // names in use
    size_t IdleRecordCount() const;  // records kept for reuse

private:
    struct Record {
        std::condition_variable released;  // signalled when the owner lets go
        std::thread::id owner;             // default id: nobody
        uint32_t depth = 0;                // the owner's recursion count
        uint32_t users = 0;                // threads holding or waiting
    };
    // Names are hashed and compared without case, so lookups need no folded copy.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view name) const;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const;
    };
    using Map = std::unordered_map<std::u16string, std::unique_ptr<Record>, NameHash, NameEqual>;

    // Under mutex_: the record of `name`; when absent a new one (from the idle
    // list) already owned by the caller with one user, and *created is set.
    Record& FindOrCreateLocked(std::u16string_view name, bool* created);
    // Under mutex_: drops one level of the owner's hold; at zero hands the
    // lock on or retires the record.
    void ReleaseLocked(Map::iterator it);

    mutable std::mutex mutex_;  // guards the map, every record and the idle list
    Map locks_;
    std::vector<std::unique_ptr<Record>> idle_;
};

// The process's table, used by Tarnix.Lock/Unlock/TryLock and by every
// Application object; it lives until the process ends.
NamedLockTable& ProcessNamedLocks();

}  // namespace tarnix
