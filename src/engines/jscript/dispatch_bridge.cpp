#include "engines/jscript/dispatch_bridge.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engines/jscript/assign_rewrite.h"
#include "engines/jscript/errors.h"
#include "engines/jscript/interop.h"
#include "engines/jscript/js_heap.h"
#include "engines/jscript/value_convert.h"

namespace tarnix::jscript {

namespace {

constexpr char kHostKey[] = TARNIX_JS_HIDDEN("host");
constexpr char kTargetKey[] = TARNIX_JS_HIDDEN("target");
constexpr char kThunkHostKey[] = TARNIX_JS_HIDDEN("thunkHost");
constexpr char kThunksKey[] = TARNIX_JS_HIDDEN("thunks");
constexpr char kIdKey[] = TARNIX_JS_HIDDEN("id");
constexpr char kArgsKey[] = TARNIX_JS_HIDDEN("args");
constexpr char kHandlerKey[] = TARNIX_JS_HIDDEN("handler");
constexpr char kRefMarkerKey[] = TARNIX_JS_HIDDEN("refMarker");
constexpr char kRefGetKey[] = TARNIX_JS_HIDDEN("refGet");
constexpr char kRefSetKey[] = TARNIX_JS_HIDDEN("refSet");
constexpr char kDateKey[] = TARNIX_JS_HIDDEN("Date");
constexpr char kGetTimeKey[] = TARNIX_JS_HIDDEN("getTime");
constexpr char kThrownKey[] = TARNIX_JS_HIDDEN("thrownForHost");
constexpr char kToStringKey[] = TARNIX_JS_HIDDEN("toString");
constexpr char kValueOfKey[] = TARNIX_JS_HIDDEN("valueOf");

// What the Proxy target of an automation object owns; its method thunks
// share it (a count of their own keeps them free of reference cycles).
class HostObject {
public:
    explicit HostObject(IDispatch* object) : dispatch_(object) {}

    void AddRef() { ++refs_; }
    void Release() {
        if (--refs_ == 0) delete this;
    }

    IDispatch* dispatch() const { return dispatch_.get(); }

    // GetIDsOfNames, cached per name (failures too).
    HRESULT IdOf(std::string_view name, DISPID* id) {
        auto it = ids_.find(name);
        if (it == ids_.end()) {
            // As a BSTR: some objects read the name's length prefix.
            std::u16string text = FromCesu8(name);
            Bstr wide(std::u16string_view{text});
            LPOLESTR names[] = {wide.get()};
            DISPID found = DISPID_UNKNOWN;
            HRESULT hr = dispatch_->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &found);
            it = ids_.emplace(std::string(name), Lookup{hr, found}).first;
        }
        *id = it->second.id;
        return it->second.hr;
    }

private:
    struct Lookup {
        HRESULT hr;
        DISPID id;
    };
    int refs_ = 1;
    ComPtr<IDispatch> dispatch_;
    // Looked up by string_view: no allocation once a name is known.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>()(name);
        }
    };
    std::unordered_map<std::string, Lookup, NameHash, std::equal_to<>> ids_;
};

// Arguments of one call in IDispatch order (last argument first), with the
// put value in front as the named DISPID_PROPERTYPUT argument.
class ArgList {
public:
    ArgList() = default;
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;
    ~ArgList() {
        for (UINT i = 0; i < count_; ++i) VariantClear(&data_[i]);
    }

    HRESULT Fill(duk_context* ctx, duk_idx_t first, duk_idx_t count, duk_idx_t putValue) {
        UINT total = static_cast<UINT>(count) + (putValue >= 0 ? 1 : 0);
        if (total > kInline) {
            spill_.resize(total);
            data_ = spill_.data();
        }
        for (UINT i = 0; i < total; ++i) VariantInit(&data_[i]);
        count_ = total;
        UINT at = 0;
        if (putValue >= 0) {
            HRESULT hr = ToVariant(ctx, putValue, &data_[at++]);
            if (FAILED(hr)) return hr;
        }
        for (duk_idx_t i = count - 1; i >= 0; --i) {
            HRESULT hr = ToVariant(ctx, first + i, &data_[at++]);
            if (FAILED(hr)) return hr;
        }
        params_.rgvarg = total ? data_ : nullptr;
        params_.cArgs = total;
        params_.rgdispidNamedArgs = putValue >= 0 ? &putId_ : nullptr;
        params_.cNamedArgs = putValue >= 0 ? 1 : 0;
        return S_OK;
    }

