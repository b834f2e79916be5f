// The encoding object's member table and members (see encoding.h); the
// transformations themselves live in encoding_binary.cpp,
// encoding_text.cpp and html_format.cpp.

#include "library/encoding.h"

#include <mutex>
#include <string>

#include "automation/error_channel.h"
#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "library/byte_view.h"
#include "library/encoding_codecs.h"
#include "library/html_format.h"
#include "library/value_format.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

// Code page -1 stands for the UTF-16LE bytes of the text themselves.
constexpr LONG kUtf16Bytes = -1;

HRESULT TextResult(std::u16string_view text, BSTR* out) {
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT BytesResult(std::string_view bytes, VARIANT* out) {
    VariantInit(out);
    return VariantFromBytes(bytes.data(), bytes.size(), out);
}

// The code page a member is given: 0 is the thread's; others must be known.
HRESULT ChosenCodePage(LONG given, uint32_t* cp) {
    *cp = given == 0 ? ThreadCodePage() : uint32_t(given);
    return IsValidCodePage(*cp) ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
}

// An object stands for its default property value, which may not be an
// object again (`nested` is the status for that case).
HRESULT ValueBehindObject(const VARIANT& value, HRESULT nested, Variant* scratch,
                          const VARIANT** v) {
    *v = VariantDeref(&value);
    if (!IsObjectVariant(**v)) return S_OK;
    HRESULT hr = DefaultPropertyValue(VariantObject(**v), scratch);
    if (FAILED(hr)) return hr;
    *v = VariantDeref(scratch);
    return IsObjectVariant(**v) ? nested : S_OK;
}

std::u16string TwoDigits(int value) {
    return {char16_t(u'0' + value / 10 % 10), char16_t(u'0' + value % 10)};
}

// YYYY-MM-DD (left out on 30 December 1899), then HH:MM:SS when the time
// is not midnight.
HRESULT SqlDateText(DATE date, std::u16string* text) {
    SYSTEMTIME st;
    if (!DateToSystemTime(date, &st)) return DISP_E_OVERFLOW;
    text->clear();
    if (!(st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30)) {
        *text = TwoDigits(st.wYear / 100) + TwoDigits(st.wYear % 100) + u"-" +
                TwoDigits(st.wMonth) + u"-" + TwoDigits(st.wDay);
    }
    if (st.wHour || st.wMinute || st.wSecond) {
        if (!text->empty()) text->push_back(u' ');
        *text += TwoDigits(st.wHour) + u":" + TwoDigits(st.wMinute) + u":" + TwoDigits(st.wSecond);
    }
    return S_OK;
}

// A value's text by VariantChangeType with `flags`.
HRESULT ChangeToText(const VARIANT& value, uint16_t flags, std::u16string* text) {
    Variant converted;
    HRESULT hr = VariantChangeType(&converted, &value, flags, VT_BSTR);
    if (FAILED(hr)) return hr;
    text->assign(BstrView(converted.bstrVal));
    return S_OK;
}

// A binary-to-text member: the byte view of `data` through `encode`.
HRESULT EncodeBytes(const VARIANT& data, std::u16string (*encode)(std::string_view, int),
                    int lineLength, BSTR* text) {
    ByteView view;
    HRESULT hr = view.Read(data);
    if (FAILED(hr)) return hr;
    return TextResult(encode(view.bytes(), lineLength), text);
}

HRESULT InflateLimitError() {
    return RaiseScriptError("Inflated data exceeds the size limit of " +
                            std::to_string(InflateLimit()) + " bytes.");
}

HRESULT CreateSharedEncoding(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    return SharedEncoding().QueryInterface(riid, out);
}

}  // namespace

InterfaceTable EncodingObject::Table() {
    using E = EncodingObject;
    return {u"IEncoding",
            iid::IEncoding,
            {
                Method(u"Base32Decode", 1, &E::Base32Decode),
                Method(u"Base32Encode", 2, &E::Base32Encode, Default(0)),
                Method(u"Base64Decode", 3, &E::Base64Decode),
                Method(u"Base64Encode", 4, &E::Base64Encode, Default(0)),
                Method(u"BinToStr", 5, &E::BinToStr, Default(0)),
                Method(u"CsvDecode", 6, &E::CsvDecode),
                Method(u"CsvEncode", 7, &E::CsvEncode),
                Method(u"Deflate", 8, &E::Deflate),
                Method(u"HexDecode", 9, &E::HexDecode),
                Method(u"HexEncode", 10, &E::HexEncode, Default(0)),
                Method(u"HtmlEncode", 11, &E::HtmlEncode),
                Method(u"HtmlFormat", 12, &E::HtmlFormat),
                Method(u"Inflate", 13, &E::Inflate),
                Method(u"JSEncode", 14, &E::JSEncode),
                Method(u"SQLEncode", 15, &E::SQLEncode),
                Method(u"StrToBin", 16, &E::StrToBin, Default(0)),
                Method(u"UrlDecode", 17, &E::UrlDecode),
                Method(u"UrlEncode", 18, &E::UrlEncode),
                Method(u"xmlEncode", 19, &E::XmlEncode),
                Method(u"FormatMessage", 20, &E::FormatMessage,
                       Default(u"", u"", u"", u"", u"", u"", u"", u"")),
            }};
}

