// ADODB.Command and its parameters (see adodb_command.h).
#include "classic/adodb_command.h"

#include "automation/safearray.h"
#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/member_results.h"

namespace tarnix {

namespace {

constexpr HRESULT kAdoObjectClosed = HRESULT(0x800A0E78);  // 3704
constexpr HRESULT kAdoItemNotFound = HRESULT(0x800A0CC1);  // 3265

std::u16string TextOf(const VARIANT& value) {
    Variant text;
    if (IsMissingArgument(value) ||
        FAILED(VariantChangeType(&text, VariantDeref(&value), 0, VT_BSTR)) || !text.bstrVal)
        return {};
    return std::u16string(text.bstrVal);
}

}  // namespace

InterfaceTable AdoParameter::Table() {
    using P = AdoParameter;
    return {u"Parameter",
            classic::iid::IParameter,
            {
                PropGet(u"Value", 0, &P::GetValue),
                PropPut(u"Value", 0, &P::PutValue),
                PropGet(u"Name", 1, &P::GetName),
                PropPut(u"Name", 1, &P::PutName),
            }};
}

HRESULT AdoParameter::GetName(BSTR* result) {
    return TextResult(name_, result);
}

HRESULT AdoParameter::PutName(BSTR name) {
    name_ = name ? std::u16string(name) : std::u16string();
    return S_OK;
}

InterfaceTable AdoParameters::Table() {
    using P = AdoParameters;
    return {u"Parameters",
            classic::iid::IParameters,
            {
                PropGet(u"Item", 0, &P::GetItem),
                PropGet(u"Count", 1, &P::GetCount),
                Method(u"Append", 2, &P::Append),
                Method(u"Refresh", 3, &P::Refresh),
            }};
}

HRESULT AdoParameters::Append(IDispatch* parameter) {
    Variant held(VariantFromDispatch(parameter));
    AdoParameter* p = NativeOf<AdoParameter>(held, classic::iid::IParameter);
    if (!p) return E_INVALIDARG;
    items_.emplace_back(p);
    return S_OK;
}

HRESULT AdoParameters::GetItem(const VARIANT& index, IDispatch** result) {
    const VARIANT* v = VariantDeref(&index);
    if (v->vt == VT_BSTR) {
        for (const ComPtr<AdoParameter>& p : items_) {
            BSTR n = nullptr;
            p->GetName(&n);
            const bool same = n && v->bstrVal && std::u16string_view(n) == v->bstrVal;
            SysFreeString(n);
            if (same) return HandOut(p->dispatch(), result);
        }
    } else {
        Variant n;
        if (SUCCEEDED(VariantChangeType(&n, v, 0, VT_I4)) && n.lVal >= 0 &&
            size_t(n.lVal) < items_.size())
            return HandOut(items_[size_t(n.lVal)]->dispatch(), result);
    }
    return RaiseClassicError(kAdoItemNotFound,
                             u"Item cannot be found in the collection corresponding to the "
                             u"requested name or ordinal.");
}

HRESULT AdoParameters::GetCount(LONG* result) {
    *result = LONG(items_.size());
    return S_OK;
}

AdoCommand::AdoCommand() : parameters_(NewObject<AdoParameters>()) {}

InterfaceTable AdoCommand::Table() {
    using C = AdoCommand;
    return {u"Command",
            classic::iid::ICommand,
            {
                PropGet(u"CommandText", 0, &C::GetCommandText),
                PropPut(u"CommandText", 0, &C::PutCommandText),
                PropGet(u"ActiveConnection", 1, &C::GetActiveConnection),
                PropPut(u"ActiveConnection", 1, &C::PutActiveConnection),
                PropPutRef(u"ActiveConnection", 1, &C::PutActiveConnection),
                PropGet(u"Parameters", 2, &C::GetParameters),
                Method(u"CreateParameter", 3, &C::CreateParameter, Optional(5)),
                Method(u"Execute", 4, &C::Execute, Optional(3)),
            }};
}

HRESULT AdoCommand::GetCommandText(BSTR* result) {
    return TextResult(commandText_, result);
}

HRESULT AdoCommand::PutCommandText(BSTR text) {
    commandText_ = text ? std::u16string(text) : std::u16string();
    return S_OK;
}

HRESULT AdoCommand::GetActiveConnection(VARIANT* result) {
    VariantInit(result);
    if (!connection_) return S_OK;
    *result = VariantFromDispatch(connection_->dispatch());
    return S_OK;
}

// A Connection object, or a connection string that opens one of its own.
HRESULT AdoCommand::PutActiveConnection(const VARIANT& connection) {
    if (AdoConnection* c = NativeOf<AdoConnection>(connection, classic::iid::IConnection)) {
        connection_ = ComPtr<AdoConnection>(c);
        return S_OK;
    }
    if (VariantDeref(&connection)->vt != VT_BSTR) return E_INVALIDARG;
    ComPtr<AdoConnection> own = NewObject<AdoConnection>();
    Variant missing(VariantMissing());
    HRESULT hr = own->Open(connection, missing, missing, missing);
    if (FAILED(hr)) return hr;
    connection_ = own;
    return S_OK;
}

HRESULT AdoCommand::GetParameters(IDispatch** result) {
    return HandOut(parameters_->dispatch(), result);
}

HRESULT AdoCommand::CreateParameter(const VARIANT& name, const VARIANT&, const VARIANT&,
                                    const VARIANT&, const VARIANT& value, IDispatch** result) {
    ComPtr<AdoParameter> p = NewObject<AdoParameter>();
    p->name_ = TextOf(name);
    if (!IsMissingArgument(value)) VariantCopyInd(&p->value_, &value);
    *result = p.Detach()->dispatch();
    return S_OK;
}

// The values come from the Parameters argument (a value or an array of
// values) when given, else from the appended parameters; each is bound to
// its `?` in order.
HRESULT AdoCommand::Execute(const VARIANT& recordsAffected, const VARIANT& parameters,
                            const VARIANT&, IDispatch** result) {
    *result = nullptr;
    if (!connection_)
        return RaiseClassicError(kAdoObjectClosed,
                                 u"Operation is not allowed when the object is closed");
    std::vector<const VARIANT*> values;
    std::vector<Variant> arrayValues;
    const VARIANT* given = VariantDeref(&parameters);
    if (!IsMissingArgument(parameters) && given->vt == (VT_ARRAY | VT_VARIANT)) {
        const size_t n = SafeArrayElementCount(given->parray);
        arrayValues.resize(n);
        for (size_t i = 0; i < n; ++i) {
            LONG index = LONG(i);
            SafeArrayGetElement(given->parray, &index, &arrayValues[i]);
        }
        for (const Variant& v : arrayValues) values.push_back(&v);
    } else if (!IsMissingArgument(parameters)) {
        values.push_back(given);
    } else {
        for (const ComPtr<AdoParameter>& p : parameters_->items()) values.push_back(&p->value());
    }
    return connection_->RunStatement(commandText_, &values, recordsAffected, result);
}

}  // namespace tarnix
