#include "system/named_locks.h"

#include <iterator>
#include <utility>

#include "automation/member_thunks.h"
#include "automation/name_hash.h"

namespace tarnix {
namespace {

// The text a script argument names a lock with, viewed in place when it is
// text already (*storage holds a converted value).
HRESULT LockNameOf(const VARIANT& value, Variant* storage, std::u16string_view* name) {
    *name = {};
    const VARIANT& v = *VariantDeref(&value);
    if (IsMissingArgument(v)) return S_OK;  // a left-out name is ""
    if ((v.vt & VT_ARRAY) || (v.vt & VT_TYPEMASK) == VT_UNKNOWN) return TYPE_E_TYPEMISMATCH;
    if (v.vt == VT_BSTR) {
        *name = BstrView(v.bstrVal);
        return S_OK;
    }
    if (FAILED(VariantChangeType(storage, &v, VARIANT_ALPHABOOL, VT_BSTR)))
        return TYPE_E_TYPEMISMATCH;
    *name = BstrView(storage->bstrVal);
    return S_OK;
}

// Runs `action` with the lock name a script argument gives.
template <class Action>
HRESULT WithLockName(const VARIANT& name, Action&& action) {
    Variant storage;
    std::u16string_view text;
    HRESULT hr = LockNameOf(name, &storage, &text);
    if (SUCCEEDED(hr)) action(text);
    return hr;
}

}  // namespace

size_t NamedLockTable::NameHash::operator()(std::u16string_view name) const {
    return HashName(name);
}

bool NamedLockTable::NameEqual::operator()(std::u16string_view a, std::u16string_view b) const {
    return NamesEqual(a, b);
}

NamedLockTable::~NamedLockTable() = default;

NamedLockTable::Record& NamedLockTable::FindOrCreateLocked(std::u16string_view name,
                                                           bool* created) {
    auto it = locks_.find(name);
    if (it != locks_.end()) {
        *created = false;
        return *it->second;
    }
    std::unique_ptr<Record> record;
    if (!idle_.empty()) {
        record = std::move(idle_.back());
        idle_.pop_back();
    } else {
        record = std::make_unique<Record>();
    }
    record->owner = std::this_thread::get_id();
    record->depth = 0;
    record->users = 1;
    std::u16string key(name);
    for (char16_t& c : key) c = FoldCase(c);
    Record& taken = *record;
    locks_.emplace(std::move(key), std::move(record));
    *created = true;
    return taken;
}

void NamedLockTable::ReleaseLocked(Map::iterator it) {
    Record& record = *it->second;
    if (--record.depth > 0) return;
    record.owner = std::thread::id();
    if (--record.users > 0) {
        record.released.notify_one();
        return;
    }
    // Nobody holds or waits for the name any more.
    if (idle_.size() < kMaxIdleRecords) idle_.push_back(std::move(it->second));
    locks_.erase(it);
}

void NamedLockTable::Lock(std::u16string_view name) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(mutex_);
    bool created = false;
    Record& record = FindOrCreateLocked(name, &created);
    if (!created && record.owner != self) {
        // Counted as a user while waiting, so the record is not retired under us.
        ++record.users;
        record.released.wait(guard, [&record] { return record.owner == std::thread::id(); });
        record.owner = self;
    }
    ++record.depth;
}

bool NamedLockTable::TryLock(std::u16string_view name) {
    std::lock_guard guard(mutex_);
    bool created = false;
    Record& record = FindOrCreateLocked(name, &created);
    // A record without owner is being handed to a waiting thread: taken.
    if (!created && record.owner != std::this_thread::get_id()) return false;
    ++record.depth;
    return true;
}

void NamedLockTable::Unlock(std::u16string_view name) {
    std::lock_guard guard(mutex_);
    auto it = locks_.find(name);
    if (it == locks_.end() || it->second->owner != std::this_thread::get_id()) return;
    ReleaseLocked(it);
}

void NamedLockTable::ReleaseThreadLocks(std::thread::id thread) {
    if (thread == std::thread::id()) return;  // the owner of records being handed on
    std::lock_guard guard(mutex_);
    for (auto it = locks_.begin(); it != locks_.end();) {
        auto next = std::next(it);
        if (it->second->owner == thread) {
            it->second->depth = 1;
            ReleaseLocked(it);  // may erase `it`, never `next`
        }
        it = next;
    }
}

HRESULT NamedLockTable::Lock(const VARIANT& name) {
    return WithLockName(name, [this](std::u16string_view text) { Lock(text); });
}

HRESULT NamedLockTable::TryLock(const VARIANT& name, bool* acquired) {
    *acquired = false;
    return WithLockName(name, [&](std::u16string_view text) { *acquired = TryLock(text); });
}

HRESULT NamedLockTable::Unlock(const VARIANT& name) {
    return WithLockName(name, [this](std::u16string_view text) { Unlock(text); });
}

uint32_t NamedLockTable::Depth(std::u16string_view name, std::thread::id thread) const {
    std::lock_guard guard(mutex_);
    auto it = locks_.find(name);
    if (it == locks_.end() || it->second->owner != thread) return 0;
    return it->second->depth;
}

uint32_t NamedLockTable::Users(std::u16string_view name) const {
    std::lock_guard guard(mutex_);
    auto it = locks_.find(name);
    return it == locks_.end() ? 0 : it->second->users;
}

size_t NamedLockTable::LockCount() const {
    std::lock_guard guard(mutex_);
    return locks_.size();
}

size_t NamedLockTable::IdleRecordCount() const {
    std::lock_guard guard(mutex_);
    return idle_.size();
}

NamedLockTable& ProcessNamedLocks() {
    // Never destroyed: script threads may still hold or wait for locks when
    // the process's static objects go.
    static NamedLockTable* const table = new NamedLockTable;
    return *table;
}

}  // namespace tarnix
