#pragma once
// WScript.Arguments and its Named and Unnamed views.
//
// An argument is named when it starts with '/' and its name (up to the first
// ':') holds no further '/': "/out:file.txt" is named "out" with the value
// "file.txt", "/v" is named "v" without value (Named("v") is Empty, Exists
// is True). A path such as "/tmp/x" stays unnamed, so absolute paths pass
// through unchanged. Names compare without case; the last of a repeated name
// wins. Positions count from 0; a position outside the list is error 9.

#include <optional>
#include <string>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"

namespace tarnix {

struct NamedArgument {
    std::u16string name;
    std::optional<std::u16string> value;
};

// Splits a token as above; false when it is unnamed.
bool ParseNamedArgument(std::u16string_view token, NamedArgument* named);

// Arguments by position (WScript.Arguments itself and its Unnamed view).
class ArgumentListObject final : public TableObject<ArgumentListObject>, public EnumerableItems {
public:
    // `withViews`: the whole list, which also gives Named and Unnamed.
    ArgumentListObject(std::vector<std::u16string> tokens, bool withViews);
    static InterfaceTable Table();

    HRESULT GetItem(LONG index, BSTR* value);
    HRESULT GetCount(LONG* count);
    HRESULT GetNamed(IDispatch** named);
    HRESULT GetUnnamed(IDispatch** unnamed);
    HRESULT NewEnum(IUnknown** out);
    HRESULT ShowUsage();

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

private:
    ~ArgumentListObject() override = default;

    std::vector<std::u16string> tokens_;
    bool withViews_;
};

// WScript.Arguments.Named: values by name; For Each gives the names.
class NamedArgumentsObject final : public TableObject<NamedArgumentsObject>,
                                   public EnumerableItems {
public:
    explicit NamedArgumentsObject(const std::vector<std::u16string>& tokens);
    static InterfaceTable Table();

    HRESULT GetItem(BSTR name, VARIANT* value);
    HRESULT GetCount(LONG* count);
    HRESULT Exists(BSTR name, bool* found);
    HRESULT NewEnum(IUnknown** out);

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

private:
    ~NamedArgumentsObject() override = default;
    const NamedArgument* Find(std::u16string_view name) const;

    std::vector<NamedArgument> named_;
};

}  // namespace tarnix
