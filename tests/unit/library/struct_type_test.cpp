// Struct types made from definition texts.

#include "library/struct_type.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "automation/class_registry.h"
#include "collection_test_util.h"
#include "library/variant_list.h"

namespace tarnix {
namespace {

using namespace collection_test;

TEST(StructTypeTest, FieldNamesAreLowerCaseSortedAndWithoutSpaces) {
    struct Case {
        std::u16string definition;
        std::vector<std::u16string> names;
    } cases[] = {
        {u"Name, Age, City", {u"age", u"city", u"name"}},
        {u" ,,First Name ,b,", {u"b", u"firstname"}},
        {u"Zeta,alpha,Beta", {u"alpha", u"beta", u"zeta"}},
        {u" , ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StructFieldNames(c.definition), c.names) << Utf16ToUtf8(c.definition);
}

CLSID TypeId(const std::vector<std::u16string>& names) {
    CLSID id{};
    EXPECT_TRUE(StructTypeId(names, &id));
    return id;
}

TEST(StructTypeTest, IdentifierIsTheMarkedDigestOfTheNames) {
    // The digest input written out by hand: "a" then "bc", each with a
    // 2-byte zero, as UTF-16LE code units.
    const unsigned char input[] = {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(input, sizeof input, digest, &length, EVP_md5(), nullptr), 1);
    const CLSID id = TypeId({u"a", u"bc"});
    const auto* bytes = reinterpret_cast<const unsigned char*>(&id);
    EXPECT_EQ(bytes[0], 0x65);
    EXPECT_EQ(bytes[1], 0x94);
    EXPECT_EQ(bytes[2], 0x65);
    EXPECT_EQ(bytes[3], 0x94);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(bytes[i], digest[i]) << i;
    EXPECT_EQ(id.Data1, 0x94659465u);
    EXPECT_NE(TypeId({u"a", u"bd"}), id);
}

TEST(StructTypeTest, FieldsAreSlotsReachableByNameInAnyCase) {
    ComPtr<IClassFactory> factory;
    CLSID clsid;
    ASSERT_EQ(DefineStructType(u"Person", u"Name, Age, City", &factory, &clsid), S_OK);
    EXPECT_EQ(clsid, TypeId({u"age", u"city", u"name"}));
    EXPECT_TRUE(ClassRegistry::Instance().IsRegistered(clsid));

    ComPtr<IDispatch> p;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, p.out_void()), S_OK);
    IDispatch* s = p.get();
    HRESULT hr;
    EXPECT_EQ(IdOf(s, u"age", &hr), kStructFieldFirst + 0);
    EXPECT_EQ(IdOf(s, u"CITY", &hr), kStructFieldFirst + 1);
    EXPECT_EQ(IdOf(s, u"Name", &hr), kStructFieldFirst + 2);
    EXPECT_EQ(IdOf(s, u"name", &hr), kStructFieldFirst + 2);
    EXPECT_EQ(IdOf(s, u"NAME", &hr), kStructFieldFirst + 2);

    ASSERT_EQ(PutName(s, u"Name", kPut, {}, Str(u"Ann")), S_OK);
    ASSERT_EQ(PutName(s, u"age", kPut, {}, I4(30)), S_OK);
    EXPECT_EQ(Show(Get(s, u"NAME")), "\"Ann\"");
    // Item addresses the same slots; age sorts first.
    EXPECT_EQ(Show(Get(s, u"Item", {I4(0)})), "3:30");
    EXPECT_EQ(Show(Get(s, u"Item", {I4(2)})), "\"Ann\"");
    Variant r;
    EXPECT_EQ(CallName(s, u"Item", kGet, {I4(3)}, &r), DISP_E_BADINDEX);
    // A call with argument 0 on the struct reaches the default member: Item(0).
    r.Clear();
    ASSERT_EQ(Call(s, DISPID_VALUE, kMethodOrGet, {I4(0)}, &r), S_OK);
    EXPECT_EQ(Show(r), "3:30");

    // The type's interface, the struct interface and the type name.
    ComPtr<IDispatch> asType, asStruct;
    EXPECT_EQ(s->QueryInterface(clsid, asType.out_void()), S_OK);
    EXPECT_EQ(s->QueryInterface(iid::IVariantStruct, asStruct.out_void()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(s->GetTypeInfo(0, 0, info.out()), S_OK);
    Bstr name;
    ASSERT_EQ(info->GetDocumentation(-1, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.view(), u"Person");
}

TEST(StructTypeTest, FieldPutUsesLetAndPutRefKeepsTheObjectAndGetForwards) {
    ComPtr<IClassFactory> factory;
    CLSID clsid;
    ASSERT_EQ(DefineStructType(u"Holder", u"value", &factory, &clsid), S_OK);
    ComPtr<IDispatch> s;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, s.out_void()), S_OK);

    ComPtr<ListObject> list = NewObject<ListObject>();
    Variant item = Str(u"inner");
    ASSERT_EQ(list->Add(item), S_OK);
    ASSERT_EQ(PutName(s.get(), u"value", kPutRef, {}, Obj(list->dispatch())), S_OK);
    EXPECT_EQ(Show(Get(s.get(), u"value")), "Object");
    // Arguments of a field get go to the value's default member (List.Item).
    EXPECT_EQ(Show(Get(s.get(), u"value", {I4(0)})), "\"inner\"");

    ComPtr<IClassFactory> again;
    CLSID same;
    ASSERT_EQ(DefineStructType(u"Holder", u"VALUE", &again, &same), S_OK);
    EXPECT_EQ(same, clsid);
    EXPECT_EQ(again.get(), factory.get());
    EXPECT_EQ(DefineStructType(u"Nothing", u" , ", &again, &same), E_INVALIDARG);
    EXPECT_EQ(factory->CreateInstance(list->dispatch(), IDispatch::iid, s.out_void()),
              CLASS_E_NOAGGREGATION);
}

}  // namespace
}  // namespace tarnix
