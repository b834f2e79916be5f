// WScript.Arguments, Named and Unnamed (see wscript_arguments.h).
#include "classic/wscript_arguments.h"

#include "automation/name_hash.h"
#include "automation/script_error.h"
#include "classic/classic_ids.h"
#include "classic/member_results.h"

namespace tarnix {

namespace {

constexpr uint32_t kErrSubscript = 9;

std::vector<std::u16string> UnnamedOf(const std::vector<std::u16string>& tokens) {
    std::vector<std::u16string> unnamed;
    NamedArgument scratch;
    for (const std::u16string& t : tokens)
        if (!ParseNamedArgument(t, &scratch)) unnamed.push_back(t);
    return unnamed;
}

}  // namespace

bool ParseNamedArgument(std::u16string_view token, NamedArgument* named) {
    if (token.size() < 2 || token.front() != u'/') return false;
    const std::u16string_view body = token.substr(1);
    const size_t colon = body.find(u':');
    const std::u16string_view name = body.substr(0, colon);
    if (name.empty() || name.find(u'/') != std::u16string_view::npos) return false;
    named->name.assign(name);
    if (colon == std::u16string_view::npos) {
        named->value.reset();
    } else {
        named->value.emplace(body.substr(colon + 1));
    }
    return true;
}

// --- by position ------------------------------------------------------------------------

ArgumentListObject::ArgumentListObject(std::vector<std::u16string> tokens, bool withViews)
    : tokens_(std::move(tokens)), withViews_(withViews) {}

InterfaceTable ArgumentListObject::Table() {
    using A = ArgumentListObject;
    return {u"IWshArguments",
            classic::iid::IArguments,
            {
                Method(u"Item", 0, &A::GetItem),
                Method(u"Count", 1, &A::GetCount),
                PropGet(u"Length", 2, &A::GetCount),
                PropGet(u"Named", 3, &A::GetNamed),
                PropGet(u"Unnamed", 4, &A::GetUnnamed),
                Method(u"ShowUsage", 5, &A::ShowUsage),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &A::NewEnum),
            }};
}

HRESULT ArgumentListObject::GetItem(LONG index, BSTR* value) {
    if (index < 0 || size_t(index) >= tokens_.size()) return ScriptErrorHResult(kErrSubscript);
    *value = SysAllocString(std::u16string_view(tokens_[size_t(index)]));
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT ArgumentListObject::GetCount(LONG* count) {
    *count = LONG(tokens_.size());
    return S_OK;
}

HRESULT ArgumentListObject::GetNamed(IDispatch** named) {
    if (!withViews_) return DISP_E_MEMBERNOTFOUND;
    return HandOut(NewObject<NamedArgumentsObject>(tokens_)->dispatch(), named);
}

HRESULT ArgumentListObject::GetUnnamed(IDispatch** unnamed) {
    if (!withViews_) return DISP_E_MEMBERNOTFOUND;
    return HandOut(NewObject<ArgumentListObject>(UnnamedOf(tokens_), false)->dispatch(), unnamed);
}

HRESULT ArgumentListObject::ShowUsage() {
    return S_OK;  // there is no usage block to show without a script package's description
}

HRESULT ArgumentListObject::NewEnum(IUnknown** out) {
    return CreateEnumerator(dispatch(), this, out);
}

HRESULT ArgumentListObject::EnumItem(ULONG index, VARIANT* out) {
    if (index >= tokens_.size()) return S_FALSE;
    *out = VariantFromString(tokens_[index]);
    return S_OK;
}

ULONG ArgumentListObject::EnumCount() {
    return ULONG(tokens_.size());
}

// --- by name ------------------------------------------------------------------------------

NamedArgumentsObject::NamedArgumentsObject(const std::vector<std::u16string>& tokens) {
    NamedArgument parsed;
    for (const std::u16string& t : tokens) {
        if (!ParseNamedArgument(t, &parsed)) continue;
        bool replaced = false;
        for (NamedArgument& n : named_) {
            if (NamesEqual(n.name, parsed.name)) {
                n.value = parsed.value;
                replaced = true;
            }
        }
        if (!replaced) named_.push_back(parsed);
    }
}

InterfaceTable NamedArgumentsObject::Table() {
    using N = NamedArgumentsObject;
    return {u"IWshNamed",
            classic::iid::INamedArguments,
            {
                PropGet(u"Item", 0, &N::GetItem),
                Method(u"Count", 1, &N::GetCount),
                PropGet(u"Length", 2, &N::GetCount),
                Method(u"Exists", 3, &N::Exists),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &N::NewEnum),
            }};
}

const NamedArgument* NamedArgumentsObject::Find(std::u16string_view name) const {
    for (const NamedArgument& n : named_)
        if (NamesEqual(n.name, name)) return &n;
    return nullptr;
}

HRESULT NamedArgumentsObject::GetItem(BSTR name, VARIANT* value) {
    VariantInit(value);
    const NamedArgument* found = Find(BstrView(name));
    if (found && found->value) *value = VariantFromString(*found->value);
    return S_OK;
}

HRESULT NamedArgumentsObject::GetCount(LONG* count) {
    *count = LONG(named_.size());
    return S_OK;
}

HRESULT NamedArgumentsObject::Exists(BSTR name, bool* found) {
    *found = Find(BstrView(name)) != nullptr;
    return S_OK;
}

HRESULT NamedArgumentsObject::NewEnum(IUnknown** out) {
    return CreateEnumerator(dispatch(), this, out);
}

HRESULT NamedArgumentsObject::EnumItem(ULONG index, VARIANT* out) {
    if (index >= named_.size()) return S_FALSE;
    *out = VariantFromString(named_[index].name);
    return S_OK;
}

ULONG NamedArgumentsObject::EnumCount() {
    return ULONG(named_.size());
}

}  // namespace tarnix
