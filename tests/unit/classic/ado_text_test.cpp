// The texts the classic data objects read: character set names of
// ADODB.Stream and the Filter/Find criteria of a Recordset.

#include <gtest/gtest.h>

#include "automation/object_base.h"
#include "classic/ado_stream.h"
#include "classic/adodb_criteria.h"
#include "library/database.h"
#include "library/recordset.h"
#include "platform/codepage.h"

namespace tarnix {
namespace {

TEST(AdoCharsetTest, NamesToCodePages) {
    struct Case {
        const char16_t* name;
        bool known;
        uint32_t codePage;
    };
    const Case cases[] = {
        {u"Unicode", true, CP_UTF16LE},
        {u"UNICODE", true, CP_UTF16LE},
        {u"utf-16", true, CP_UTF16LE},
        {u"UnicodeFFFE", true, CP_UTF16BE},
        {u"utf-8", true, CP_UTF8},
        {u"UTF-8", true, CP_UTF8},
        {u"windows-1252", true, 1252},
        {u"iso-8859-1", true, CP_LATIN1},
        {u"us-ascii", true, CP_US_ASCII},
        {u"shift_jis", true, 932},
        {u"big5", true, 950},
        {u"x-ansi", true, CP_ACP},
        {u"utf-9", false, 0},
        {u"", false, 0},
        {u"windows-1252 ", false, 0},
        {u"klingon", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        uint32_t cp = 12345;
        EXPECT_EQ(CharsetCodePage(c.name, &cp), c.known);
        if (c.known) {
            EXPECT_EQ(cp, c.codePage);
        }
    }
}

// Rows: (name, qty, price) with a Null name in the third row.
ComPtr<RecordsetObject> Rows() {
    ComPtr<RecordsetObject> rows = NewObject<RecordsetObject>();
    rows->AddColumn(u"name");
    rows->AddColumn(u"qty");
    rows->AddColumn(u"unit price");
    const struct {
        const char16_t* name;
        LONG qty;
        double price;
    } data[] = {{u"apple", 5, 1.5}, {u"Banana", 0, 0.25}, {nullptr, 7, 3}, {u"O'Brien", 2, 10}};
    for (const auto& d : data) {
        rows->AppendValue(d.name ? VariantFromString(d.name) : VariantNull());
        rows->AppendValue(VariantFromI4(d.qty));
        rows->AppendValue(VariantFromR8(d.price));
    }
    rows->SetCounts(4, 0, 0);
    return rows;
}

std::string Matching(const RecordsetObject& rows, std::u16string_view text) {
    Criteria criteria;
    std::u16string error;
    if (!ParseCriteria(text, rows, &criteria, &error)) return "error: " + Utf16ToUtf8(error);
    std::string out;
    for (size_t r = 0; r < rows.StoredRows(); ++r)
        if (RowMatches(criteria, rows, r)) out += char('0' + r);
    return out;
}

TEST(AdoCriteriaTest, TableOfCriteria) {
    ComPtr<RecordsetObject> rows = Rows();
    struct Case {
        const char16_t* text;
        const char* rows;  // matching row numbers, or the start of an error
    };
    const Case cases[] = {
        {u"qty > 1", "023"},
        {u"qty>=5", "02"},
        {u"qty <> 0", "023"},
        {u"name = 'APPLE'", "0"},
        {u"name = 'o''brien'", "3"},
        {u"name LIKE 'b*'", "1"},
        {u"name like '%an%'", "1"},
        {u"name = Null", "2"},
        {u"name <> Null", "013"},
        {u"[unit price] < 2", "01"},
        {u"[unit price] = '10'", "3"},
        {u"qty > 1 AND [unit price] < 5", "02"},
        {u"qty = 0 OR name = 'apple' AND qty = 5", "01"},
        {u"name > 'b'", "13"},
        {u"qty = True", ""},
        {u"nosuch = 1", "error: no field"},
        {u"qty", "error: an operator"},
        {u"qty >", "error: a value"},
        {u"name < Null", "error: Null"},
        {u"qty = 1 XOR qty = 2", "error: AND or OR"},
        {u"(qty = 1)", "error: a field name"},
        {u"name = 'unclosed", "error: a value"},
        {u"[unit price = 1", "error: unclosed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        const std::string got = Matching(*rows, c.text);
        if (std::string(c.rows).rfind("error", 0) == 0) {
            EXPECT_EQ(got.rfind(c.rows, 0), 0u) << got;
        } else {
            EXPECT_EQ(got, c.rows);
        }
    }
}

TEST(AdoCriteriaTest, CompareOrdersNullFirstAndTextsWithoutCase) {
    Variant null(VariantNull()), a(VariantFromString(u"a")), bigB(VariantFromString(u"B")),
        two(VariantFromI4(2)), ten(VariantFromString(u"10"));
    EXPECT_LT(CompareValues(&null, &a), 0);
    EXPECT_EQ(CompareValues(&null, &null), 0);
    EXPECT_LT(CompareValues(&a, &bigB), 0);
    EXPECT_GT(CompareValues(&bigB, &a), 0);
    // A number against a text that holds one compares as numbers (2 < 10).
    EXPECT_LT(CompareValues(&two, &ten), 0);
    EXPECT_GT(CompareValues(&ten, &two), 0);
}

}  // namespace
}  // namespace tarnix
