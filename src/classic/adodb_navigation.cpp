// The classic Recordset's positions and paging, Filter, Sort, Find,
// GetString and Supports (see adodb.h). The rows are in memory: Filter and
// Sort make a new set of visible rows from all rows, Find and Filter
// compare values in memory (adodb_criteria.h), and nothing reaches SQL.
#include <algorithm>
#include <numeric>

#include "automation/script_error.h"
#include "classic/adodb.h"
#include "classic/adodb_criteria.h"
#include "classic/classic_errors.h"
#include "classic/member_results.h"

namespace tarnix {

namespace {

constexpr LONG kAdPosBOF = -2;
constexpr LONG kAdPosEOF = -3;
constexpr LONG kAdFilterNone = 0;
constexpr LONG kAdClipString = 2;
constexpr LONG kAdSearchForward = 1;
constexpr LONG kAdSearchBackward = -1;

// Cursor options (Supports).
constexpr LONG kAdHoldRecords = 0x100;
constexpr LONG kAdMovePrevious = 0x200;
constexpr LONG kAdApproxPosition = 0x4000;
constexpr LONG kAdFind = 0x80000;
constexpr LONG kAdAddNew = 0x1000400;
constexpr LONG kAdUpdate = 0x1008000;
constexpr LONG kAdDelete = 0x1000800;

HRESULT BadArgument(std::u16string_view detail) {
    std::u16string text =
        u"Arguments are of the wrong type, are out of acceptable range, or are in conflict "
        u"with one another.";
    if (!detail.empty()) text += u" (" + std::u16string(detail) + u")";
    return RaiseClassicError(ScriptErrorHResult(3001), text);
}

std::u16string Text(BSTR b) {
    return std::u16string(BstrView(b));
}

struct SortKey {
    size_t column;
    bool descending;
};

// "field [ASC|DESC], ..." (a name may be in brackets).
bool ParseSort(std::u16string_view text, const RecordsetObject& rows, std::vector<SortKey>* keys,
               std::u16string* error) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u',', start);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string part(text.substr(start, end - start));
        auto trim = [](std::u16string& s) {
            while (!s.empty() && s.back() == u' ') s.pop_back();
            while (!s.empty() && s.front() == u' ') s.erase(0, 1);
        };
        trim(part);
        bool descending = false;
        const size_t space = part.rfind(u' ');
        if (space != std::u16string::npos && (part.back() != u']')) {
            std::u16string order = part.substr(space + 1);
            for (char16_t& c : order)
                if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
            if (order == u"DESC" || order == u"ASC") {
                descending = order == u"DESC";
                part.resize(space);
                trim(part);
            }
        }
        if (part.size() >= 2 && part.front() == u'[' && part.back() == u']')
            part = part.substr(1, part.size() - 2);
        const long col = rows.FindColumn(part);
        if (col < 0) {
            *error = u"no field named \"" + part + u"\"";
            return false;
        }
        keys->push_back({size_t(col), descending});
        start = end + 1;
    }
    return true;
}

}  // namespace

LONG AdoRecordset::CurrentRow() {
    LONG position = 0, first = 0;
    rows_->GetAbsolutePosition(&position);
    rows_->GetFirstPosition(&first);
    return std::clamp<LONG>(position - first, -1, RowCount());
}

// --- positions and pages ---------------------------------------------------------

HRESULT AdoRecordset::GetAbsolutePosition(LONG* result) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    const LONG row = CurrentRow();
    *result = row < 0 || RowCount() == 0 ? kAdPosBOF : row >= RowCount() ? kAdPosEOF : row + 1;
    return S_OK;
}

HRESULT AdoRecordset::PutAbsolutePosition(LONG position) {
    HRESULT hr = FlushEdit();
    if (FAILED(hr)) return hr;
    if (position < 1 || position > RowCount()) return BadArgument(u"no such record");
    return rows_->Move(position - 1);
}

HRESULT AdoRecordset::GetPageSize(LONG* result) {
    *result = pageSize_;
    return S_OK;
}

HRESULT AdoRecordset::PutPageSize(LONG size) {
    if (size < 1) return BadArgument(u"PageSize must be at least 1");
    pageSize_ = size;
    return S_OK;
}