// --- binary to text --------------------------------------------------------------------

HRESULT EncodingObject::Base32Decode(BSTR text, VARIANT* bytes) {
    return BytesResult(tarnix::Base32Decode(BstrView(text)), bytes);
}

HRESULT EncodingObject::Base32Encode(const VARIANT& data, SHORT lineLength, BSTR* text) {
    return EncodeBytes(data, &tarnix::Base32Encode, lineLength, text);
}

HRESULT EncodingObject::Base64Decode(BSTR text, VARIANT* bytes) {
    return BytesResult(tarnix::Base64Decode(BstrView(text)), bytes);
}

HRESULT EncodingObject::Base64Encode(const VARIANT& data, SHORT lineLength, BSTR* text) {
    return EncodeBytes(data, &tarnix::Base64Encode, lineLength, text);
}

HRESULT EncodingObject::HexDecode(BSTR text, VARIANT* bytes) {
    return BytesResult(tarnix::HexDecode(BstrView(text)), bytes);
}

HRESULT EncodingObject::HexEncode(const VARIANT& data, SHORT lineLength, BSTR* text) {
    return EncodeBytes(data, &tarnix::HexEncode, lineLength, text);
}

// --- code pages ------------------------------------------------------------------------

HRESULT EncodingObject::BinToStr(const VARIANT& data, LONG codePage, BSTR* text) {
    ByteView view;
    HRESULT hr = view.Read(data);
    if (FAILED(hr)) return hr;
    if (codePage == kUtf16Bytes) {
        // An odd last byte forms no character.
        return TextResult(
            std::u16string_view(reinterpret_cast<const char16_t*>(view.data()), view.size() / 2),
            text);
    }
    uint32_t cp;
    hr = ChosenCodePage(codePage, &cp);
    if (FAILED(hr)) return hr;
    std::u16string wide;
    ToUtf16(cp, view.bytes(), &wide);
    return TextResult(wide, text);
}

HRESULT EncodingObject::StrToBin(BSTR text, LONG codePage, VARIANT* bytes) {
    const std::u16string_view wide = BstrView(text);
    if (codePage == kUtf16Bytes) {
        return BytesResult(std::string_view(reinterpret_cast<const char*>(wide.data()),
                                            wide.size() * sizeof(char16_t)),
                           bytes);
    }
    uint32_t cp;
    HRESULT hr = ChosenCodePage(codePage, &cp);
    if (FAILED(hr)) return hr;
    std::string narrow;
    FromUtf16(cp, wide, &narrow);
    return BytesResult(narrow, bytes);
}

// --- CSV -------------------------------------------------------------------------------

HRESULT EncodingObject::CsvDecode(BSTR line, VARIANT* fields) {
    VariantInit(fields);
    std::vector<std::u16string> parts;
    HRESULT hr = SplitCsvLine(BstrView(line), &parts);
    if (FAILED(hr)) return hr;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(parts.size()));
    if (!array) return E_OUTOFMEMORY;
    for (LONG i = 0; i < LONG(parts.size()); ++i) {
        Variant item(VariantFromString(parts[size_t(i)]));
        hr = SafeArrayPutElement(array, &i, &item);
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
    }
    fields->vt = VT_ARRAY | VT_VARIANT;
    fields->parray = array;
    return S_OK;
}

HRESULT EncodingObject::CsvEncode(const VARIANT& values, BSTR* line) {
    Variant scratch;
    const VARIANT* v = nullptr;
    HRESULT hr = ValueBehindObject(values, TYPE_E_TYPEMISMATCH, &scratch, &v);
    if (FAILED(hr)) return hr;
    if ((v->vt & ~VARTYPE(VT_BYREF)) != (VT_ARRAY | VT_VARIANT)) return TYPE_E_TYPEMISMATCH;
    SAFEARRAY* array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
    LONG lower = 0;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        lower != 0)
        return TYPE_E_TYPEMISMATCH;
    void* data = nullptr;
    hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) return hr;
    const auto* items = static_cast<const VARIANT*>(data);
    const size_t count = SafeArrayElementCount(array);
    std::u16string out;
    std::u16string text;
    for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) {
        const VARIANT* item = VariantDeref(&items[i]);
        if (i > 0) out.push_back(u',');
        const bool isString = (item->vt & ~VARTYPE(VT_BYREF)) == VT_BSTR;
        if (isString) {
            text.assign(BstrView(item->vt == VT_BSTR ? item->bstrVal : *item->pbstrVal));
        } else {
            hr = ChangeToText(*item, VARIANT_ALPHABOOL, &text);
        }
        if (SUCCEEDED(hr)) AppendCsvField(text, isString, &out);
    }
    SafeArrayUnaccessData(array);
    if (FAILED(hr)) return hr;
    return TextResult(out, line);
}

