// The component XML reader: trees, messages and lines, encodings, depth, and
// a bounded run of mutated inputs.

#include "script/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace tarnix {
namespace {

// A node as text: name, attributes, "text"@line, [cdata]@line, then the
// processing instructions (with '?') and elements in braces.
std::string Dump(const XmlNode* node) {
    std::string out = (node->isProcessingInstruction() ? "?" : "") + node->name();
    if (!node->attributes().empty()) {
        out += "(";
        for (const auto& [name, value] : node->attributes()) out += name + "=" + value + ";";
        out += ")";
    }
    if (node->textLine()) out += "'" + node->text() + "'@" + std::to_string(node->textLine());
    if (node->cdataLine()) out += "[" + node->cdata() + "]@" + std::to_string(node->cdataLine());
    if (!node->instructions().empty() || !node->elements().empty()) {
        out += "{";
        for (const XmlNode* child : node->instructions()) out += Dump(child) + ",";
        for (const XmlNode* child : node->elements()) out += Dump(child) + ",";
        out += "}";
    }
    return out;
}

struct Parsed {
    int result;
    std::string tree;
    std::string message;
    uint32_t line;
};

Parsed Parse(const std::string& input, bool utf8 = true) {
    ComPtr<XmlNode> doc = NewXmlDocument();
    int result = ParseXml(doc.get(), input.data(), input.size(), utf8);
    return {result, Dump(doc.get()), doc->message(), doc->line()};
}

struct TreeCase {
    const char* name;
    std::string input;
    std::string tree;
};

class XmlTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(XmlTreeTest, BuildsTheTree) {
    Parsed p = Parse(GetParam().input);
    EXPECT_EQ(p.result, 0) << p.message;
    EXPECT_EQ(p.message, "");
    EXPECT_EQ(p.tree, GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlTreeTest,
    ::testing::Values(
        TreeCase{"Empty", "", ""}, TreeCase{"OnlyBlanks", " \r\n\t", ""},
        TreeCase{"LastTextRunCounts", "<a>x<b/>y</a>", "{a'y'@1{b,},}"},
        TreeCase{"LaterAttributeWins", "<a x='1' y=\"2\" x='3'/>", "{a(x=3;y=2;),}"},
        TreeCase{"AttributesAroundBlanks", "<a\n x = 'v w'\n/>", "{a(x=v w;),}"},
        TreeCase{"AttributeNamesKeepCase", "<a X='1' x='2'/>", "{a(X=1;x=2;),}"},
        TreeCase{"OtherQuoteInsideValue", "<a x=\"it's\"/>", "{a(x=it's;),}"},
        TreeCase{"SecondCdataWins", "<a><![CDATA[one]]>\n<![CDATA[\ntwo]]></a>", "{a[\ntwo]@2,}"},
        TreeCase{"CdataKeepsMarkup", "<a><![CDATA[<b>&amp;</b>]]></a>", "{a[<b>&amp;</b>]@1,}"},
        TreeCase{"ReferencesStayAsWritten", "<a>&amp;&#65;</a>", "{a'&amp;&#65;'@1,}"},
        TreeCase{"TrailingBlanksKept", "<a>  x y  </a>", "{a'x y  '@1,}"},
        TreeCase{"TextLineIsWhereTheRunStarts", "\n\n<a>\n  hi\n</a>", "{a'hi\n'@4,}"},
        TreeCase{"OpenElementsAtTheEnd", "<a><b>", "{a{b,},}"},
        TreeCase{"CommentsSkippedWithTheirLines", "<!-- a\nb -->\n<a/>x", "'x'@3{a,}"},
        TreeCase{"InstructionsApart", "<c><?component debug='true' pool=\"on\"?><d/></c>",
                 "{c{?component(debug=true;pool=on;),d,},}"},
        TreeCase{"DeclarationIsAnInstruction", "<?xml version='1.0'?><a/>",
                 "{?xml(version=1.0;),a,}"},
        TreeCase{"LoneOpenAtTheEndIsText", "<a>text <", "{a'<'@1,}"},
        TreeCase{"LoneOpenAfterBlanksIsText", "  \n<", "'<'@2"},
        TreeCase{"NameStopsAtSlash", "<a/><b/>", "{a,b,}"}),
    [](const ::testing::TestParamInfo<TreeCase>& p) { return p.param.name; });

struct ErrorCase {
    const char* name;
    std::string input;
    std::string message;
    uint32_t line;
};

class XmlErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(XmlErrorTest, FailsWithMessageAndLine) {
    Parsed p = Parse(GetParam().input);
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.message, GetParam().message);
    EXPECT_EQ(p.line, GetParam().line);
}

constexpr char kExpectingName[] = "Expecting a valid name";

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlErrorTest,
    ::testing::Values(ErrorCase{"Doctype", "<!DOCTYPE a>", "Unrecognized markup", 1},
                      ErrorCase{"BangElse", "<a>\n<!-x-></a>", "Unrecognized markup", 2},
                      ErrorCase{"BlankBeforeEndTagClose", "<a>\n</a >",
                                "The end tag does not match the start tag : a", 2},
                      ErrorCase{"WrongEndTag", "<a><b></a></b>",
                                "The end tag does not match the start tag : b", 1},
                      ErrorCase{"EndTagAtTopLevel", "</a>",
                                "The end tag does not match the start tag : ", 1},
                      ErrorCase{"LineBreakInValue", "<a\nv='x\ny'/>", kExpectingName, 2},
                      ErrorCase{"UnclosedValue", "<a v='x", kExpectingName, 1},
                      ErrorCase{"UnterminatedComment", "<a>\n<!-- x\n\n",
                                "Unterminated comment - matching "
                                "'-->' not found",
                                2},
                      ErrorCase{"UnterminatedCdata", "<a>\n\n<![CDATA[x\n",
                                "Unterminated CDATA section - matching ']]>' not found", 3},
                      ErrorCase{"UnterminatedEndTag", "<a></a",
                                "Unterminated end tag - matching '>' not found", 1},
                      ErrorCase{"EmptyEndTag", "<a></>", kExpectingName, 1},
                      ErrorCase{"NothingAfterSlash", "<a></", kExpectingName, 1},
                      ErrorCase{"NameRunsToTheEnd", "<abc", kExpectingName, 1},
                      ErrorCase{"EmptyStartName", "<>", kExpectingName, 1},
                      ErrorCase{"BlankAfterOpen", "< a/>", kExpectingName, 1},
                      ErrorCase{"UnterminatedInstruction", "<?pi x='1'>",
                                "Unterminated processing instruction - matching '?>' not found", 1},
                      ErrorCase{"ValueWithoutQuotes", "<a x=1>",
                                "Expecting an attribute value enclosed in quotes", 1},
                      ErrorCase{"MissingEquals", "<a\n\nx>", kExpectingName, 3},
                      ErrorCase{"EqualsWithoutName", "<a ='1'>", kExpectingName, 1},
                      ErrorCase{"BlankInsideEmptyElementClose", "<a/ >", kExpectingName, 1},
                      ErrorCase{"QuestionMarkInElement", "<a ?>", kExpectingName, 1}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

TEST(XmlReader, NodesBuiltBeforeAFailureStay) {
    ComPtr<XmlNode> doc = NewXmlDocument();
    std::string input = "<a><b x='1'/><c v='\n";
    EXPECT_EQ(ParseXml(doc.get(), input.data(), input.size(), true), -1);
    EXPECT_EQ(Dump(doc.get()), "{a{b(x=1;),c,},}");
    const XmlNode* a = doc->FindElement("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent(), doc.get());
    EXPECT_EQ(*a->FindElement("b")->Attribute("x"), "1");
    EXPECT_EQ(a->FindElement("B"), nullptr);
    EXPECT_EQ(a->FindElement("b")->Attribute("y"), nullptr);
}

TEST(XmlReader, FindGivesTheFirstOfAName) {
    ComPtr<XmlNode> doc = NewXmlDocument();
    std::string input = "<r><?p n='1'?><?p n='2'?><e n='1'/><e n='2'/></r>";
    ASSERT_EQ(ParseXml(doc.get(), input.data(), input.size(), true), 0);
    const XmlNode* r = doc->FindElement("r");
    EXPECT_EQ(*r->FindInstruction("p")->Attribute("n"), "1");
    EXPECT_EQ(*r->FindElement("e")->Attribute("n"), "1");
    EXPECT_EQ(r->FindInstruction("e"), nullptr);
}

TEST(XmlReader, NestingIsBounded) {
    std::string deep;
    for (int i = 0; i < kMaxXmlDepth; ++i) deep += "<a>";
    EXPECT_EQ(Parse(deep).result, 0);
    Parsed p = Parse(deep + "\n<a>");
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.message, "Elements nested too deeply");
    EXPECT_EQ(p.line, 2u);
    // Far deeper input fails the same way, without exhausting the stack.
    std::string huge;
    for (int i = 0; i < 200000; ++i) huge += "<a>";
    EXPECT_EQ(Parse(huge).message, "Elements nested too deeply");
    // Closed elements do not count.
    std::string flat;
    for (int i = 0; i < 1000; ++i) flat += "<a></a>";
    EXPECT_EQ(Parse(flat).result, 0);
}

// --- encodings ----------------------------------------------------------------------

class XmlEncodingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetThreadCodePage(1252)); }
    void TearDown() override { SetThreadCodePage(0); }

    static std::string Utf16(const std::u16string& text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        return bytes;
    }
};