HRESULT AdoRecordset::GetPageCount(LONG* result) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    *result = (RowCount() + pageSize_ - 1) / pageSize_;
    return S_OK;
}

HRESULT AdoRecordset::GetAbsolutePage(LONG* result) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    const LONG row = CurrentRow();
    *result = row < 0 || RowCount() == 0 ? kAdPosBOF
              : row >= RowCount()        ? kAdPosEOF
                                         : row / pageSize_ + 1;
    return S_OK;
}

HRESULT AdoRecordset::PutAbsolutePage(LONG page) {
    HRESULT hr = FlushEdit();
    if (FAILED(hr)) return hr;
    LONG pages = 0;
    GetPageCount(&pages);
    if (page < 1 || page > pages) return BadArgument(u"no such page");
    return rows_->Move((page - 1) * pageSize_);
}

// --- Filter and Sort -------------------------------------------------------------

HRESULT AdoRecordset::Rebuild() {
    if (!all_) all_ = rows_;
    const RecordsetObject& all = *all_;
    std::vector<size_t> order;
    std::u16string error;
    if (!filter_.empty()) {
        Criteria criteria;
        if (!ParseCriteria(filter_, all, &criteria, &error)) return BadArgument(error);
        for (size_t r = 0; r < all.StoredRows(); ++r)
            if (RowMatches(criteria, all, r)) order.push_back(r);
    } else {
        order.resize(all.StoredRows());
        std::iota(order.begin(), order.end(), size_t(0));
    }
    if (!sort_.empty()) {
        std::vector<SortKey> keys;
        if (!ParseSort(sort_, all, &keys, &error)) return BadArgument(error);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            for (const SortKey& k : keys) {
                const int c = CompareValues(all.At(a, k.column), all.At(b, k.column));
                if (c != 0) return k.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }
    ComPtr<RecordsetObject> visible = NewObject<RecordsetObject>();
    for (size_t c = 0; c < all.Width(); ++c) {
        HRESULT hr = visible->AddColumn(all.ColumnName(c));
        if (FAILED(hr)) return hr;
    }
    for (size_t r : order)
        for (size_t c = 0; c < all.Width(); ++c) visible->AppendValue(Variant(*all.At(r, c)));
    visible->SetCounts(LONG(order.size()), 0, 0);
    rows_ = std::move(visible);
    allIndex_ = std::move(order);
    if (filter_.empty() && sort_.empty()) {
        rows_ = all_;
        all_.Reset();
        allIndex_.clear();
    }
    return rows_->MoveFirst();
}

HRESULT AdoRecordset::GetFilter(VARIANT* result) {
    *result = filter_.empty() ? VariantFromI4(kAdFilterNone) : VariantFromString(filter_);
    return S_OK;
}

HRESULT AdoRecordset::PutFilter(const VARIANT& filter) {
    HRESULT hr = FlushEdit();
    if (FAILED(hr)) return hr;
    const VARIANT* f = VariantDeref(&filter);
    std::u16string text;
    if (f->vt == VT_BSTR) {
        text = Text(f->bstrVal);
    } else {
        Variant n;
        if (FAILED(VariantChangeType(&n, f, 0, VT_I4))) return BadArgument(u"");
        // The other filter groups select pending batch changes, which a
        // recordset that writes at once never has.
        if (n.lVal != kAdFilterNone)
            return RaiseClassicError(ScriptErrorHResult(3251),
                                     u"Object or provider is not capable of performing "
                                     u"requested operation: only criteria texts and "
                                     u"adFilterNone filter this recordset");
    }
    const std::u16string previous = filter_;
    filter_ = text;
    hr = Rebuild();
    if (FAILED(hr)) {
        filter_ = previous;
        Rebuild();
    }
    return hr;
}

HRESULT AdoRecordset::GetSort(BSTR* result) {
    return TextResult(sort_, result);
}

HRESULT AdoRecordset::PutSort(BSTR sort) {
    HRESULT hr = FlushEdit();
    if (FAILED(hr)) return hr;
    const std::u16string previous = sort_;
    sort_ = Text(sort);
    hr = Rebuild();
    if (FAILED(hr)) {
        sort_ = previous;
        Rebuild();
    }
    return hr;
}

// --- Find ------------------------------------------------------------------------

HRESULT AdoRecordset::Find(BSTR criteria, LONG skip, LONG direction, const VARIANT& start) {
    HRESULT hr = FlushEdit();
    if (FAILED(hr)) return hr;
    if (direction != kAdSearchForward && direction != kAdSearchBackward)
        return BadArgument(u"SearchDirection");
    if (skip < 0) return BadArgument(u"SkipRecords");
    Criteria parsed;
    std::u16string error;
    if (!ParseCriteria(Text(criteria), *rows_, &parsed, &error)) return BadArgument(error);
    LONG row = CurrentRow();
    // A start of adBookmarkFirst (1) or adBookmarkLast (2) searches from that end.
    if (!IsMissingArgument(start)) {
        Variant n;
        if (FAILED(VariantChangeType(&n, VariantDeref(&start), 0, VT_I4)) || n.lVal < 0 ||
            n.lVal > 2)
            return BadArgument(u"Start: bookmarks are not kept");
        if (n.lVal == 1) row = 0;
        if (n.lVal == 2) row = RowCount() - 1;
    }
    if (row < 0 || row >= RowCount()) return AdoNoCurrentRecord();
    for (row += skip * direction; row >= 0 && row < RowCount(); row += direction)
        if (RowMatches(parsed, *rows_, size_t(row))) return rows_->Move(row);
    // Not found: past the end in the direction of the search.
    return rows_->Move(direction == kAdSearchForward ? RowCount() : -1);
}

// --- GetString and Supports --------------------------------------------------------

HRESULT AdoRecordset::GetString(LONG format, LONG count, BSTR columnDelimiter, BSTR rowDelimiter,
                                BSTR nullText, BSTR* result) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    if (format != kAdClipString) return BadArgument(u"StringFormat");
    if (count < -1) return BadArgument(u"NumRows");
    LONG row = CurrentRow();
    if (row < 0 || row >= RowCount()) return AdoNoCurrentRecord();
    const std::u16string column = Text(columnDelimiter), line = Text(rowDelimiter),
                         null = Text(nullText);
    std::u16string out;
    for (LONG taken = 0; row < RowCount() && (count < 0 || taken < count); ++row, ++taken) {
        for (size_t c = 0; c < rows_->Width(); ++c) {
            if (c) out += column;
            const VARIANT* v = rows_->At(size_t(row), c);
            if (v->vt == VT_NULL || v->vt == VT_EMPTY) {
                out += null;
                continue;
            }
            Variant text;
            hr = VariantChangeType(&text, v, 0, VT_BSTR);
            if (FAILED(hr)) return hr;
            if (text.bstrVal) out.append(text.bstrVal, SysStringLen(text.bstrVal));
        }
        out += line;
    }
    rows_->Move(row);
    return TextResult(out, result);
}

