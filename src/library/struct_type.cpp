#include "library/struct_type.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "automation/class_registry.h"
#include "automation/com_object.h"
#include "library/crypto_library.h"
#include "library/value_compare.h"
#include "library/value_format.h"
#include "library/variant_list.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

// One defined type; lives until the process ends, like every descriptor.
struct StructType {
    std::u16string name;
    CLSID clsid;
    size_t fields;
    InterfaceDescriptor* descriptor;
    ComPtr<IClassFactory> factory;
};

// A struct answering its type's interface.
class TypedStructObject final : public StructObject {
public:
    explicit TypedStructObject(const StructType& type) : StructObject(type.fields, type.clsid) {
        UseDescriptor(type.descriptor);
    }

private:
    ~TypedStructObject() override = default;
};

class StructTypeFactory final : public ComObject<IClassFactory> {
public:
    explicit StructTypeFactory(const StructType* type) : type_(type) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        TypedStructObject* object = nullptr;
        try {
            object = new TypedStructObject(*type_);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    const StructType* type_;
};

// --- field members --------------------------------------------------------------

StructObject* AsStruct(IDispatch* self) {
    return static_cast<StructObject*>(self);
}

HRESULT GetField(IDispatch* self, const MemberBinding& member, const CallFrame&, VARIANT* result) {
    return AsStruct(self)->GetSlot(member.Target<size_t>(), result);
}

// Put (let semantics, applied by the binder) and put-by-reference alike.
HRESULT PutField(IDispatch* self, const MemberBinding& member, const CallFrame& frame, VARIANT*) {
    ArgumentScratch scratch;
    const VARIANT* value = nullptr;
    HRESULT hr = BindArgument(member, frame, 0, scratch, &value);
    if (FAILED(hr)) return hr;
    return AsStruct(self)->SetSlot(member.Target<size_t>(), *value);
}

MemberDecl FieldMember(const std::u16string& name, size_t field, INVOKEKIND kind) {
    MemberDecl decl;
    decl.name = name.c_str();
    decl.id = kStructFieldFirst + DISPID(field);
    decl.kind = kind;
    const bool get = kind == INVOKE_PROPERTYGET;
    decl.binding.thunk = get ? &GetField : &PutField;
    decl.binding.SetTarget(field);
    decl.binding.resultType = get ? VARTYPE(VT_VARIANT) : VARTYPE(VT_EMPTY);
    decl.binding.kind = kind;
    if (!get) decl.inputs = {VT_VARIANT};
    return decl;
}

InterfaceDescriptor* BuildDescriptor(std::u16string_view name, const CLSID& iid,
                                     const std::vector<std::u16string>& fields) {
    const std::u16string interfaceName(name);
    InterfaceTable table{interfaceName.c_str(), iid, {}};
    table.members.reserve(fields.size() * 3);
    for (size_t f = 0; f < fields.size(); ++f) {
        table.members.push_back(FieldMember(fields[f], f, INVOKE_PROPERTYGET));
        table.members.push_back(FieldMember(fields[f], f, INVOKE_PROPERTYPUT));
        table.members.push_back(FieldMember(fields[f], f, INVOKE_PROPERTYPUTREF));
    }
    InterfaceDescriptor& base = StructObject::Descriptor();
    InterfaceDescriptor* descriptor =
        InterfaceDescriptor::Create(std::move(table), uint16_t(7 + base.memberCount()));
    descriptor->SetBaseOnce(&base);
    return descriptor;
}

bool IsDefinitionSpace(char16_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

std::mutex& TypesLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::unique_ptr<StructType>>& Types() {
    static auto* types = new std::vector<std::unique_ptr<StructType>>();  // lives until exit
    return *types;
}

}  // namespace

std::vector<std::u16string> StructFieldNames(std::u16string_view definition) {
    std::vector<std::u16string> names;
    std::u16string current;
    for (char16_t c : definition) {
        if (IsDefinitionSpace(c)) continue;
        if (c == u',') {
            if (!current.empty()) names.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.push_back(FoldToLower(c));
    }
    if (!current.empty()) names.push_back(std::move(current));
    std::sort(names.begin(), names.end());
    return names;
}

bool StructTypeId(const std::vector<std::u16string>& sortedNames, CLSID* id) {
    const CryptoLibrary* crypto = LoadCryptoLibrary();
    if (!crypto) return false;
    std::vector<uint8_t> bytes;
    for (const std::u16string& name : sortedNames) {
        for (char16_t c : name) {
            bytes.push_back(uint8_t(c & 0xFF));
            bytes.push_back(uint8_t(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
    }
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    if (crypto->digest(bytes.data(), bytes.size(), digest, &length, crypto->md5(), nullptr) != 1)
        return false;
    digest[0] = 0x65;
    digest[1] = 0x94;
    digest[2] = 0x65;
    digest[3] = 0x94;
    // The digest bytes are the GUID's memory image (first group little-endian).
    id->Data1 = uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
                uint32_t(digest[3]) << 24;
    id->Data2 = uint16_t(digest[4] | digest[5] << 8);
    id->Data3 = uint16_t(digest[6] | digest[7] << 8);
    std::memcpy(id->Data4, digest + 8, 8);
    return true;
}

HRESULT DefineStructType(std::u16string_view name, std::u16string_view definition,
                         ComPtr<IClassFactory>* factory, CLSID* clsid) {
    if (!factory || !clsid) return E_POINTER;
    const std::vector<std::u16string> fields = StructFieldNames(definition);
    if (fields.empty() || fields.size() > size_t(0xFFFF)) return E_INVALIDARG;
    CLSID id;
    if (!StructTypeId(fields, &id)) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

    std::lock_guard guard(TypesLock());
    const StructType* type = nullptr;
    for (const auto& t : Types())
        if (t->clsid == id && t->name == name) type = t.get();
    if (!type) {
        auto created = std::make_unique<StructType>();
        created->name = name;
        created->clsid = id;
        created->fields = fields.size();
        created->descriptor = BuildDescriptor(name, id, fields);
        created->factory = ComPtr<IClassFactory>::Attach(new StructTypeFactory(created.get()));
        type = created.get();
        Types().push_back(std::move(created));
    }
    HRESULT hr = ClassRegistry::Instance().RegisterClass(id, type->factory.get());
    if (FAILED(hr)) return hr;
    // Structs are the system's own objects: they save under the default flags.
    MarkSystemClass(id);
    *factory = type->factory;
    *clsid = id;
    return S_OK;
}

}  // namespace tarnix
