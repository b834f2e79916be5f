#pragma once
// IStringList: values (strings in practice) addressed by 1-based position,
// and "Tarnix.Arguments" (IArguments, extends IStringList): a string list
// parsed from a command-line text.
//
// IArguments' CommandLine has the member number of IStringList's Items
// (0x60020002). The number belongs to CommandLine on an Arguments object;
// IArguments declares Items again under 0x60020003, so that the name Items
// keeps reaching the values.

#include <string>
#include <string_view>
#include <vector>

#include "automation/enumerator.h"
#include "automation/object_base.h"
#include "platform/sync.h"

namespace tarnix {

// Splits a command line into arguments: whitespace separates; a double
// quote starts an argument that runs to the next double quote (or the end),
// quotes removed; there is no escape character, and a quote inside an
// unquoted argument stays part of it. Empty arguments ("") are dropped.
std::vector<std::u16string> SplitCommandLine(std::u16string_view text);

class StringListObject : public TableObject<StringListObject>, public EnumerableItems {
public:
    StringListObject() = default;
    static InterfaceTable Table();

    // --- members ---------------------------------------------------------------
    HRESULT GetItem(const VARIANT& index, VARIANT* result);
    HRESULT GetCount(LONG* count);
    HRESULT NewEnum(IUnknown** out);
    HRESULT GetItems(VARIANT* result);

    // --- C++ access ------------------------------------------------------------
    HRESULT Append(const VARIANT& value);
    HRESULT AppendString(std::u16string_view text);
    void Clear();
    size_t Count();

    HRESULT EnumItem(ULONG index, VARIANT* out) override;
    ULONG EnumCount() override;

protected:
    ~StringListObject() override = default;
    // Item without index; lists that give it a meaning override this.
    virtual HRESULT ItemWithoutIndex(VARIANT* result);

    CriticalSection lock_;
    std::vector<Variant> items_;
};

class ArgumentsObject final : public TableObject<ArgumentsObject, StringListObject> {
public:
    ArgumentsObject() = default;
    static InterfaceTable Table();

    HRESULT GetCommandLine(BSTR* text);
    HRESULT PutCommandLine(BSTR text);
    // The C++ form of the CommandLine put.
    HRESULT SetCommandLine(std::u16string_view text);
    // Takes tokens split already (a process's argv) as they stand; the
    // command line becomes their join, quoted where a token holds blanks.
    HRESULT SetTokens(const std::vector<std::u16string>& tokens);

protected:
    HRESULT ItemWithoutIndex(VARIANT* result) override;

private:
    ~ArgumentsObject() override = default;
    HRESULT Replace(std::u16string text, const std::vector<std::u16string>& tokens);

    std::u16string commandLine_;
};

}  // namespace tarnix
