#include "engines/jscript/js_heap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engines/jscript/array_sort.h"
#include "engines/jscript/dispatch_bridge.h"
#include "engines/jscript/errors.h"
#include "engines/jscript/interop.h"
#include "engines/jscript/js_dispatch.h"

namespace tarnix::jscript {

namespace {

constexpr char kHeapKey[] = TARNIX_JS_HIDDEN("heap");
constexpr char kRefsKey[] = TARNIX_JS_HIDDEN("refs");

// Duktape's fatal errors leave the heap unusable; nothing can be recovered.
void FatalHandler(void*, const char* msg) {
    std::fprintf(stderr, "tarnix: fatal JScript engine error: %s\n", msg ? msg : "");
    std::abort();
}

}  // namespace

// Duktape's execution-timeout check: polled by the interpreter every few
// thousand instructions. While it answers non-zero Duktape keeps throwing,
// so try/catch in the script cannot swallow the interrupt.
int TimeoutCheck(void* udata) {
    auto* heap = static_cast<JsHeap*>(udata);
    return heap && heap->interrupt_.load(std::memory_order_relaxed) != JsHeap::kNone;
}

}  // namespace tarnix::jscript

extern "C" int tarnix_duk_exec_timeout_check(void* udata) {
    return tarnix::jscript::TimeoutCheck(udata);
}

namespace tarnix::jscript {

JsHeap::JsHeap() {
    ctx_ = duk_create_heap(nullptr, nullptr, nullptr, this, FatalHandler);
    if (!ctx_) return;
    duk_push_global_stash(ctx_);
    duk_push_pointer(ctx_, this);
    duk_put_prop_string(ctx_, -2, kHeapKey);
    duk_push_array(ctx_);
    duk_put_prop_string(ctx_, -2, kRefsKey);
    duk_pop(ctx_);
    InstallErrorHooks(ctx_);
    InstallBridge(ctx_);
    InstallInterop(ctx_);
    InstallArraySort(ctx_);
}

JsHeap::~JsHeap() {
    if (!ctx_) return;
    // Objects the host still holds outlive the heap as dead shells.
    for (JsDispatch* object : std::vector<JsDispatch*>(objects_)) object->DetachFromHeap();
    objects_.clear();
    Entry entry(*this);  // finalizers run during destruction
    duk_destroy_heap(ctx_);
    ctx_ = nullptr;
}

JsHeap* JsHeap::From(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kHeapKey);
    auto* heap = static_cast<JsHeap*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return heap;
}

uint32_t JsHeap::Keep(duk_idx_t idx) {
    idx = duk_normalize_index(ctx_, idx);
    uint32_t id;
    if (!freeRefs_.empty()) {
        id = freeRefs_.back();
        freeRefs_.pop_back();
    } else {
        id = nextRef_++;
    }
    duk_push_global_stash(ctx_);
    duk_get_prop_string(ctx_, -1, kRefsKey);
    duk_dup(ctx_, idx);
    duk_put_prop_index(ctx_, -2, id);
    duk_pop_2(ctx_);
    return id;
}

void JsHeap::PushKept(uint32_t id) const {
    duk_push_global_stash(ctx_);
    duk_get_prop_string(ctx_, -1, kRefsKey);
    duk_get_prop_index(ctx_, -1, id);
    duk_remove(ctx_, -2);
    duk_remove(ctx_, -2);
}

void JsHeap::Drop(uint32_t id) {
    if (!ctx_ || id == 0) return;
    duk_push_global_stash(ctx_);
    duk_get_prop_string(ctx_, -1, kRefsKey);
    duk_push_undefined(ctx_);
    duk_put_prop_index(ctx_, -2, id);
    duk_pop_2(ctx_);
    freeRefs_.push_back(id);
}

void JsHeap::Attach(JsDispatch* object) {
    objects_.push_back(object);
}

void JsHeap::Detach(JsDispatch* object) {
    auto it = std::find(objects_.begin(), objects_.end(), object);
    if (it != objects_.end()) {
        *it = objects_.back();
        objects_.pop_back();
    }
}

DISPID JsHeap::IdOfName(std::string_view name) {
    std::string key(name);
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    names_.push_back(key);
    DISPID id = static_cast<DISPID>(names_.size());
    ids_.emplace(std::move(key), id);
    return id;
}

const std::string* JsHeap::NameOfId(DISPID id) const {
    if (id < 1 || static_cast<size_t>(id) > names_.size()) return nullptr;
    return &names_[static_cast<size_t>(id) - 1];
}

void JsHeap::RequestInterrupt(Interrupt kind) {
    // Only a running script can be stopped; a request while idle would
    // otherwise abort the next, unrelated call.
    if (depth_.load(std::memory_order_relaxed) > 0)
        interrupt_.store(kind, std::memory_order_relaxed);
}

JsHeap::Entry::Entry(JsHeap& heap) : heap_(heap), outermost_(heap.depth_.fetch_add(1) == 0) {
    if (outermost_ && heap_.owner_) heap_.owner_->OnOutermostEnter();
}

JsHeap::Entry::~Entry() {
    if (heap_.depth_.fetch_sub(1) != 1) return;
    heap_.interrupt_.store(kNone, std::memory_order_relaxed);
    if (HeapOwner* owner = heap_.owner_) owner->OnOutermostLeave();  // last: may free the heap
}

}  // namespace tarnix::jscript
