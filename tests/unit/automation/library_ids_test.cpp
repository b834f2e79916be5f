// The registered interface and class identifiers.

#include <gtest/gtest.h>

#include <set>

#include "automation/library_ids.h"
#include "platform/codepage.h"

namespace tarnix {
namespace {

TEST(LibraryIds, SpelledIdentifiersHaveTheirTextForms) {
    struct Case {
        GUID id;
        const char* text;
    } cases[] = {
        {iid::IFileStream, "{94659465-0049-4669-6C65-53747265616D}"},
        {iid::IObjectStub, "{94659465-0049-4F62-6A65-637453747562}"},
        {iid::IDispStub, "{94659465-0000-0049-4469-737053747562}"},
        {iid::IStringList, "{D97A6DA0-A85D-11CF-83AE-00A0C90C2BD8}"},
        {iid::IVariantDictionary, "{4A7DEB90-B069-11D0-B373-00A0C90C2BD8}"},
        {iid::IRequestDictionary, "{D97A6DA0-A85F-11DF-83AE-00A0C90C2BD8}"},
        {iid::IReadCookie, "{71EAF260-0CE0-11D0-A53E-00A0C90C2091}"},
        {iid::IWriteCookie, "{D97A6DA0-A862-11CF-84AE-00A0C90C2BD8}"},
        {clsid::Dictionary, "{94650000-0000-4469-6374-696F6E617279}"},
        {clsid::Queue, "{94650000-0000-0000-0000-005175657565}"},
        {clsid::Arguments, "{94650000-0000-0041-7267-756D656E7473}"},
        {clsid::PipeLine, "{94650000-0000-0042-5069-70654C696E65}"},
        {clsid::MessageManager, "{94650000-0000-4D73-674D-616E61676572}"},
        {clsid::RSA, "{94650000-0000-0000-0000-000000525341}"},
        {clsid::HtmlWindow, "{94650000-0000-0000-4874-6D6C466F726D}"},
        {clsid::UDPSocket, "{94650000-0043-4255-4450-536F636B6574}"},
        {clsid::Recordset, "{94659465-0000-0052-6563-6F7264736574}"},
        {clsid::SysInfo, "{94650000-7374-4469-6374-696F6E617279}"},
    };
    for (const Case& c : cases) EXPECT_EQ(GuidToString(c.id), c.text);
}

TEST(LibraryIds, RegisteredInterfacesAreDistinctAndTheirBasesAreListed) {
    std::set<std::string> seen;
    std::set<std::u16string_view> names;
    for (const RegisteredInterface& r : kRegisteredInterfaces) {
        EXPECT_TRUE(seen.insert(GuidToString(r.iid)).second) << Utf16ToUtf8(r.name);
        names.insert(r.name);
    }
    for (const RegisteredInterface& r : kRegisteredInterfaces) {
        if (!r.base.empty()) {
            EXPECT_TRUE(names.count(r.base)) << Utf16ToUtf8(r.name);
        }
    }
    EXPECT_EQ(std::size(kRegisteredInterfaces), 41u);
}

}  // namespace
}  // namespace tarnix