    DISPPARAMS* params() { return &params_; }

private:
    static constexpr UINT kInline = 8;
    VARIANT inline_[kInline];
    std::vector<VARIANT> spill_;
    VARIANT* data_ = inline_;
    UINT count_ = 0;
    DISPID putId_ = DISPID_PROPERTYPUT;
    DISPPARAMS params_{nullptr, nullptr, 0, 0};
};

void PushFromStash(duk_context* ctx, const char* key) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, key);
    duk_remove(ctx, -2);
}

HostObject* HostOf(duk_context* ctx, duk_idx_t idx) {
    if (!duk_is_object(ctx, idx)) return nullptr;
    duk_get_prop_string(ctx, idx, kHostKey);
    auto* host = static_cast<HostObject*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return host;
}

bool IsRefMarker(duk_context* ctx, duk_idx_t idx) {
    if (!duk_is_object(ctx, idx)) return false;
    idx = duk_normalize_index(ctx, idx);
    PushFromStash(ctx, kRefMarkerKey);
    bool same = duk_strict_equals(ctx, idx, -1);
    duk_pop(ctx);
    return same;
}

// The call-site rewrite stores the name of the member about to be called;
// the get trap of that member takes it (and any stale name is dropped).
bool TakeCallMarker(duk_context* ctx, std::string_view key) {
    bool match = false;
    duk_get_global_string(ctx, kCallMarker);
    if (duk_is_string(ctx, -1)) {
        duk_size_t len = 0;
        const char* name = duk_get_lstring(ctx, -1, &len);
        match = std::string_view(name, len) == key;
        duk_push_undefined(ctx);
        duk_put_global_string(ctx, kCallMarker);
    }
    duk_pop(ctx);
    return match;
}

// Objects are put by reference (set semantics), values by value.
WORD PutFlagsFor(duk_context* ctx, duk_idx_t value) {
    if (!duk_is_object(ctx, value)) return DISPATCH_PROPERTYPUT;
    double ms;
    if (GetSafeArrayValue(ctx, value) || GetDateValue(ctx, value, &ms)) return DISPATCH_PROPERTYPUT;
    return DISPATCH_PROPERTYPUTREF;
}

duk_ret_t ThunkCall(duk_context* ctx);

// The automation object behind a Proxy target or a method thunk.
HostObject* OwnerHost(duk_context* ctx, duk_idx_t idx) {
    if (HostObject* host = HostOf(ctx, idx)) return host;
    duk_get_prop_string(ctx, idx, kThunkHostKey);
    auto* host = static_cast<HostObject*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return host;
}

duk_ret_t ThunkFinalizer(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, kThunkHostKey);
    if (auto* host = static_cast<HostObject*>(duk_get_pointer(ctx, -1))) host->Release();
    duk_pop(ctx);
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, kThunkHostKey);
    return 0;
}

// The callable for member `id` of the object whose Proxy target is at
// targetIdx; made once per member and kept on the target.
void PushThunk(duk_context* ctx, duk_idx_t targetIdx, DISPID id) {
    targetIdx = duk_normalize_index(ctx, targetIdx);
    if (!duk_get_prop_string(ctx, targetIdx, kThunksKey)) {
        duk_pop(ctx);
        duk_push_bare_object(ctx);
        duk_dup(ctx, -1);
        duk_put_prop_string(ctx, targetIdx, kThunksKey);
    }
    duk_push_int(ctx, id);
    if (duk_get_prop(ctx, -2)) {
        duk_remove(ctx, -2);
        return;
    }
    duk_pop(ctx);
    HostObject* host = HostOf(ctx, targetIdx);
    duk_push_c_function(ctx, ThunkCall, DUK_VARARGS);
    host->AddRef();
    duk_push_pointer(ctx, host);
    duk_put_prop_string(ctx, -2, kThunkHostKey);
    duk_push_c_function(ctx, ThunkFinalizer, 2);
    duk_set_finalizer(ctx, -2);
    duk_push_int(ctx, id);
    duk_put_prop_string(ctx, -2, kIdKey);
    duk_push_int(ctx, id);
    duk_dup(ctx, -2);
    duk_put_prop(ctx, -4);
    duk_remove(ctx, -2);
}

