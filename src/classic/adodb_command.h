#pragma once
// "ADODB.Command" with its Parameters: a statement whose `?` placeholders
// are bound to parameter values (never pasted into the SQL text), run on an
// ADODB.Connection.

#include <string>
#include <vector>

#include "automation/object_base.h"
#include "classic/adodb.h"

namespace tarnix {

class AdoParameter final : public TableObject<AdoParameter> {
public:
    AdoParameter() = default;
    static InterfaceTable Table();
    const VARIANT& value() const { return value_; }

    HRESULT GetValue(VARIANT* result) { return VariantCopy(result, &value_); }
    HRESULT PutValue(const VARIANT& value) { return VariantCopyInd(&value_, &value); }
    HRESULT GetName(BSTR* result);
    HRESULT PutName(BSTR name);

private:
    ~AdoParameter() override = default;
    friend class AdoCommand;

    Variant value_;
    std::u16string name_;
};

class AdoParameters final : public TableObject<AdoParameters> {
public:
    AdoParameters() = default;
    static InterfaceTable Table();

    HRESULT Append(IDispatch* parameter);
    HRESULT GetItem(const VARIANT& index, IDispatch** result);
    HRESULT GetCount(LONG* result);
    HRESULT Refresh() { return S_OK; }
    const std::vector<ComPtr<AdoParameter>>& items() const { return items_; }

private:
    ~AdoParameters() override = default;
    std::vector<ComPtr<AdoParameter>> items_;
};

class AdoCommand final : public TableObject<AdoCommand> {
public:
    AdoCommand();
    static InterfaceTable Table();

    HRESULT GetActiveConnection(VARIANT* result);
    HRESULT PutActiveConnection(const VARIANT& connection);
    HRESULT GetParameters(IDispatch** result);
    HRESULT CreateParameter(const VARIANT& name, const VARIANT& type, const VARIANT& direction,
                            const VARIANT& size, const VARIANT& value, IDispatch** result);
    HRESULT Execute(const VARIANT& recordsAffected, const VARIANT& parameters,
                    const VARIANT& options, IDispatch** result);

    HRESULT GetCommandText(BSTR* result);
    HRESULT PutCommandText(BSTR text);

private:
    ~AdoCommand() override = default;

    ComPtr<AdoConnection> connection_;
    ComPtr<AdoParameters> parameters_;
    std::u16string commandText_;
};

}  // namespace tarnix