TEST_F(XmlEncodingTest, Utf8WithoutDeclarationIsConverted) {
    EXPECT_EQ(Parse("<a x='\xC3\xA9'>\xC3\xA9</a>").tree, "{a(x=\xE9;)'\xE9'@1,}");
}

TEST_F(XmlEncodingTest, Utf8DeclarationConvertsTheRest) {
    EXPECT_EQ(Parse("<?xml version='1.0' encoding='UTF-8'?><a>\xC3\xA9</a>").tree,
              "{?xml(version=1.0;encoding=UTF-8;),a'\xE9'@1,}");
    EXPECT_EQ(Parse("<?xml version='1.0'?>\n<a>\xC3\xA9</a>").tree,
              "{?xml(version=1.0;),a'\xE9'@2,}");
}

TEST_F(XmlEncodingTest, OtherDeclaredEncodingIsTakenAsItIs) {
    EXPECT_EQ(Parse("<?xml version='1.0' encoding='windows-1252'?><a>\xE9\xC3\xA9</a>").tree,
              "{?xml(version=1.0;encoding=windows-1252;),a'\xE9\xC3\xA9'@1,}");
}

TEST_F(XmlEncodingTest, WithoutTheDefaultFlagBytesStay) {
    EXPECT_EQ(Parse("<a>\xC3\xA9</a>", false).tree, "{a'\xC3\xA9'@1,}");
}

