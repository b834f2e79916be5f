#include "library/queue.h"

#include <mutex>

#include "automation/library_ids.h"
#include "library/collection_text.h"
#include "library/value_format.h"

namespace tarnix {

InterfaceTable QueueObject::Table() {
    using Q = QueueObject;
    return {u"IQueue",
            iid::IQueue,
            {
                PropGet(u"Item", 0, &Q::GetItem),
                PropGet(u"Count", 1, &Q::GetCount),
                PropGet(u"Items", 2, &Q::GetItems),
                Method(u"AddHead", 3, &Q::AddHead),
                Method(u"AddTail", 4, &Q::AddTail),
                Method(u"GetHead", 5, &Q::GetHead),
                Method(u"GetTail", 6, &Q::GetTail),
                Method(u"RemoveHead", 7, &Q::RemoveHead),
                Method(u"RemoveTail", 8, &Q::RemoveTail),
                Method(u"RemoveAll", 9, &Q::RemoveAll),
                Method(u"Load", 10, &Q::LoadFrom, Default(7)),
                Method(u"Save", 11, &Q::SaveTo, Default(7)),
                Method(u"Join", 12, &Q::Join, Default(u",")),
                Method(u"Split", 13, &Q::Split, Default(u",")),
            }};
}

// The blocks own every node; destroying them clears the stored values.
QueueObject::~QueueObject() = default;

void* QueueObject::FindInterface(REFIID riid) {
    if (riid == IPersistStream::iid || riid == IPersist::iid)
        return static_cast<IPersistStream*>(this);
    return nullptr;
}

// --- nodes (lock held) ----------------------------------------------------------

QueueObject::Node* QueueObject::NewNode() {
    if (!free_) {
        blocks_.push_back(std::make_unique<Node[]>(kBlockSize));
        Node* block = blocks_.back().get();
        for (size_t i = 0; i < kBlockSize; ++i) FreeNode(&block[i]);
    }
    Node* node = free_;
    free_ = node->next;
    node->prev = node->next = nullptr;
    return node;
}

void QueueObject::FreeNode(Node* node) {
    node->prev = nullptr;
    node->next = free_;
    free_ = node;
}

void QueueObject::LinkTail(Node* node) {
    node->prev = tail_;
    node->next = nullptr;
    (tail_ ? tail_->next : head_) = node;
    tail_ = node;
    ++count_;
}

void QueueObject::LinkHead(Node* node) {
    node->next = head_;
    node->prev = nullptr;
    (head_ ? head_->prev : tail_) = node;
    head_ = node;
    ++count_;
}

void QueueObject::Unlink(Node* node) {
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    --count_;
}

// --- members --------------------------------------------------------------------

HRESULT QueueObject::GetCount(LONG* count) {
    std::lock_guard guard(lock_);
    *count = LONG(count_);
    return S_OK;
}

HRESULT QueueObject::GetItems(VARIANT* result) {
    std::lock_guard guard(lock_);
    std::vector<VARIANT> values;
    values.reserve(count_);
    for (Node* n = head_; n; n = n->next) values.push_back(n->value);
    return VariantArrayResult(values.data(), values.size(), result);
}

HRESULT QueueObject::AddHead(const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    Node* node = NewNode();
    node->value = std::move(copy);
    LinkHead(node);
    return S_OK;
}

HRESULT QueueObject::AddTail(const VARIANT& value) {
    Variant copy;
    HRESULT hr = VariantCopyInd(&copy, &value);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    Node* node = NewNode();
    node->value = std::move(copy);
    LinkTail(node);
    return S_OK;
}

HRESULT QueueObject::GetHead(VARIANT* result) {
    VariantInit(result);
    std::lock_guard guard(lock_);
    return head_ ? VariantCopy(result, &head_->value) : S_OK;
}

HRESULT QueueObject::GetTail(VARIANT* result) {
    VariantInit(result);
    std::lock_guard guard(lock_);
    return tail_ ? VariantCopy(result, &tail_->value) : S_OK;
}

HRESULT QueueObject::RemoveHead(VARIANT* result) {
    VariantInit(result);
    std::lock_guard guard(lock_);
    if (!head_) return S_OK;
    Node* node = head_;
    Unlink(node);
    *result = node->value.Detach();
    FreeNode(node);
    return S_OK;
}

HRESULT QueueObject::RemoveTail(VARIANT* result) {
    VariantInit(result);
    std::lock_guard guard(lock_);
    if (!tail_) return S_OK;
    Node* node = tail_;
    Unlink(node);
    *result = node->value.Detach();
    FreeNode(node);
    return S_OK;
}

HRESULT QueueObject::RemoveAll() {
    std::vector<Variant> old;
    std::lock_guard guard(lock_);
    old.reserve(count_);
    while (head_) {
        Node* node = head_;
        Unlink(node);
        old.push_back(std::move(node->value));
        FreeNode(node);
    }
    return S_OK;
}

HRESULT QueueObject::Join(BSTR separator, BSTR* result) {
    std::u16string text;
    {
        std::lock_guard guard(lock_);
        for (Node* n = head_; n; n = n->next) {
            if (n != head_) text.append(BstrView(separator));
            HRESULT hr = AppendTextForm(n->value, &text);
            if (FAILED(hr)) return hr;
        }
    }
    *result = SysAllocString(std::u16string_view(text));
    return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT QueueObject::Split(BSTR text, BSTR separator) {
    std::vector<Variant> values;
    HRESULT hr = SplitIntoValues(BstrView(text), BstrView(separator), &values);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(lock_);
    for (Variant& value : values) {
        Node* node = NewNode();
        node->value = std::move(value);
        LinkTail(node);
    }
    return S_OK;
}

// --- persistence ------------------------------------------------------------------

HRESULT QueueObject::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid::Queue;
    return S_OK;
}

HRESULT QueueObject::GetSizeMax(ULONGLONG*) {
    return E_NOTIMPL;
}

HRESULT QueueObject::GetItem(VARIANT* result) {
    return SerializedBody(result);
}

HRESULT QueueObject::SerializedBody(VARIANT* result) {
    return SaveObjectBodyToBytes(this, result);
}

HRESULT QueueObject::Save(IStream* stream, BOOL) {
    if (!stream) return E_POINTER;
    std::unique_lock guard(lock_);
    bool objects = false;
    for (Node* n = head_; n && !objects; n = n->next) objects = ValueMayHoldObjects(n->value);
    if (objects) {
        // Objects are written from a copy, without the lock (see ValueMayHoldObjects).
        std::vector<Variant> copy;
        for (Node* n = head_; n; n = n->next) copy.push_back(n->value);
        guard.unlock();
        for (const Variant& value : copy) {
            HRESULT hr = WriteValue(stream, value);
            if (FAILED(hr)) return hr;
        }
        return WriteEndMarker(stream);
    }
    for (Node* n = head_; n; n = n->next) {
        HRESULT hr = WriteValue(stream, n->value);
        if (FAILED(hr)) return hr;
    }
    return WriteEndMarker(stream);
}

// Appends at the tail; a failure keeps what came before it.
HRESULT QueueObject::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    std::lock_guard guard(lock_);
    while (true) {
        Variant value;
        HRESULT hr = ReadValue(stream, &value);
        if (hr == S_FALSE) return S_OK;
        if (FAILED(hr)) return hr;
        Node* node = NewNode();
        node->value = std::move(value);
        LinkTail(node);
    }
}

HRESULT QueueObject::LoadFrom(const VARIANT& source, SHORT flags) {
    return LoadObjectBody(this, source, uint16_t(flags));
}

HRESULT QueueObject::SaveTo(const VARIANT& target, SHORT flags) {
    return SaveObjectBody(this, target, uint16_t(flags));
}

}  // namespace tarnix
