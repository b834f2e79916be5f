// The encoding object as scripts call it: member numbers and defaults, the
// byte view of its binary inputs, code-page conversion, SQL, CSV and the
// errors scripts see (type mismatches, unclosed CSV quotes, corrupt or
// oversized deflate data).
#include <gtest/gtest.h>

#include <cstring>

#include "automation/class_registry.h"
#include "automation/library_ids.h"
#include "automation/safearray.h"
#include "collection_test_util.h"
#include "deflate_test_util.h"
#include "library/encoding.h"
#include "library/encoding_codecs.h"
#include "platform/win32_error.h"

namespace tarnix {
namespace {

using namespace collection_test;

// An object whose default property holds a value.
class ValueHolder final : public TableObject<ValueHolder> {
public:
    explicit ValueHolder(const VARIANT& v) { VariantCopy(&value_, &v); }
    static InterfaceTable Table() {
        static constexpr IID kIid = {
            0x94659465, 0x0000, 0x0000, {0x00, 0x00, 'H', 'o', 'l', 'd', 'e', 'r'}};
        return {u"IValueHolder", kIid, {PropGet(u"Value", 0, &ValueHolder::GetValue)}};
    }
    HRESULT GetValue(VARIANT* out) { return VariantCopy(out, &value_); }

private:
    Variant value_;
};

ComPtr<ValueHolder> Holding(const VARIANT& v) {
    return NewObject<ValueHolder>(v);
}

IDispatch* Enc() {
    return SharedEncoding().dispatch();
}

std::string BytesOf(const VARIANT& v) {
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (v.vt != (VT_ARRAY | VT_UI1) || !SafeArrayBytes(v.parray, &data, &size)) return {};
    LONG lower = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    EXPECT_EQ(lower, 0);
    return std::string(reinterpret_cast<const char*>(data), size);
}

Variant ByteArray(std::string_view bytes) {
    Variant v;
    EXPECT_EQ(VariantFromBytes(bytes.data(), bytes.size(), &v), S_OK);
    return v;
}

template <class T>
Variant ArrayOf(VARTYPE vt, std::initializer_list<T> items) {
    SAFEARRAY* array = SafeArrayCreateVector(vt, 0, ULONG(items.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, items.begin(), items.size() * sizeof(T));
    SafeArrayUnaccessData(array);
    Variant v;
    v.vt = VT_ARRAY | vt;
    v.parray = array;
    return v;
}

std::string TextResult(const Variant& v) {
    EXPECT_EQ(v.vt, VT_BSTR);
    return v.vt == VT_BSTR ? Utf16ToUtf8(BstrView(v.bstrVal)) : "?";
}

TEST(EncodingObject, TwentyMembersUnderTheirNumbers) {
    const std::pair<const char16_t*, DISPID> members[] = {
        {u"Base32Decode", 1}, {u"Base32Encode", 2}, {u"Base64Decode", 3}, {u"Base64Encode", 4},
        {u"BinToStr", 5},     {u"CsvDecode", 6},    {u"CsvEncode", 7},    {u"Deflate", 8},
        {u"HexDecode", 9},    {u"HexEncode", 10},   {u"HtmlEncode", 11},  {u"HtmlFormat", 12},
        {u"Inflate", 13},     {u"JSEncode", 14},    {u"SQLEncode", 15},   {u"StrToBin", 16},
        {u"UrlDecode", 17},   {u"UrlEncode", 18},   {u"XMLENCODE", 19},   {u"FormatMessage", 20},
    };
    for (const auto& [name, id] : members) {
        HRESULT hr;
        EXPECT_EQ(IdOf(Enc(), name, &hr), id) << Utf16ToUtf8(name);
        EXPECT_EQ(hr, S_OK);
    }
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(Enc()->GetTypeInfo(0, 0, info.out()), S_OK);
    Bstr name;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.utf8(), "IEncoding");
}

TEST(EncodingObject, CreatedByProgramIdentifierIsTheSharedObject) {
    RegisterEncodingClass();
    CLSID clsid{};
    ASSERT_EQ(ClassRegistry::Instance().ClsidFromProgId(u"tarnix.encoding", &clsid), S_OK);
    EXPECT_EQ(clsid, clsid::Encoding);
    ComPtr<IDispatch> made;
    ASSERT_EQ(ClassRegistry::Instance().CreateInstance(clsid, IDispatch::iid, made.out_void()),
              S_OK);
    EXPECT_EQ(made.get(), Enc());
}

// The byte view: strings as UTF-16LE, arrays as their element bytes,
// objects by their default value; other types are refused.
TEST(EncodingObject, ByteInputRule) {
    struct Case {
        const char* name;
        Variant value;
        HRESULT status;
        std::string hex;
    };
    const Case cases[] = {
        {"string", Str(u"abc"), S_OK, "610062006300"},
        {"bytes", ByteArray("abc"), S_OK, "616263"},
        {"I2 array", ArrayOf<SHORT>(VT_I2, {0x0102, -1}), S_OK, "0201FFFF"},
        {"I4 array", ArrayOf<LONG>(VT_I4, {0x01020304}), S_OK, "04030201"},
        {"R8 array", ArrayOf<double>(VT_R8, {1.0}), S_OK, "000000000000F03F"},
        {"empty", Variant(), S_OK, ""},
        {"null", Variant(VariantNull()), TYPE_E_TYPEMISMATCH, ""},
        {"number", I4(5), TYPE_E_TYPEMISMATCH, ""},
        {"string array", Variant(), TYPE_E_TYPEMISMATCH, ""},
        {"null object", Variant(), DISP_E_UNKNOWNINTERFACE, ""},
    };
    Variant strings;
    strings.vt = VT_ARRAY | VT_BSTR;
    strings.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    Variant nullObject;
    nullObject.vt = VT_DISPATCH;
    nullObject.pdispVal = nullptr;
    for (const Case& c : cases) {
        const VARIANT* value = &c.value;
        if (std::string_view(c.name) == "string array") value = &strings;
        if (std::string_view(c.name) == "null object") value = &nullObject;
        Variant out;
        EXPECT_EQ(CallName(Enc(), u"HexEncode", kMethod, {Variant(*value)}, &out), c.status)
            << c.name;
        if (c.status == S_OK) {
            EXPECT_EQ(TextResult(out), c.hex) << c.name;
        }
    }
}

TEST(EncodingObject, ByteInputOfAnObjectIsItsDefaultValue) {
    ComPtr<ValueHolder> text = Holding(Str(u"hi"));
    EXPECT_EQ(TextResult(Get(Enc(), u"Base64Encode", {Obj(text->dispatch())})), "aABpAA==");
    ComPtr<ValueHolder> inner = Holding(ByteArray("\x01\x02"));
    ComPtr<ValueHolder> outer = Holding(Obj(inner->dispatch()));
    EXPECT_EQ(TextResult(Get(Enc(), u"HexEncode", {Obj(outer->dispatch())})), "0102");
    ComPtr<ValueHolder> number = Holding(I4(7));
    EXPECT_EQ(CallName(Enc(), u"HexEncode", kMethod, {Obj(number->dispatch())}),
              TYPE_E_TYPEMISMATCH);
}

// Base64 of a string encodes its UTF-16LE bytes; through StrToBin its
// code-page bytes; line length is optional.
TEST(EncodingObject, Base64OfStringsAndBytes) {
    EXPECT_EQ(TextResult(Get(Enc(), u"Base64Encode", {Str(u"abc")})), "YQBiAGMA");
    Variant narrow = Get(Enc(), u"StrToBin", {Str(u"abc")});
    EXPECT_EQ(TextResult(Get(Enc(), u"Base64Encode", {narrow})), "YWJj");
    EXPECT_EQ(TextResult(Get(Enc(), u"Base64Encode", {ByteArray(std::string(57, 'x')), I2(76)})),
              Utf16ToUtf8(Base64Encode(std::string(57, 'x'), 0)) + "\r\n");
    EXPECT_EQ(BytesOf(Get(Enc(), u"Base64Decode", {Str(u"Zm9v\r\n YmFy==")})), "foobar");
    EXPECT_EQ(BytesOf(Get(Enc(), u"Base32Decode", {Str(u"mzxw6===")})), "foo");
    EXPECT_EQ(TextResult(Get(Enc(), u"Base32Encode", {ByteArray("foobar"), I2(8)})),
              "MZXW6YTB\r\nOI======\r\n");
    EXPECT_EQ(BytesOf(Get(Enc(), u"HexDecode", {Str(u"0a-FF")})), "\x0a\xff");
    EXPECT_EQ(BytesOf(Get(Enc(), u"HexDecode", {Str(u"ABC")})), std::string("\xab\x0c", 2));
    EXPECT_EQ(BytesOf(Get(Enc(), u"Base64Decode", {Str(u"")})), "");
}

TEST(EncodingObject, StrToBinAndBinToStr) {
    EXPECT_EQ(BytesOf(Get(Enc(), u"StrToBin", {Str(u"\u00e9"), I4(65001)})), "\xc3\xa9");
    EXPECT_EQ(BytesOf(Get(Enc(), u"StrToBin", {Str(u"\u00e9"), I4(1252)})), "\xe9");
    EXPECT_EQ(BytesOf(Get(Enc(), u"StrToBin", {Str(u"\u4e2d"), I4(1252)})), "?");
    EXPECT_EQ(BytesOf(Get(Enc(), u"StrToBin", {Str(u"A\u00e9"), I4(-1)})),
              std::string("A\0\xe9\0", 4));
    EXPECT_EQ(TextResult(Get(Enc(), u"BinToStr", {ByteArray("\xe9"), I4(1252)})), "\xc3\xa9");
    EXPECT_EQ(TextResult(Get(Enc(), u"BinToStr", {ByteArray(std::string("A\0B\0C", 5)), I4(-1)})),
              "AB");
    EXPECT_EQ(TextResult(Get(Enc(), u"BinToStr", {ByteArray("\xc3\xa9"), I4(0)})), "\xc3\xa9");
    // Unknown code pages are refused with the platform's parameter error.
    for (const char16_t* member : {u"StrToBin", u"BinToStr"}) {
        Variant arg = std::u16string_view(member) == u"StrToBin" ? Str(u"x") : ByteArray("x");
        EXPECT_EQ(CallName(Enc(), member, kMethod, {arg, I4(12345)}),
                  HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    }
}

TEST(EncodingObject, SqlEncode) {
    DATE timeOnly = 0.75;     // 18:00:00
    DATE dateOnly = 45000.0;  // 2023-03-15
    DATE both = 45000.0 + 0.5 + 1 / 86400.0;
    const std::pair<Variant, std::string> cases[] = {
        {Str(u"O'Brien"), "O''Brien"},
        {Variant(VariantNull()), "NULL"},
        {Variant(VariantFromDate(timeOnly)), "18:00:00"},
        {Variant(VariantFromDate(dateOnly)), "2023-03-15"},
        {Variant(VariantFromDate(both)), "2023-03-15 12:00:01"},
        {Variant(VariantFromDate(0)), ""},
        {I4(42), "42"},
        {R8(1.5), "1.5"},
        {Bool(true), "-1"},
        {Variant(), ""},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(TextResult(Get(Enc(), u"SQLEncode", {value})), expected) << Show(value);
    }
    ComPtr<ValueHolder> text = Holding(Str(u"it's"));
    EXPECT_EQ(TextResult(Get(Enc(), u"SQLEncode", {Obj(text->dispatch())})), "it''s");
    ComPtr<ValueHolder> nested = Holding(Obj(text->dispatch()));
    EXPECT_EQ(CallName(Enc(), u"SQLEncode", kMethod, {Obj(nested->dispatch())}), DISP_E_BADVARTYPE);
}

TEST(EncodingObject, CsvEncodeAndDecode) {
    Variant values;
    const Variant items[] = {Str(u"a"), Str(u"b,c"), I4(1), Str(u"x\"y"), Bool(false), Variant()};
    ASSERT_EQ(VariantArrayResult(items, std::size(items), &values), S_OK);
    const std::string line = TextResult(Get(Enc(), u"CsvEncode", {values}));
    EXPECT_EQ(line, "a,\"b,c\",1,\"x\"\"y\",False,");
    EXPECT_EQ(
        ShowArray(Get(Enc(), u"CsvDecode", {Str(Utf8ToUtf16(line))})),
        (std::vector<std::string>{"\"a\"", "\"b,c\"", "\"1\"", "\"x\"y\"", "\"False\"", "\"\""}));
    // A string held by reference is still a string (quoted for its comma).
    Bstr held(u"p,q");
    BSTR heldText = held.get();
    Variant byRef;
    byRef.vt = VT_BYREF | VT_BSTR;
    byRef.pbstrVal = &heldText;
    const Variant refItems[] = {I4(1), byRef};
    Variant refValues;
    ASSERT_EQ(VariantArrayResult(refItems, std::size(refItems), &refValues), S_OK);
    EXPECT_EQ(TextResult(Get(Enc(), u"CsvEncode", {refValues})), "1,\"p,q\"");
    // Only one-dimensional VARIANT arrays from 0 are records.
    EXPECT_EQ(CallName(Enc(), u"CsvEncode", kMethod, {Str(u"a,b")}), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(CallName(Enc(), u"CsvEncode", kMethod, {ByteArray("ab")}), TYPE_E_TYPEMISMATCH);
    ExcepRecord excep;
    EXPECT_EQ(CallName(Enc(), u"CsvDecode", kMethod, {Str(u"a,\"open")}, nullptr, &excep),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(Utf16ToUtf8(excep.description()), "No more data is available.");
}

TEST(EncodingObject, TextMembers) {
    struct Case {
        const char16_t* member;
        std::vector<Variant> args;
        std::string expected;
    };
    const Case cases[] = {
        {u"HtmlEncode", {Str(u"<\"&'>")}, "&lt;&quot;&amp;'&gt;"},
        {u"xmlEncode", {Str(u"<\"&'>")}, "&lt;&quot;&amp;&apos;&gt;"},
        {u"JSEncode", {Str(u"</script>\n")}, "<\\/script>\\n"},
        {u"UrlEncode", {Str(u"a b&c")}, "a%20b%26c"},
        {u"UrlDecode", {Str(u"a+b%26c%u4E2D")}, "a b&c\xe4\xb8\xad"},
        {u"FormatMessage", {Str(u"%1-%2-%%"), Str(u"x"), Str(u"y")}, "x-y-%"},
        {u"FormatMessage", {Str(u"[%8]")}, "[]"},
        {u"HtmlFormat", {Str(u"<b onclick=x>hi</b>")}, "<b>hi</b>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextResult(Get(Enc(), c.member, c.args)), c.expected) << Utf16ToUtf8(c.member);
    }
}

TEST(EncodingObject, DeflateInflateAndTheirErrors) {
    std::string input;
    for (int i = 0; i < 5000; ++i) input += "line " + std::to_string(i) + "\n";
    Variant packed = Get(Enc(), u"Deflate", {ByteArray(input)});
    EXPECT_LT(BytesOf(packed).size(), input.size() / 4);
    EXPECT_EQ(BytesOf(Get(Enc(), u"Inflate", {packed})), input);
    // A string is deflated as its UTF-16LE bytes.
    EXPECT_EQ(BytesOf(Get(Enc(), u"Inflate", {Get(Enc(), u"Deflate", {Str(u"ab")})})),
              std::string("a\0b\0", 4));

    ExcepRecord corrupt;
    EXPECT_EQ(CallName(Enc(), u"Inflate", kMethod, {ByteArray("\xff\xff\xff")}, nullptr, &corrupt),
              DISP_E_EXCEPTION);
    EXPECT_EQ(corrupt.scode, E_INVALIDARG);
    EXPECT_EQ(CallName(Enc(), u"Deflate", kMethod, {Variant(VariantNull())}), TYPE_E_TYPEMISMATCH);
}

// A small input that would inflate beyond the limit is refused with a
// message, not expanded.
TEST(EncodingObject, InflateBombIsRefused) {
    if (std::getenv("TARNIX_INFLATE_LIMIT")) GTEST_SKIP() << "a limit is set in the environment";
    const std::string bomb = deflate_test::DeflatedZeroMebibytes(257);
    ASSERT_LT(bomb.size(), 1u << 20);
    ExcepRecord excep;
    EXPECT_EQ(CallName(Enc(), u"Inflate", kMethod, {ByteArray(bomb)}, nullptr, &excep),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.wCode, 0x4005);
    EXPECT_EQ(Utf16ToUtf8(excep.description()),
              "Inflated data exceeds the size limit of 268435456 bytes.");
}

}  // namespace
}  // namespace tarnix