// A reference to member `id` with the `count` arguments from `first`; the
// owner (Proxy target or thunk) at ownerIdx keeps the object alive.
void PushRef(duk_context* ctx, duk_idx_t ownerIdx, DISPID id, duk_idx_t first, duk_idx_t count) {
    ownerIdx = duk_normalize_index(ctx, ownerIdx);
    duk_push_object(ctx);
    duk_dup(ctx, ownerIdx);
    duk_put_prop_string(ctx, -2, kTargetKey);
    duk_push_int(ctx, id);
    duk_put_prop_string(ctx, -2, kIdKey);
    duk_push_array(ctx);
    for (duk_idx_t i = 0; i < count; ++i) {
        duk_dup(ctx, first + i);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
    duk_put_prop_string(ctx, -2, kArgsKey);
    duk_push_string(ctx, "v");
    PushFromStash(ctx, kRefGetKey);
    PushFromStash(ctx, kRefSetKey);
    duk_def_prop(ctx, -4, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER);
}

// Pushes the elements of the array at idx; returns their count.
duk_idx_t SpreadArray(duk_context* ctx, duk_idx_t idx) {
    idx = duk_normalize_index(ctx, idx);
    auto n = static_cast<duk_idx_t>(duk_get_length(ctx, idx));
    duk_require_stack(ctx, n + 8);
    for (duk_idx_t i = 0; i < n; ++i) duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
    return n;
}

// Calls member `id` of the object owned at ownerIdx with the arguments from
// `first`, or hands out a reference when the first one is the marker.
duk_ret_t CallOrRef(duk_context* ctx, duk_idx_t ownerIdx, DISPID id, duk_idx_t first,
                    duk_idx_t count) {
    if (count > 0 && IsRefMarker(ctx, first)) {
        PushRef(ctx, ownerIdx, id, first + 1, count - 1);
        return 1;
    }
    HostObject* host = OwnerHost(ctx, ownerIdx);
    if (!host) {
        PushEngineError(ctx, kErrObjectExpected, u"Object expected");
        return kThrowPending;
    }
    HRESULT hr =
        CallHost(ctx, host->dispatch(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, first, count);
    return FAILED(hr) ? kThrowPending : 1;
}

duk_ret_t ThunkCall(duk_context* ctx) {
    duk_idx_t count = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kIdKey);
    DISPID id = duk_get_int(ctx, -1);
    duk_pop(ctx);
    return FinishNative(ctx, CallOrRef(ctx, count, id, 0, count));
}

duk_ret_t RefGet(duk_context* ctx) {
    duk_push_this(ctx);
    duk_get_prop_string(ctx, -1, kTargetKey);  // 1
    duk_get_prop_string(ctx, 0, kIdKey);
    DISPID id = duk_get_int(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, 0, kArgsKey);  // 2
    duk_idx_t count = SpreadArray(ctx, 2);
    HostObject* host = OwnerHost(ctx, 1);
    if (!host) return 0;
    HRESULT hr =
        CallHost(ctx, host->dispatch(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 3, count);
    return FinishNative(ctx, FAILED(hr) ? kThrowPending : 1);
}

duk_ret_t RefSet(duk_context* ctx) {
    duk_push_this(ctx);                       // 1
    duk_get_prop_string(ctx, 1, kTargetKey);  // 2
    duk_get_prop_string(ctx, 1, kIdKey);
    DISPID id = duk_get_int(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, 1, kArgsKey);  // 3
    duk_idx_t count = SpreadArray(ctx, 3);
    HostObject* host = OwnerHost(ctx, 2);
    if (!host) return 0;
    HRESULT hr = CallHost(ctx, host->dispatch(), id, PutFlagsFor(ctx, 0), 4, count, 0);
    return FinishNative(ctx, FAILED(hr) ? kThrowPending : 0);
}

// handler.get(target, key, receiver)
duk_ret_t TrapGet(duk_context* ctx) {
    if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) return 0;
    HostObject* host = HostOf(ctx, 0);
    if (!host) return 0;
    duk_size_t len = 0;
    const char* keyData = duk_get_lstring(ctx, 1, &len);
    std::string_view key(keyData, len);
    bool call = TakeCallMarker(ctx, key);
    DISPID id;
    if (FAILED(host->IdOf(key, &id))) {
        if (key == "toString" || key == "valueOf") {
            PushFromStash(ctx, key == "toString" ? kToStringKey : kValueOfKey);
            return 1;
        }
        if (!call) return 0;
        PushEngineError(ctx, kErrNoSuchMember);
        return duk_throw(ctx);
    }
    if (call) {
        PushThunk(ctx, 0, id);
        return 1;
    }
    HRESULT hr = CallHost(ctx, host->dispatch(), id, DISPATCH_PROPERTYGET, 0, 0);
    if (SUCCEEDED(hr)) return 1;
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT ||
        hr == DISP_E_PARAMNOTOPTIONAL) {
        duk_pop(ctx);  // a method or a property that wants arguments: hand out a callable
        PushThunk(ctx, 0, id);
        return 1;
    }
    return duk_throw(ctx);
}

