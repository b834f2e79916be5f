// WScript.Shell's registry over an INI file (see registry_store.h).
#include "classic/registry_store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "automation/name_hash.h"
#include "automation/object_base.h"
#include "automation/safearray.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"

namespace tarnix {

namespace {

constexpr std::string_view kDefaultValueName = "@";

struct Root {
    std::u16string_view shortName;
    std::u16string_view fullName;
};
constexpr Root kRoots[] = {
    {u"HKCU", u"HKEY_CURRENT_USER"},   {u"HKLM", u"HKEY_LOCAL_MACHINE"},
    {u"HKCR", u"HKEY_CLASSES_ROOT"},   {u"HKU", u"HKEY_USERS"},
    {u"HKCC", u"HKEY_CURRENT_CONFIG"},
};

// One lock for every load-change-save of the store in this process.
std::mutex& StoreLock() {
    static std::mutex lock;
    return lock;
}

bool SectionIsBelow(std::string_view section, std::string_view key) {
    if (section.size() <= key.size() || section[key.size()] != '\\') return false;
    return NamesEqual(Utf8ToUtf16(section.substr(0, key.size())), Utf8ToUtf16(key));
}

void MakeFolders(const std::string& file) {
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1))
        mkdir(file.substr(0, at).c_str(), 0700);  // an existing folder is no error
}

HRESULT BinaryText(const VARIANT& value, std::string* text) {
    std::vector<uint8_t> bytes;
    if (value.vt == (VT_ARRAY | VT_UI1) || value.vt == (VT_ARRAY | VT_VARIANT)) {
        const size_t n = SafeArrayElementCount(value.parray);
        for (size_t i = 0; i < n; ++i) {
            LONG index = LONG(i);
            Variant element, number;
            if (value.vt == (VT_ARRAY | VT_UI1)) {
                uint8_t b = 0;
                if (FAILED(SafeArrayGetElement(value.parray, &index, &b))) return E_INVALIDARG;
                bytes.push_back(b);
                continue;
            }
            if (FAILED(SafeArrayGetElement(value.parray, &index, &element)) ||
                FAILED(VariantChangeType(&number, &element, 0, VT_UI1)))
                return DISP_E_TYPEMISMATCH;
            bytes.push_back(number.bVal);
        }
    } else {
        // A number is stored as its four bytes, low first.
        Variant number;
        if (FAILED(VariantChangeType(&number, &value, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(number.lVal) >> (8 * i)));
    }
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) text->push_back(' ');
        text->push_back(kHex[bytes[i] >> 4]);
        text->push_back(kHex[bytes[i] & 15]);
    }
    return S_OK;
}

HRESULT BinaryValue(std::string_view text, VARIANT* value) {
    std::vector<Variant> items;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at >= text.size()) break;
        const std::string piece(text.substr(at, 2));
        items.emplace_back(VariantFromI4(LONG(std::strtol(piece.c_str(), nullptr, 16))));
        at += 2;
    }
    std::vector<VARIANT> plain(items.begin(), items.end());
    return VariantArrayResult(plain.data(), plain.size(), value);
}

}  // namespace

std::string RegistryStorePath() {
    if (const char* setting = std::getenv("TARNIX_REGISTRY"); setting && *setting) return setting;
    std::string folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return folder + "/tarnix/registry.ini";
}

bool ParseRegistryPath(std::u16string_view path, RegistryPath* parsed) {
    const size_t slash = path.find(u'\\');
    const std::u16string_view rootName = path.substr(0, slash);
    const Root* root = nullptr;
    for (const Root& r : kRoots)
        if (NamesEqual(rootName, r.shortName) || NamesEqual(rootName, r.fullName)) root = &r;
    if (!root) return false;
    std::u16string rest =
        slash == std::u16string_view::npos ? u"" : std::u16string(path.substr(slash));
    parsed->isKey = rest.empty() || rest.back() == u'\\';
    std::u16string key(root->fullName);
    std::u16string name;
    if (parsed->isKey) {
        while (!rest.empty() && rest.back() == u'\\') rest.pop_back();
        key += rest;
    } else {
        const size_t last = rest.find_last_of(u'\\');
        key += rest.substr(0, last);
        name = rest.substr(last + 1);
    }
    parsed->section = Utf16ToUtf8(key);
    parsed->name = parsed->isKey ? std::string(kDefaultValueName) : Utf16ToUtf8(name);
    return true;
}

HRESULT RegistryRead(const RegistryPath& path, VARIANT* value) {
    VariantInit(value);
    std::string stored;
    {
        std::lock_guard guard(StoreLock());
        IniFile file(RegistryStorePath());
        if (!file.Read(path.section, path.name, &stored)) return S_FALSE;
    }
    const size_t colon = stored.find(':');
    const std::string_view type = std::string_view(stored).substr(0, colon);
    const std::string_view text = colon == std::string::npos
                                      ? std::string_view()
                                      : std::string_view(stored).substr(colon + 1);
    if (type == "REG_DWORD") {
        *value = VariantFromI4(LONG(std::strtoll(std::string(text).c_str(), nullptr, 10)));
        return S_OK;
    }
    if (type == "REG_BINARY") return BinaryValue(text, value);
    *value = VariantFromUtf8(text);
    return S_OK;
}

HRESULT RegistryWrite(const RegistryPath& path, const VARIANT& given,
                      std::u16string_view typeName) {
    const VARIANT& value = *VariantDeref(&given);
    const std::string type = Utf16ToUtf8(typeName.empty() ? u"REG_SZ" : typeName);
    std::string text;
    if (NamesEqual(typeName, u"REG_SZ") || NamesEqual(typeName, u"REG_EXPAND_SZ") ||
        typeName.empty()) {
        Variant converted;
        if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
        text = Utf16ToUtf8(BstrView(converted.bstrVal));
    } else if (NamesEqual(typeName, u"REG_DWORD")) {
        Variant converted;
        if (FAILED(VariantChangeType(&converted, &value, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        text = std::to_string(converted.lVal);
    } else if (NamesEqual(typeName, u"REG_BINARY")) {
        HRESULT hr = BinaryText(value, &text);
        if (FAILED(hr)) return hr;
    } else {
        return E_INVALIDARG;
    }
    std::string upper = type;
    for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::lock_guard guard(StoreLock());
    IniFile file(RegistryStorePath());
    if (!file.Write(path.section, path.name, upper + ":" + text)) return E_INVALIDARG;
    MakeFolders(file.path());
    return file.Save() ? S_OK : HRESULT(0x80070005);  // E_ACCESSDENIED
}

HRESULT RegistryDelete(const RegistryPath& path) {
    std::lock_guard guard(StoreLock());
    IniFile file(RegistryStorePath());
    bool deleted = false;
    if (path.isKey) {
        for (const std::string& section : file.SectionNames()) {
            if (NamesEqual(Utf8ToUtf16(section), Utf8ToUtf16(path.section)) ||
                SectionIsBelow(section, path.section))
                deleted = file.DeleteSection(section) || deleted;
        }
    } else {
        deleted = file.DeleteKey(path.section, path.name);
    }
    if (!deleted) return S_FALSE;
    return file.Save() ? S_OK : HRESULT(0x80070005);
}

}  // namespace tarnix