TEST_F(XmlEncodingTest, Utf16IsReadAndNeverTakenForUtf8) {
    // U+00C3 U+00A9 are two characters whose system code page bytes would
    // form one UTF-8 character: they must stay two.
    EXPECT_EQ(Parse(Utf16(u"<a x='\u00e9'>\n\u00c3\u00a9</a>")).tree, "{a(x=\xE9;)'\xC3\xA9'@2,}");
    EXPECT_EQ(Parse(Utf16(u"<?xml version='1.0' encoding='utf-8'?><a>\u00c3\u00a9</a>")).tree,
              "{?xml(version=1.0;encoding=utf-8;),a'\xC3\xA9'@1,}");
    // An odd last byte is no character of the text.
    Parsed odd = Parse(Utf16(u"<a>b</a>") + "x");
    EXPECT_EQ(odd.result, 0);
    EXPECT_EQ(odd.tree, "{a'b'@1,}");
}

TEST(XmlReaderUtf8CodePage, Utf16ToTheUtf8SystemCodePage) {
    ASSERT_TRUE(SetThreadCodePage(CP_UTF8));
    std::string bytes("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18);
    EXPECT_EQ(Parse(bytes).tree, "{a'\xC3\xA9'@1,}");
    SetThreadCodePage(0);
}

// --- mutated inputs -------------------------------------------------------------------

// Every node's children name it as their parent; returns the depth.
int CheckTree(const XmlNode* node) {
    int depth = 0;
    for (const auto* list : {&node->instructions(), &node->elements()}) {
        for (const XmlNode* child : *list) {
            EXPECT_EQ(child->parent(), node);
            depth = std::max(depth, 1 + CheckTree(child));
        }
    }
    return depth;
}

TEST(XmlReaderFuzz, MutatedInputsEndWithAResultOrAMessage) {
    const std::vector<std::string> seeds = {
        "<?xml version='1.0' encoding='utf-8'?>\n<component>\n<?component debug='true'?>\n"
        "<registration progid='A.B' classid='{00000000-0000-0000-0000-000000000001}'/>\n"
        "<public><property name='P' get='g'><get internalName='x'/></property>\n"
        "<method name='M'><parameter name='a'/></method></public>\n"
        "<script language='VBScript'><![CDATA[\nFunction M(a) : M = a : End Function\n]]>"
        "</script>\n<!-- end -->\n</component>\n",
        "<a>x<b/>y</a>", "<a x='1' y=\"2\"/>", std::string("\xFF\xFE<\0a\0/\0>\0", 10),
        "<a><![CDATA[]]></a>"};
    const std::string pieces[] = {"<", ">",  "/", "?",  "!", "-->",  "<!--",     "<![CDATA[", "]]>",
                                  "'", "\"", "=", "\n", " ", "\xC3", "\xFF\xFE", "<?xml ",    "\0"};
    std::mt19937 random(9465);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        std::string input = seeds[random() % seeds.size()];
        int edits = 1 + int(random() % 6);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            size_t at = random() % (input.size() + 1);
            switch (random() % 5) {
                case 0:
                    input.insert(at, pieces[random() % std::size(pieces)]);
                    break;
                case 1:
                    if (at < input.size()) input[at] = char(random());
                    break;
                case 2:
                    input.erase(at, random() % 8);
                    break;
                case 3:
                    input.resize(at);
                    break;
                default:
                    input.insert(at, input.substr(random() % input.size(), random() % 16));
                    break;
            }
        }
        ComPtr<XmlNode> doc = NewXmlDocument();
        int result = ParseXml(doc.get(), input.data(), input.size(), (iteration & 1) != 0);
        ASSERT_TRUE(result == 0 || result == -1);
        EXPECT_EQ(result == -1, !doc->message().empty()) << input;
        EXPECT_GE(doc->line(), 1u);
        if (input.rfind("\xFF\xFE", 0) != 0) {
            EXPECT_LE(doc->line(), 1 + std::count(input.begin(), input.end(), '\n')) << input;
        }
        EXPECT_LE(CheckTree(doc.get()), kMaxXmlDepth);
    }
}

}  // namespace
}  // namespace tarnix