// --- compression -----------------------------------------------------------------------

HRESULT EncodingObject::Deflate(const VARIANT& data, VARIANT* bytes) {
    ByteView view;
    HRESULT hr = view.Read(data);
    if (FAILED(hr)) return hr;
    std::string packed;
    hr = DeflateBytes(view.bytes(), &packed);
    if (FAILED(hr)) return hr;
    return BytesResult(packed, bytes);
}

HRESULT EncodingObject::Inflate(const VARIANT& data, VARIANT* bytes) {
    ByteView view;
    HRESULT hr = view.Read(data);
    if (FAILED(hr)) return hr;
    std::string plain;
    hr = InflateBytes(view.bytes(), InflateLimit(), &plain);
    if (hr == kInflateLimitExceeded) return InflateLimitError();
    if (FAILED(hr)) return hr;
    return BytesResult(plain, bytes);
}

// --- text escapes ----------------------------------------------------------------------

HRESULT EncodingObject::HtmlEncode(BSTR text, BSTR* result) {
    return TextResult(HtmlEscape(BstrView(text)), result);
}

HRESULT EncodingObject::XmlEncode(BSTR text, BSTR* result) {
    return TextResult(XmlEscape(BstrView(text)), result);
}

HRESULT EncodingObject::JSEncode(BSTR text, BSTR* result) {
    return TextResult(JsEscape(BstrView(text)), result);
}

HRESULT EncodingObject::UrlDecode(BSTR text, BSTR* result) {
    return TextResult(tarnix::UrlDecode(BstrView(text)), result);
}

HRESULT EncodingObject::UrlEncode(BSTR text, BSTR* result) {
    return TextResult(tarnix::UrlEncode(BstrView(text)), result);
}

HRESULT EncodingObject::SQLEncode(const VARIANT& value, BSTR* result) {
    Variant scratch;
    const VARIANT* v = nullptr;
    HRESULT hr = ValueBehindObject(value, DISP_E_BADVARTYPE, &scratch, &v);
    if (FAILED(hr)) return hr;
    std::u16string text;
    switch (v->vt) {
        case VT_NULL:
            text = u"NULL";
            break;
        case VT_DATE:
        case VT_DATE | VT_BYREF:
            hr = SqlDateText(v->vt == VT_DATE ? v->date : *v->pdate, &text);
            break;
        case VT_BSTR:
        case VT_BSTR | VT_BYREF:
            text = SqlQuote(BstrView(v->vt == VT_BSTR ? v->bstrVal : *v->pbstrVal));
            break;
        default:
            hr = ChangeToText(*v, 0, &text);
            break;
    }
    if (FAILED(hr)) return hr;
    return TextResult(text, result);
}

HRESULT EncodingObject::FormatMessage(BSTR format, BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5,
                                      BSTR a6, BSTR a7, BSTR a8, BSTR* result) {
    const std::u16string_view args[] = {BstrView(a1), BstrView(a2), BstrView(a3), BstrView(a4),
                                        BstrView(a5), BstrView(a6), BstrView(a7), BstrView(a8)};
    return TextResult(FormatPlaceholders(BstrView(format), args, std::size(args)), result);
}

// --- the sanitizer -------------------------------------------------------------------------

HRESULT EncodingObject::HtmlFormat(BSTR html, BSTR* result) {
    std::string out;
    try {
        out = SanitizeHtml(Utf16ToUtf8(BstrView(html)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return TextResult(Utf8ToUtf16(out), result);
}

// --- the shared object -----------------------------------------------------------------

EncodingObject& SharedEncoding() {
    static EncodingObject* const shared = new EncodingObject();
    return *shared;
}

void RegisterEncodingClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry& registry = ClassRegistry::Instance();
        registry.RegisterClass(clsid::Encoding, &CreateSharedEncoding);
        registry.RegisterProgId(u"Tarnix.Encoding", clsid::Encoding);
        MarkSystemClass(clsid::Encoding);
    });
}

}  // namespace tarnix