// handler.set(target, key, value, receiver)
duk_ret_t TrapSet(duk_context* ctx) {
    duk_push_true(ctx);
    if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) return 1;
    HostObject* host = HostOf(ctx, 0);
    if (!host) return 1;
    duk_size_t len = 0;
    const char* keyData = duk_get_lstring(ctx, 1, &len);
    DISPID id;
    if (FAILED(host->IdOf(std::string_view(keyData, len), &id))) {
        PushEngineError(ctx, kErrNoSuchMember);
        return duk_throw(ctx);
    }
    HRESULT hr = CallHost(ctx, host->dispatch(), id, PutFlagsFor(ctx, 2), 0, 0, 2);
    if (FAILED(hr)) return duk_throw(ctx);
    duk_push_true(ctx);
    return 1;
}

// handler.has(target, key)
duk_ret_t TrapHas(duk_context* ctx) {
    HostObject* host = HostOf(ctx, 0);
    bool found = false;
    if (host && duk_is_string(ctx, 1) && !duk_is_symbol(ctx, 1)) {
        duk_size_t len = 0;
        const char* keyData = duk_get_lstring(ctx, 1, &len);
        DISPID id;
        found = SUCCEEDED(host->IdOf(std::string_view(keyData, len), &id));
    }
    duk_push_boolean(ctx, found);
    return 1;
}

// handler.apply(target, thisArg, args): obj(a, b) calls the default member.
duk_ret_t TrapApply(duk_context* ctx) {
    duk_idx_t count = SpreadArray(ctx, 2);
    return FinishNative(ctx, CallOrRef(ctx, 0, DISPID_VALUE, 3, count));
}

// The value of an automation object in expressions: its default member.
HRESULT PushDefaultValue(duk_context* ctx) {
    duk_push_this(ctx);
    IDispatch* object = GetHostObject(ctx, -1);
    if (!object) return E_UNEXPECTED;
    return CallHost(ctx, object, DISPID_VALUE, DISPATCH_PROPERTYGET, 0, 0);
}

duk_ret_t DefaultToString(duk_context* ctx) {
    if (FAILED(PushDefaultValue(ctx)) || duk_is_object(ctx, -1)) {
        duk_push_string(ctx, "[object]");
        return 1;
    }
    duk_to_string(ctx, -1);
    return 1;
}

duk_ret_t DefaultValueOf(duk_context* ctx) {
    if (FAILED(PushDefaultValue(ctx)) || duk_is_object(ctx, -1)) duk_push_this(ctx);
    return 1;
}

duk_ret_t HostFinalizer(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, kHostKey);
    if (auto* host = static_cast<HostObject*>(duk_get_pointer(ctx, -1))) host->Release();
    duk_pop(ctx);
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, kHostKey);
    return 0;
}

