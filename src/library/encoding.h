#pragma once
// The encoding object (IEncoding): Base32, Base64 and hexadecimal coding,
// URL, HTML, XML, JavaScript, SQL and CSV escaping, code-page conversion,
// raw deflate, message formatting and the HTML sanitizer. It keeps no
// state: every member is a function of its arguments and of the calling
// thread's code page, so one shared instance serves the whole process.
//
// Binary inputs follow the byte view of byte_view.h; binary results are
// byte arrays (ARRAY|UI1, lower bound 0).

#include "automation/object_base.h"

namespace tarnix {

class EncodingObject final : public TableObject<EncodingObject> {
public:
    EncodingObject() = default;
    static InterfaceTable Table();

    HRESULT Base32Decode(BSTR text, VARIANT* bytes);
    HRESULT Base32Encode(const VARIANT& data, SHORT lineLength, BSTR* text);
    HRESULT Base64Decode(BSTR text, VARIANT* bytes);
    HRESULT Base64Encode(const VARIANT& data, SHORT lineLength, BSTR* text);
    HRESULT BinToStr(const VARIANT& data, LONG codePage, BSTR* text);
    HRESULT CsvDecode(BSTR line, VARIANT* fields);
    HRESULT CsvEncode(const VARIANT& values, BSTR* line);
    HRESULT Deflate(const VARIANT& data, VARIANT* bytes);
    HRESULT HexDecode(BSTR text, VARIANT* bytes);
    HRESULT HexEncode(const VARIANT& data, SHORT lineLength, BSTR* text);
    HRESULT HtmlEncode(BSTR text, BSTR* result);
    HRESULT HtmlFormat(BSTR html, BSTR* result);
    HRESULT Inflate(const VARIANT& data, VARIANT* bytes);
    HRESULT JSEncode(BSTR text, BSTR* result);
    HRESULT SQLEncode(const VARIANT& value, BSTR* result);
    HRESULT StrToBin(BSTR text, LONG codePage, VARIANT* bytes);
    HRESULT UrlDecode(BSTR text, BSTR* result);
    HRESULT UrlEncode(BSTR text, BSTR* result);
    HRESULT XmlEncode(BSTR text, BSTR* result);
    HRESULT FormatMessage(BSTR format, BSTR a1, BSTR a2, BSTR a3, BSTR a4, BSTR a5, BSTR a6,
                          BSTR a7, BSTR a8, BSTR* result);
};

// The process's encoding object (made on first use, never destroyed).
EncodingObject& SharedEncoding();

// Registers "Tarnix.Encoding" once (it hands out the shared object).
void RegisterEncodingClass();

}  // namespace tarnix
