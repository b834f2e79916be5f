#include "engines/vbscript/err_object.h"

#include <atomic>

#include "automation/com_object.h"
#include "automation/name_hash.h"
#include "automation/script_error.h"
#include "engines/vbscript/script_class.h"

namespace tarnix::vbs {

namespace {

enum Member : DISPID {
    kNumber = 0,  // default property
    kDescription = 1,
    kSource = 2,
    kHelpFile = 3,
    kHelpContext = 4,
    kRaise = 5,
    kClear = 6,
};

constexpr struct {
    const char16_t* name;
    DISPID id;
} kMembers[] = {
    {u"Number", kNumber},     {u"Description", kDescription}, {u"Source", kSource},
    {u"HelpFile", kHelpFile}, {u"HelpContext", kHelpContext}, {u"Raise", kRaise},
    {u"Clear", kClear},
};

// Err.Number = n stores VBScript's own numbers as 0x800A0000 + n.
HRESULT NumberToHResult(int32_t n) {
    if (n > 0 && n <= 0xFFFF) return ScriptErrorHResult(uint32_t(n));
    return n;
}

class ErrObject final : public ComObject<IDispatch> {
public:
    explicit ErrObject(Runtime* rt) : rt_(rt) {}
    void Detach() { rt_ = nullptr; }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids) return E_POINTER;
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            if (i == 0)
                for (const auto& m : kMembers)
                    if (NamesEqual(names[0], m.name)) ids[0] = m.id;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT*) override {
        if (!rt_) return E_UNEXPECTED;
        InvokeArgs args = SplitDispParams(params, flags);
        if (FAILED(args.status)) return args.status;
        ErrorInfo& err = rt_->err();
        bool put = args.value != nullptr;
        VARIANT out = VariantEmpty();
        switch (id) {
            case kNumber:
                if (put) return PutNumber(*args.value);
                out = VariantFromI4(err.ScriptNumber());
                break;
            case kDescription:
                if (put) return PutText(*args.value, &err.description);
                out = VariantFromString(err.description);
                break;
            case kSource:
                if (put) return PutText(*args.value, &err.source);
                out = VariantFromString(err.source);
                break;
            case kHelpFile:
                if (put) return PutText(*args.value, &err.helpFile);
                out = VariantFromString(err.helpFile);
                break;
            case kHelpContext: {
                if (put) {
                    VARIANT n = VariantEmpty();
                    HRESULT hr = VariantChangeType(&n, args.value, 0, VT_I4);
                    if (FAILED(hr)) return hr;
                    err.helpContext = uint32_t(n.lVal);
                    return S_OK;
                }
                out = VariantFromI4(LONG(err.helpContext));
                break;
            }
            case kRaise:
                return Raise(args, excep);
            case kClear:
                if (put || !args.args.empty()) return DISP_E_BADPARAMCOUNT;
                err.Clear();
                break;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
        if (!args.args.empty()) {
            VariantClear(&out);
            return DISP_E_BADPARAMCOUNT;
        }
        if (result)
            *result = out;
        else
            VariantClear(&out);
        return S_OK;
    }

private:
    HRESULT PutNumber(const VARIANT& value) {
        VARIANT n = VariantEmpty();
        HRESULT hr = VariantChangeType(&n, VariantDeref(&value), 0, VT_I4);
        if (FAILED(hr)) return hr;
        rt_->err().number = NumberToHResult(n.lVal);
        return S_OK;
    }
    static HRESULT PutText(const VARIANT& value, std::u16string* target) {
        Variant text;
        HRESULT hr = VariantChangeType(&text, VariantDeref(&value), VARIANT_ALPHABOOL, VT_BSTR);
        if (FAILED(hr)) return hr;
        target->assign(BstrView(text.bstrVal));
        return S_OK;
    }

    // Err.Raise number[, source[, description[, helpfile[, helpcontext]]]]
    HRESULT Raise(const InvokeArgs& args, EXCEPINFO* excep) {
        size_t n = args.args.size();
        if (n < 1 || n > 5) return DISP_E_BADPARAMCOUNT;
        auto present = [&](size_t i) {
            if (i >= n) return false;
            const VARIANT* v = VariantDeref(&args.args[i]);
            return !(v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
        };
        VARIANT number = VariantEmpty();
        HRESULT hr = VariantChangeType(&number, VariantDeref(&args.args[0]), 0, VT_I4);
        if (FAILED(hr)) return hr;
        // Zero and numbers past the 16-bit range of the classic errors (other
        // than failure statuses, which are negative) are invalid.
        if (number.lVal == 0 || number.lVal > 0xFFFF) return E_INVALIDARG;
        // A status with a classic runtime error raises that error (&h8007000E&: 7).
        if (uint32_t classic = ScriptErrorForStatus(HRESULT(number.lVal)))
            number.lVal = LONG(classic);
        // Arguments left out keep what Err already holds (a Source or
        // Description set earlier); only what is still empty gets the default.
        const ErrorInfo& held = rt_->err();
        ErrorInfo e;
        e.number = NumberToHResult(number.lVal);
        std::u16string text[3];
        for (size_t i = 1; i <= 3; ++i)
            if (present(i) && FAILED(PutText(args.args[i], &text[i - 1])))
                return DISP_E_TYPEMISMATCH;
        e.source = present(1)             ? text[0]
                   : !held.source.empty() ? held.source
                                          : std::u16string(kRuntimeErrorSource);
        e.helpFile = held.helpFile;
        e.helpContext = held.helpContext;
        if (present(2)) {
            e.description = text[1];
        } else if (!held.description.empty()) {
            e.description = held.description;
        } else if (IsScriptErrorHResult(e.number)) {
            e.description = ScriptErrorText(HRESULT_CODE(e.number));
            if (e.description.empty()) e.description = u"Unknown runtime error";
        }
        if (present(3)) e.helpFile = text[2];
        if (present(4)) {
            VARIANT c = VariantEmpty();
            if (FAILED(VariantChangeType(&c, VariantDeref(&args.args[4]), 0, VT_I4)))
                return DISP_E_TYPEMISMATCH;
            e.helpContext = uint32_t(c.lVal);
        }
        rt_->err() = e;
        FillExcepInfo(e, excep);
        return DISP_E_EXCEPTION;
    }

    Runtime* rt_;
};

}  // namespace

IDispatch* CreateErrObject(Runtime* runtime) {
    return new ErrObject(runtime);
}

void DetachErrObject(IDispatch* errObject) {
    if (errObject) static_cast<ErrObject*>(errObject)->Detach();
}

}  // namespace tarnix::vbs