// Only the Proxy's apply trap is ever called; the target just has to be callable.
duk_ret_t TargetCall(duk_context*) {
    return 0;
}

void StashFunction(duk_context* ctx, const char* key, duk_c_function fn, duk_idx_t nargs) {
    duk_push_global_stash(ctx);
    duk_push_c_function(ctx, fn, nargs);
    duk_put_prop_string(ctx, -2, key);
    duk_pop(ctx);
}

// typeof as the classic engine answers it: automation objects are "object".
duk_ret_t HostTypeof(duk_context* ctx) {
    if (HostOf(ctx, 0)) {
        duk_push_string(ctx, "object");
        return 1;
    }
    const char* name = "object";
    switch (duk_get_type(ctx, 0)) {
        case DUK_TYPE_UNDEFINED:
            name = "undefined";
            break;
        case DUK_TYPE_BOOLEAN:
            name = "boolean";
            break;
        case DUK_TYPE_NUMBER:
            name = "number";
            break;
        case DUK_TYPE_STRING:
            name = duk_is_symbol(ctx, 0) ? "symbol" : "string";
            break;
        case DUK_TYPE_OBJECT:
            name = duk_is_function(ctx, 0) ? "function" : "object";
            break;
        case DUK_TYPE_POINTER:
            name = "pointer";
            break;
        case DUK_TYPE_LIGHTFUNC:
            name = "function";
            break;
        default:
            break;  // null and buffers are objects
    }
    duk_push_string(ctx, name);
    return 1;
}

void DefineGlobal(duk_context* ctx, const char* name, duk_uint_t flags) {
    duk_push_global_object(ctx);
    duk_push_string(ctx, name);
    duk_dup(ctx, -3);
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | flags);
    duk_pop(ctx);  // the value stays with the caller
}

}  // namespace

