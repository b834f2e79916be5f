// Array.prototype.sort as a stable merge sort. The elements are copied out
// (holes and undefined set aside), a permutation is merge-sorted bottom-up,
// then written back: sorted values, the undefined ones, and the holes last,
// as the language's sort places them. The work buffers are Duktape buffers,
// so a comparison function that throws leaves nothing behind.
#include "engines/jscript/array_sort.h"

#include <cstdint>
#include <cstring>

namespace tarnix::jscript {

namespace {

// Stack slots of the running sort.
constexpr duk_idx_t kCompareFn = 0;
constexpr duk_idx_t kObject = 1;
constexpr duk_idx_t kValues = 2;
constexpr duk_idx_t kKeys = 3;  // the values as texts, without a comparison function

// Whether the element at index `right` must come before the one at `left`;
// equal elements never swap, which makes the merge stable.
bool Before(duk_context* ctx, bool hasCompare, uint32_t right, uint32_t left) {
    if (hasCompare) {
        duk_dup(ctx, kCompareFn);
        duk_push_undefined(ctx);
        duk_get_prop_index(ctx, kValues, left);
        duk_get_prop_index(ctx, kValues, right);
        duk_call_method(ctx, 2);
        double order = duk_to_number(ctx, -1);
        duk_pop(ctx);
        return order > 0;  // NaN is "equal"
    }
    duk_get_prop_index(ctx, kKeys, left);
    duk_get_prop_index(ctx, kKeys, right);
    duk_size_t ln = 0, rn = 0;
    const char* l = duk_get_lstring(ctx, -2, &ln);
    const char* r = duk_get_lstring(ctx, -1, &rn);
    // Texts are stored as CESU-8: byte order is the order of UTF-16 code units.
    int c = std::memcmp(l, r, ln < rn ? ln : rn);
    bool before = c > 0 || (c == 0 && ln > rn);
    duk_pop_2(ctx);
    return before;
}

void MergeSort(duk_context* ctx, bool hasCompare, uint32_t* order, uint32_t* work, uint32_t n) {
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            uint32_t mid = lo + width < n ? lo + width : n;
            uint32_t hi = mid + width < n ? mid + width : n;
            uint32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                work[k++] = Before(ctx, hasCompare, order[j], order[i]) ? order[j++] : order[i++];
            while (i < mid) work[k++] = order[i++];
            while (j < hi) work[k++] = order[j++];
        }
        std::memcpy(order, work, size_t(n) * sizeof(uint32_t));
        if (width > UINT32_MAX / 2) break;
    }
}

duk_ret_t ArraySort(duk_context* ctx) {
    bool hasCompare = !duk_is_undefined(ctx, kCompareFn);
    if (hasCompare && !duk_is_callable(ctx, kCompareFn))
        return duk_type_error(ctx, "Function expected");
    duk_push_this(ctx);
    duk_to_object(ctx, kObject);
    duk_get_prop_string(ctx, kObject, "length");
    uint32_t length = duk_to_uint32(ctx, -1);
    duk_pop(ctx);

    duk_push_array(ctx);  // kValues
    uint32_t n = 0, undefinedCount = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (!duk_has_prop_index(ctx, kObject, i)) continue;
        duk_get_prop_index(ctx, kObject, i);
        if (duk_is_undefined(ctx, -1)) {
            duk_pop(ctx);
            ++undefinedCount;
            continue;
        }
        duk_put_prop_index(ctx, kValues, n++);
    }
    duk_push_array(ctx);  // kKeys
    if (!hasCompare) {
        for (uint32_t i = 0; i < n; ++i) {
            duk_get_prop_index(ctx, kValues, i);
            duk_to_string(ctx, -1);
            duk_put_prop_index(ctx, kKeys, i);
        }
    }
    size_t bytes = size_t(n ? n : 1) * sizeof(uint32_t);
    auto* order = static_cast<uint32_t*>(duk_push_fixed_buffer(ctx, bytes));
    auto* work = static_cast<uint32_t*>(duk_push_fixed_buffer(ctx, bytes));
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    MergeSort(ctx, hasCompare, order, work, n);

    for (uint32_t i = 0; i < n; ++i) {
        duk_get_prop_index(ctx, kValues, order[i]);
        duk_put_prop_index(ctx, kObject, i);
    }
    for (uint32_t i = n; i < n + undefinedCount; ++i) {
        duk_push_undefined(ctx);
        duk_put_prop_index(ctx, kObject, i);
    }
    for (uint32_t i = n + undefinedCount; i < length; ++i) duk_del_prop_index(ctx, kObject, i);
    duk_dup(ctx, kObject);
    return 1;
}

}  // namespace

void InstallArraySort(duk_context* ctx) {
    duk_get_global_string(ctx, "Array");
    duk_get_prop_string(ctx, -1, "prototype");
    duk_push_c_function(ctx, ArraySort, 1);
    duk_put_prop_string(ctx, -2, "sort");
    duk_pop_2(ctx);
}

}  // namespace tarnix::jscript
