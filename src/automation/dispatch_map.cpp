#include "automation/dispatch_map.h"

#include <cstdio>
#include <cstdlib>

#include "automation/error_channel.h"
#include "automation/name_hash.h"
#include "automation/release_queue.h"
#include "platform/codepage.h"

namespace tarnix {

namespace {

constexpr char16_t kNotReadableText[] = u"The property cannot be read";
constexpr char16_t kNotWritableText[] = u"The property cannot be set";

[[noreturn]] void MapError(const char16_t* member, const char* what) {
    std::fprintf(stderr, "dispatch map, member %s: %s\n",
                 Utf16ToUtf8(member ? member : u"?").c_str(), what);
    std::abort();
}

}  // namespace

DispatchMap::DispatchMap(const DispatchMap* parent, std::vector<DispEntry> entries)
    : parent_(parent) {
    entries_.reserve(entries.size());
    for (DispEntry& e : entries) {
        Entry entry;
        entry.name = e.name;
        entry.hash = HashName(entry.name);
        entry.id = e.id;
        entry.isMethod = e.isMethod;
        if (e.get.binding.thunk) entry.get = Bind(e.get);
        if (e.put.binding.thunk) entry.put = Bind(e.put);
        entries_.push_back(std::move(entry));
    }
}

DispatchMap::~DispatchMap() = default;

MemberBinding DispatchMap::Bind(MemberDecl& decl) {
    const size_t inputs = decl.inputs.size();
    const size_t optional = decl.optional;
    const size_t defaulted = decl.defaults.size();
    if (optional + defaulted > inputs) MapError(decl.name, "too many defaults");
    auto info = std::make_unique<ParameterInfo[]>(inputs ? inputs : 1);
    const size_t firstDefault = inputs - optional - defaulted;
    for (size_t p = 0; p < inputs; ++p) {
        info[p] = ParameterInfo{decl.inputs[p], p >= firstDefault, nullptr};
        if (p >= firstDefault && p < inputs - optional) {
            auto value = std::make_unique<Variant>();
            const VARIANT& given = decl.defaults[p - firstDefault];
            HRESULT hr =
                decl.inputs[p] == VT_VARIANT
                    ? VariantCopy(value.get(), &given)
                    : VariantChangeType(value.get(), &given, VARIANT_ALPHABOOL, decl.inputs[p]);
            if (FAILED(hr)) MapError(decl.name, "default not of the parameter's type");
            info[p].defaultValue = value.get();
            defaults_.push_back(std::move(value));
        }
    }
    MemberBinding binding = decl.binding;
    binding.params = info.get();
    binding.paramCount = uint16_t(inputs);
    binding.required = uint16_t(firstDefault);
    // Setters receive the value as given: coercion to the declared type is
    // the only conversion (no separate let step as table-driven puts have).
    if (binding.kind == INVOKE_PROPERTYPUT) binding.kind = INVOKE_PROPERTYPUTREF;
    params_.push_back(std::move(info));
    return binding;
}

HRESULT DispatchMap::LookupNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    if (count == 0) return S_OK;
    if (!names || !ids) return E_POINTER;
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;  // parameter names are unknown
    ids[0] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    const std::u16string_view name(names[0]);
    const uint32_t hash = HashName(name);
    DISPID depth = 0;
    for (const DispatchMap* m = this; m; m = m->parent_, ++depth) {
        for (size_t i = 0; i < m->entries_.size(); ++i) {
            const Entry& e = m->entries_[i];
            if (e.hash != hash || !NamesEqual(e.name, name)) continue;
            ids[0] = e.id != DispEntry::kImplicit ? e.id : (depth << 16) + DISPID(i + 1);
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

const DispatchMap::Entry* DispatchMap::Find(DISPID id) const {
    if (id == DispEntry::kImplicit) return nullptr;  // the marker is no member number
    if (id > 0) {
        const DispatchMap* m = this;
        for (DISPID depth = id >> 16; m && depth > 0; --depth) m = m->parent_;
        const size_t position = size_t(id & 0xFFFF);
        if (m && position >= 1 && position <= m->entries_.size() &&
            m->entries_[position - 1].id == DispEntry::kImplicit)
            return &m->entries_[position - 1];
    }
    for (const DispatchMap* m = this; m; m = m->parent_)
        for (const Entry& e : m->entries_)
            if (e.id == id) return &e;
    return nullptr;
}

namespace {

// A get without parameters whose result may be an object, called with index
// arguments besides the value.
bool ForwardsPut(const MemberBinding& get, const DISPPARAMS* params) {
    return get.thunk && IsForwardingGet(get) && get.paramCount == 0 && params &&
           params->cArgs > params->cNamedArgs;
}

}  // namespace

HRESULT DispatchMap::Dispatch(IDispatch* self, DISPID id, WORD flags, DISPPARAMS* params,
                              VARIANT* result) const {
    const Entry* e = Find(id);
    if (!e) return DISP_E_MEMBERNOTFOUND;
    if (e->isMethod) {
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
        return CallMember(self, e->get, flags, params, result, false);
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (e->put.thunk) return CallMember(self, e->put, flags, params, nullptr, false);
        // `obj.Contents(key) = value`: the put belongs to the default member
        // of the object the read-only property returns.
        if (ForwardsPut(e->get, params))
            return CallMember(self, e->get, flags, params, result, true);
        return RaiseAutomationError(kPropertyNotWritableCode, kNotWritableText);
    }
    if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
        if (!e->get.thunk) return RaiseAutomationError(kPropertyNotReadableCode, kNotReadableText);
        // Index arguments of a property without parameters go to its result.
        return CallMember(self, e->get, flags, params, result, true);
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT DispatchMap::InvokeMember(IDispatch* self, DISPID id, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* excep) const {
    ExceptionRecordScope scope(excep);
    return scope.FinishForApplication(Dispatch(self, id, flags, params, result));
}

// --- CKemSafeObject -------------------------------------------------------------------

const DispatchMap& CKemSafeObject::ClassMap() {
    static const DispatchMap* const root = new DispatchMap(nullptr, {});
    return *root;
}

HRESULT CKemSafeObject::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    void* found = nullptr;
    if (riid == IUnknown::iid || riid == IDispatch::iid) {
        found = static_cast<IDispatch*>(this);
    } else if (riid == IObjectSafety::iid) {
        found = static_cast<IObjectSafety*>(this);
    } else {
        found = FindInterface(riid);
    }
    if (!found) return E_NOINTERFACE;
    AddRef();
    *out = found;
    return S_OK;
}

ULONG CKemSafeObject::AddRef() {
    return ++refs_;
}

ULONG CKemSafeObject::Release() {
    ULONG n = --refs_;
    if (n == 0)
        ReleaseQueue::Destroy(this, [](void* p) { delete static_cast<CKemSafeObject*>(p); });
    return n;
}

void* CKemSafeObject::FindInterface(REFIID) {
    return nullptr;
}

HRESULT CKemSafeObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CKemSafeObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CKemSafeObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return GetDispatchMap().LookupNames(names, count, ids);
}

HRESULT CKemSafeObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excep, UINT*) {
    return GetDispatchMap().InvokeMember(this, id, flags, params, result, excep);
}

HRESULT CKemSafeObject::GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) {
    return ReportSafetyOptions(supported, enabled);
}

HRESULT CKemSafeObject::SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) {
    return S_OK;
}

}  // namespace tarnix