void InstallBridge(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_push_object(ctx);
    duk_push_c_function(ctx, TrapGet, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_c_function(ctx, TrapSet, 4);
    duk_put_prop_string(ctx, -2, "set");
    duk_push_c_function(ctx, TrapHas, 2);
    duk_put_prop_string(ctx, -2, "has");
    duk_push_c_function(ctx, TrapApply, 3);
    duk_put_prop_string(ctx, -2, "apply");
    duk_put_prop_string(ctx, -2, kHandlerKey);

    duk_get_global_string(ctx, "Date");
    duk_get_prop_string(ctx, -1, "prototype");
    duk_get_prop_string(ctx, -1, "getTime");
    duk_put_prop_string(ctx, -4, kGetTimeKey);
    duk_pop(ctx);
    duk_put_prop_string(ctx, -2, kDateKey);

    duk_push_object(ctx);
    duk_dup(ctx, -1);
    duk_put_prop_string(ctx, -3, kRefMarkerKey);
    DefineGlobal(
        ctx, kRefMarker,
        DUK_DEFPROP_CLEAR_WRITABLE | DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_CLEAR_CONFIGURABLE);
    duk_pop(ctx);
    duk_pop(ctx);  // stash

    duk_push_undefined(ctx);
    DefineGlobal(
        ctx, kCallMarker,
        DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_CLEAR_CONFIGURABLE);
    duk_pop(ctx);

    duk_push_c_function(ctx, HostTypeof, 1);
    DefineGlobal(
        ctx, kTypeofHelper,
        DUK_DEFPROP_CLEAR_WRITABLE | DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_CLEAR_CONFIGURABLE);
    duk_pop(ctx);

    StashFunction(ctx, kRefGetKey, RefGet, 0);
    StashFunction(ctx, kRefSetKey, RefSet, 1);
    StashFunction(ctx, kToStringKey, DefaultToString, 0);
    StashFunction(ctx, kValueOfKey, DefaultValueOf, 0);
}

void PushHostObject(duk_context* ctx, IDispatch* object) {
    if (!object) {
        duk_push_null(ctx);
        return;
    }
    duk_push_c_function(ctx, TargetCall, DUK_VARARGS);
    duk_push_pointer(ctx, new HostObject(object));
    duk_put_prop_string(ctx, -2, kHostKey);
    duk_push_c_function(ctx, HostFinalizer, 2);
    duk_set_finalizer(ctx, -2);
    PushFromStash(ctx, kHandlerKey);
    duk_push_proxy(ctx, 0);
}

IDispatch* GetHostObject(duk_context* ctx, duk_idx_t idx) {
    HostObject* host = HostOf(ctx, idx);
    return host ? host->dispatch() : nullptr;
}

void KeepThrownForHost(duk_context* ctx, duk_idx_t idx) {
    idx = duk_normalize_index(ctx, idx);
    duk_push_global_stash(ctx);
    duk_dup(ctx, idx);
    duk_put_prop_string(ctx, -2, kThrownKey);
    duk_pop(ctx);
}

namespace {

// Takes the value KeepThrownForHost kept: pushed (true), or nothing kept.
bool TakeThrownForHost(duk_context* ctx, bool push) {
    duk_push_global_stash(ctx);
    const bool kept = duk_has_prop_string(ctx, -1, kThrownKey);
    if (kept && push) {
        duk_get_prop_string(ctx, -1, kThrownKey);
        duk_swap_top(ctx, -2);
    }
    if (kept) duk_del_prop_string(ctx, -1, kThrownKey);
    duk_pop(ctx);
    return kept && push;
}

}  // namespace

HRESULT CallHost(duk_context* ctx, IDispatch* object, DISPID id, WORD flags, duk_idx_t first,
                 duk_idx_t count, duk_idx_t putValue) {
    if (putValue >= 0) putValue = duk_normalize_index(ctx, putValue);
    first = count > 0 ? duk_normalize_index(ctx, first) : first;
    HRESULT hr;
    {
        ArgList args;
        hr = args.Fill(ctx, first, count, putValue);
        Variant result;
        EXCEPINFO excep{};
        TakeThrownForHost(ctx, false);  // one left by an earlier call is not this call's
        if (SUCCEEDED(hr)) {
            hr = object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, args.params(),
                                putValue >= 0 ? nullptr : &result, &excep, nullptr);
            if (hr == DISP_E_MEMBERNOTFOUND && flags == DISPATCH_PROPERTYPUTREF) {
                ClearExcepInfo(&excep);
                hr = object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                    args.params(), nullptr, &excep, nullptr);
            }
            // A call that interrupted its own script (Shell.Quit) ends it here,
            // not at the interpreter's next periodic check.
            JsHeap* heap = JsHeap::From(ctx);
            if (SUCCEEDED(hr) && heap && heap->interrupt() != JsHeap::kNone) hr = E_ABORT;
        }
        // A value the script threw inside this call is what the call throws.
        if (FAILED(hr) && hr != E_ABORT) {
            if (!TakeThrownForHost(ctx, true)) PushFailure(ctx, hr, &excep);
        } else {
            TakeThrownForHost(ctx, false);
            if (FAILED(hr)) {
                PushFailure(ctx, hr, &excep);
            } else {
                PushVariant(ctx, result);
            }
        }
        ClearExcepInfo(&excep);
    }
    return hr;
}

void PushDate(duk_context* ctx, double ms) {
    PushFromStash(ctx, kDateKey);
    duk_push_number(ctx, ms);
    duk_new(ctx, 1);
}

bool GetDateValue(duk_context* ctx, duk_idx_t idx, double* ms) {
    idx = duk_normalize_index(ctx, idx);
    if (!duk_is_object(ctx, idx) || GetHostObject(ctx, idx)) return false;
    PushFromStash(ctx, kDateKey);
    bool isDate = duk_instanceof(ctx, idx, -1);
    duk_pop(ctx);
    if (!isDate) return false;
    PushFromStash(ctx, kGetTimeKey);
    duk_dup(ctx, idx);
    bool ok = duk_pcall_method(ctx, 0) == DUK_EXEC_SUCCESS && duk_is_number(ctx, -1);
    *ms = ok ? duk_get_number(ctx, -1) : 0;
    duk_pop(ctx);
    return ok;
}

}  // namespace tarnix::jscript
