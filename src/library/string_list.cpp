#include "library/string_list.h"

#include <mutex>

#include "automation/library_ids.h"
#include "library/collection_text.h"

namespace tarnix {

namespace {

// The whitespace that separates command-line arguments.
bool IsBlank(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view text) {
    std::vector<std::u16string> args;
    size_t at = 0;
    while (true) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (at >= text.size()) break;
        size_t begin, end;
        if (text[at] == u'"') {
            begin = at + 1;
            end = text.find(u'"', begin);
            if (end == std::u16string_view::npos) end = text.size();
            at = end < text.size() ? end + 1 : end;
        } else {
            begin = at;
            end = begin;
            while (end < text.size() && !IsBlank(text[end])) ++end;
            at = end;
        }
        if (end > begin) args.emplace_back(text.substr(begin, end - begin));
    }
    return args;
}

// --- string list ------------------------------------------------------------------

InterfaceTable StringListObject::Table() {
    using S = StringListObject;
    return {u"IStringList",
            iid::IStringList,
            {
                PropGet(u"Item", 0, &S::GetItem, Optional(1)),
                PropGet(u"Count", 0x60020001, &S::GetCount),
                PropGet(u"_NewEnum", DISPID_NEWENUM, &S::NewEnum),
                PropGet(u"Items", 0x60020002, &S::GetItems),
            }};
}

HRESULT StringListObject::ItemWithoutIndex(VARIANT*) {
    return DISP_E_PARAMNOTOPTIONAL;
}

HRESULT StringListObject::GetItem(const VARIANT& given, VARIANT* result) {
    VariantInit(result);
    const VARIANT& index = *VariantDeref(&given);
    if (IsMissingArgument(index)) return ItemWithoutIndex(result);
    LONG at;
    if (index.vt == VT_I2) {
        at = index.iVal;
    } else if (index.vt == VT_I4) {
        at = index.lVal;
    } else if (index.vt == VT_UI1) {
        at = index.bVal;
    } else {
        Variant converted;
        HRESULT hr = VariantChangeType(&converted, &index, 0, VT_I4);
        if (FAILED(hr)) return hr;
        at = converted.lVal;
    }
    std::lock_guard guard(lock_);
    if (at < 1 || size_t(at) > items_.size()) return DISP_E_BADINDEX;
    return VariantCopy(result, &items_[size_t(at) - 1]);
}

HRESULT StringListObject::GetCount(LONG* count) {
    std::lock_guard guard(lock_);
    *count = LONG(items_.size());
    return S_OK;
}

HRESULT StringListObject::NewEnum(IUnknown** out) {
    return CreateEnumerator(static_cast<IDispatch*>(this), this, out);
}

HRESULT StringListObject::GetItems(VARIANT* result) {
    std::lock_guard guard(lock_);
    return VariantArrayResult(items_.data(), items_.size(), result);
}

HRESULT StringListObject::Append(const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    items_.push_back(std::move(copy));
    return S_OK;
}

HRESULT StringListObject::AppendString(std::u16string_view text) {
    Variant value;
    HRESULT hr = MakeStringValue(text, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    items_.push_back(std::move(value));
    return S_OK;
}

void StringListObject::Clear() {
    std::vector<Variant> old;
    std::lock_guard guard(lock_);
    old.swap(items_);
}

size_t StringListObject::Count() {
    std::lock_guard guard(lock_);
    return items_.size();
}

HRESULT StringListObject::EnumItem(ULONG index, VARIANT* out) {
    std::lock_guard guard(lock_);
    if (index >= items_.size()) return S_FALSE;
    return VariantCopy(out, &items_[index]);
}

ULONG StringListObject::EnumCount() {
    std::lock_guard guard(lock_);
    return ULONG(items_.size());
}

// --- arguments --------------------------------------------------------------------

InterfaceTable ArgumentsObject::Table() {
    using A = ArgumentsObject;
    return {u"IArguments",
            iid::IArguments,
            {
                PropGet(u"CommandLine", 0x60020002, &A::GetCommandLine),
                PropPut(u"CommandLine", 0x60020002, &A::PutCommandLine),
                // Items of the base, under a number of its own (see the header).
                PropGet(u"Items", 0x60020003, &A::GetItems),
            }};
}

HRESULT ArgumentsObject::GetCommandLine(BSTR* text) {
    std::lock_guard guard(lock_);
    *text = SysAllocString(std::u16string_view(commandLine_));
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT ArgumentsObject::PutCommandLine(BSTR text) {
    return SetCommandLine(BstrView(text));
}

HRESULT ArgumentsObject::SetCommandLine(std::u16string_view text) {
    return Replace(std::u16string(text), SplitCommandLine(text));
}

HRESULT ArgumentsObject::SetTokens(const std::vector<std::u16string>& tokens) {
    std::u16string text;
    for (const std::u16string& token : tokens) {
        if (!text.empty()) text += u' ';
        const bool quote = token.empty() || token.find_first_of(u" \t\r\n") != token.npos;
        if (quote) text += u'"';
        text += token;
        if (quote) text += u'"';
    }
    return Replace(std::move(text), tokens);
}

HRESULT ArgumentsObject::Replace(std::u16string text, const std::vector<std::u16string>& tokens) {
    std::vector<Variant> parsed;
    parsed.reserve(tokens.size());
    for (const std::u16string& arg : tokens) {
        Variant value;
        HRESULT hr = MakeStringValue(arg, &value);
        if (FAILED(hr)) return hr;
        parsed.push_back(std::move(value));
    }
    std::lock_guard guard(lock_);
    commandLine_ = std::move(text);
    items_.swap(parsed);
    return S_OK;
}

HRESULT ArgumentsObject::ItemWithoutIndex(VARIANT* result) {
    std::lock_guard guard(lock_);
    return MakeStringValue(commandLine_, result);
}

}  // namespace tarnix
