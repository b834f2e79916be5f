#pragma once
// The component XML reader: a small reader of the program's own for script
// component files. It is not a conforming XML parser. It builds a tree of
// elements and processing instructions with their attributes, keeps for each
// node only the last run of character data and the last CDATA section found
// directly inside it, and counts lines for error reports. Entity and
// character references stay as written ("&amp;" is five characters) and
// document type declarations are refused.
//
//     ComPtr<XmlNode> doc = NewXmlDocument();
//     if (ParseXml(doc.get(), bytes.data(), bytes.size(), true) != 0)
//         Report(doc->message(), doc->line());
//     const XmlNode* component = doc->FindElement("component");
//
// Input encoding: a UTF-16 little-endian byte-order mark (FF FE) selects
// UTF-16; otherwise, with the UTF-8 default flag, the text is read as UTF-8
// unless an XML declaration names another encoding, in which case the bytes
// are taken as they are (the system code page). All texts of the tree are in
// the system code page (the calling thread's current one).
//
// Elements may nest at most kMaxXmlDepth deep; deeper input fails with a
// message instead of growing the tree without bound.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/unknown.h"

namespace tarnix {

constexpr int kMaxXmlDepth = 256;

class XmlNode {
public:
    XmlNode() = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    ULONG AddRef() { return ++refs_; }
    ULONG Release();

    bool isProcessingInstruction() const { return instruction_; }
    XmlNode* parent() const { return parent_; }
    const std::string& name() const { return name_; }
    const std::string& text() const { return text_; }
    uint32_t textLine() const { return textLine_; }
    const std::string& cdata() const { return cdata_; }
    uint32_t cdataLine() const { return cdataLine_; }
    const std::vector<std::pair<std::string, std::string>>& attributes() const {
        return attributes_;
    }
    const std::vector<XmlNode*>& instructions() const { return instructions_; }
    const std::vector<XmlNode*>& elements() const { return elements_; }
    // On the document: the line reached (from 1), and after a failed parse
    // the message (empty after a success).
    uint32_t line() const { return line_; }
    const std::string& message() const { return message_; }

    // The first child element / processing instruction named `name` (with
    // regard to case), or null.
    const XmlNode* FindElement(std::string_view name) const;
    const XmlNode* FindInstruction(std::string_view name) const;
    // The attribute's value, or null when the node has none of that name.
    const std::string* Attribute(std::string_view name) const;

private:
    friend class XmlParser;
    ~XmlNode();

    std::atomic<ULONG> refs_{1};
    bool instruction_ = false;
    XmlNode* parent_ = nullptr;  // not a reference
    std::string name_;
    std::string text_;
    uint32_t textLine_ = 0;
    std::string cdata_;
    uint32_t cdataLine_ = 0;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::vector<XmlNode*> instructions_;  // each holds a reference
    std::vector<XmlNode*> elements_;      // each holds a reference
    uint32_t line_ = 1;
    std::string message_;
};

ComPtr<XmlNode> NewXmlDocument();

// Parses `length` bytes into `document` (a fresh one): 0 on success, -1 on
// failure with the document's message and line describing it. Nodes built
// before a failure stay in the tree.
int ParseXml(XmlNode* document, const char* input, size_t length, bool utf8Default);

}  // namespace tarnix
