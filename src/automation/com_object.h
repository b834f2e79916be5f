#pragma once
// Reference counting and QueryInterface for the many small objects that
// implement a fixed list of interfaces (enumerators, class factories, error
// records, stubs). Derive from ComObject<IEnumVARIANT> and the object answers
// IUnknown and IEnumVARIANT, starts with one reference and deletes itself on
// the last Release. An interface that names the one it extends
// (`using Extends = ISequentialStream;` in IStream) is answered for that one
// too; FindExtraInterface adds identities of the class's own.

#include <atomic>

#include "automation/release_queue.h"
#include "automation/unknown.h"

namespace tarnix {

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out =
            riid == IUnknown::iid ? static_cast<First*>(this) : FindInterface<First, Rest...>(riid);
        if (!*out) *out = FindExtraInterface(riid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0)
            ReleaseQueue::Destroy(this, [](void* p) { delete static_cast<ComObject*>(p); });
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

    // Further answers (a private IID that identifies the class): the
    // pointer without a new reference, or nullptr.
    virtual void* FindExtraInterface(REFIID) { return nullptr; }

private:
    template <typename I, typename... More>
    void* FindInterface(REFIID riid) {
        if (riid == I::iid) return static_cast<I*>(this);
        if constexpr (requires { typename I::Extends; }) {
            using Base = typename I::Extends;
            if (riid == Base::iid) return static_cast<Base*>(static_cast<I*>(this));
        }
        if constexpr (sizeof...(More) > 0) {
            return FindInterface<More...>(riid);
        } else {
            return nullptr;
        }
    }

    std::atomic<ULONG> refs_{1};
};

}  // namespace tarnix