HRESULT AdoRecordset::Supports(LONG options, bool* result) {
    LONG supported = kAdHoldRecords | kAdMovePrevious | kAdApproxPosition | kAdFind;
    if (!table_.empty()) supported |= kAdAddNew | kAdUpdate | kAdDelete;
    *result = (options & ~supported) == 0;
    return S_OK;
}

// --- cursor settings ----------------------------------------------------------------

HRESULT AdoRecordset::GetCursorType(LONG* result) {
    *result = cursorType_;
    return S_OK;
}

HRESULT AdoRecordset::PutCursorType(LONG value) {
    cursorType_ = value;
    return S_OK;
}

HRESULT AdoRecordset::GetLockType(LONG* result) {
    *result = lockType_;
    return S_OK;
}

HRESULT AdoRecordset::PutLockType(LONG value) {
    lockType_ = value;
    return S_OK;
}

HRESULT AdoRecordset::GetCursorLocation(LONG* result) {
    *result = cursorLocation_;
    return S_OK;
}

HRESULT AdoRecordset::PutCursorLocation(LONG value) {
    cursorLocation_ = value;
    return S_OK;
}

HRESULT AdoRecordset::GetSource(BSTR* result) {
    return TextResult(source_, result);
}

HRESULT AdoRecordset::GetActiveConnection(VARIANT* result) {
    VariantInit(result);
    if (!connection_) {
        result->vt = VT_NULL;
        return S_OK;
    }
    *result = VariantFromDispatch(connection_->dispatch());
    return S_OK;
}

}  // namespace tarnix
