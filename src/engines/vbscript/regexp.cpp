#include "engines/vbscript/regexp.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "automation/error_channel.h"
#include "automation/object_base.h"
#include "automation/script_error.h"
#include "engines/vbscript/builtin_args.h"
#include "engines/vbscript/regexp_matches.h"
#include "engines/vbscript/regexp_pattern.h"
#include "engines/vbscript/runtime.h"

namespace tarnix::vbs {

namespace {

constexpr IID kIidRegExp = SpelledGuid(kInterfaceGuidGroup, "VbsIRegExp2");

// A runtime error of the regular expressions (its text comes from the
// shared list of runtime errors).
HRESULT RegExpFailure(uint32_t number) {
    return ScriptErrorHResult(number);
}

// The text of a string argument: the BSTR itself when it is one (no copy of
// a large subject), else its conversion kept in `storage`. Null: error 94.
HRESULT TextOf(const VARIANT& v, std::u16string* storage, std::u16string_view* out) {
    if (v.vt == VT_BSTR) {
        *out = BstrView(v.bstrVal);
        return S_OK;
    }
    HRESULT hr = ArgText(v, storage);
    if (SUCCEEDED(hr)) *out = *storage;
    return hr;
}

// Where a global search continues: after the match, or one code unit
// further when the match was empty (so that it cannot repeat for ever).
size_t NextStart(size_t start, size_t end) {
    return end > start ? end : end + 1;
}

// The replacement text, split once into its literal runs and its $
// substitutions: $$, $& (the match), $` (before it), $' (after it) and $n /
// $nn for groups 1..99 that exist; any other $ is literal.
class Replacement {
public:
    Replacement(std::u16string_view text, uint32_t groups) : text_(text) { Parse(groups); }

    void Append(std::u16string_view subject, const CompiledPattern& match,
                std::u16string& out) const {
        for (const Piece& p : pieces_) {
            switch (p.kind) {
                case Piece::kText:
                    out.append(text_.substr(p.a, p.b - p.a));
                    break;
                case Piece::kGroup: {
                    size_t start = match.Start(p.a);
                    if (start != CompiledPattern::kUnset)
                        out.append(subject.substr(start, match.End(p.a) - start));
                    break;
                }
                case Piece::kBefore:
                    out.append(subject.substr(0, match.Start(0)));
                    break;
                case Piece::kAfter:
                    out.append(subject.substr(match.End(0)));
                    break;
            }
        }
    }

private:
    struct Piece {
        enum Kind : uint8_t { kText, kGroup, kBefore, kAfter } kind;
        uint32_t a = 0;  // text: start; group: number (0 the whole match)
        uint32_t b = 0;  // text: end
    };

    static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

    void Parse(uint32_t groups) {
        const size_t n = text_.size();
        size_t literal = 0;  // start of the pending literal run
        size_t i = 0;
        while (i + 1 < n) {
            if (text_[i] != u'$') {
                ++i;
                continue;
            }
            char16_t c = text_[i + 1];
            Piece piece{Piece::kGroup};
            size_t length = 2;
            if (c == u'$') {
                piece = Piece{Piece::kText, uint32_t(i + 1), uint32_t(i + 2)};
            } else if (c == u'&') {
                piece.a = 0;
            } else if (c == u'`') {
                piece.kind = Piece::kBefore;
            } else if (c == u'\'') {
                piece.kind = Piece::kAfter;
            } else if (!GroupNumber(i + 1, groups, &piece.a, &length)) {
                ++i;
                continue;
            }
            Flush(literal, i);
            pieces_.push_back(piece);
            i += length;
            literal = i;
        }
        Flush(literal, n);
    }

    // $nn when that group exists, else $n when that one does.
    bool GroupNumber(size_t at, uint32_t groups, uint32_t* group, size_t* length) const {
        if (!IsDigit(text_[at])) return false;
        uint32_t one = uint32_t(text_[at] - u'0');
        if (at + 1 < text_.size() && IsDigit(text_[at + 1])) {
            uint32_t two = one * 10 + uint32_t(text_[at + 1] - u'0');
            if (two >= 1 && two <= groups) {
                *group = two;
                *length = 3;
                return true;
            }
        }
        if (one < 1 || one > groups) return false;
        *group = one;
        *length = 2;
        return true;
    }

    void Flush(size_t from, size_t to) {
        if (to > from) pieces_.push_back(Piece{Piece::kText, uint32_t(from), uint32_t(to)});
    }

    std::u16string_view text_;
    std::vector<Piece> pieces_;
};

class RegExpObject final : public TableObject<RegExpObject> {
public:
    static InterfaceTable Table() {
        return {u"IRegExp2",
                kIidRegExp,
                {
                    PropGet(u"Pattern", 1, &RegExpObject::GetPattern),
                    PropPut(u"Pattern", 1, &RegExpObject::PutPattern),
                    PropGet(u"IgnoreCase", 2, &RegExpObject::GetIgnoreCase),
                    PropPut(u"IgnoreCase", 2, &RegExpObject::PutIgnoreCase),
                    PropGet(u"Global", 3, &RegExpObject::GetGlobal),
                    PropPut(u"Global", 3, &RegExpObject::PutGlobal),
                    Method(u"Execute", 4, &RegExpObject::Execute),
                    Method(u"Test", 5, &RegExpObject::Test),
                    Method(u"Replace", 6, &RegExpObject::Replace),
                    PropGet(u"Multiline", 7, &RegExpObject::GetMultiline),
                    PropPut(u"Multiline", 7, &RegExpObject::PutMultiline),
                }};
    }

    HRESULT GetPattern(BSTR* out) {
        *out = SysAllocString(std::u16string_view(pattern_));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT PutPattern(const VARIANT& value) {
        std::u16string text;
        HRESULT hr = ArgText(value, &text);
        if (FAILED(hr)) return hr;
        if (text != pattern_) {
            pattern_ = std::move(text);
            compiled_ = false;
        }
        return S_OK;
    }
    HRESULT GetIgnoreCase(bool* out) {
        *out = options_.ignoreCase;
        return S_OK;
    }
    HRESULT PutIgnoreCase(bool value) { return SetOption(&options_.ignoreCase, value); }
    HRESULT GetGlobal(bool* out) {
        *out = global_;
        return S_OK;
    }
    HRESULT PutGlobal(bool value) {
        global_ = value;  // decides how far a search goes, not what the pattern is
        return S_OK;
    }
    HRESULT GetMultiline(bool* out) {
        *out = options_.multiline;
        return S_OK;
    }
    HRESULT PutMultiline(bool value) { return SetOption(&options_.multiline, value); }

    HRESULT Test(const VARIANT& source, bool* out) {
        std::u16string storage;
        std::u16string_view subject;
        HRESULT hr = TextOf(source, &storage, &subject);
        if (FAILED(hr)) return hr;
        if (uint32_t error = Compile()) return RegExpFailure(error);
        if (uint32_t error = matcher_.Find(subject, 0, out)) return RegExpFailure(error);
        return S_OK;
    }

    HRESULT Execute(const VARIANT& source, IDispatch** out) {
        std::u16string storage;
        std::u16string_view subject;
        HRESULT hr = TextOf(source, &storage, &subject);
        if (FAILED(hr)) return hr;
        if (uint32_t error = Compile()) return RegExpFailure(error);
        try {
            auto list = std::make_shared<MatchList>();
            list->subject = subject;
            list->groups = matcher_.groupCount();
            if (uint32_t error = FindAll(*list)) return RegExpFailure(error);
            return CreateMatchCollection(std::move(list), out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT Replace(const VARIANT& source, const VARIANT& replacement, BSTR* out) {
        std::u16string sourceStorage, replacementStorage;
        std::u16string_view subject, with;
        HRESULT hr = TextOf(source, &sourceStorage, &subject);
        // A Boolean replacement is its number: True puts "-1".
        const VARIANT& r = *VariantDeref(&replacement);
        if (SUCCEEDED(hr) && r.vt == VT_BOOL) {
            replacementStorage = r.boolVal ? u"-1" : u"0";
            with = replacementStorage;
        } else if (SUCCEEDED(hr)) {
            hr = TextOf(replacement, &replacementStorage, &with);
        }
        if (FAILED(hr)) return hr;
        if (uint32_t error = Compile()) return RegExpFailure(error);
        try {
            std::u16string result;
            if (uint32_t error = ReplaceAll(subject, with, &result)) return RegExpFailure(error);
            *out = SysAllocString(std::u16string_view(result));
            return *out ? S_OK : E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    HRESULT SetOption(bool* option, bool value) {
        if (*option != value) {
            *option = value;
            compiled_ = false;
        }
        return S_OK;
    }

    // Compiles the pattern when it or its options changed since the last
    // use; a pattern that does not compile keeps giving its error.
    uint32_t Compile() {
        if (!compiled_) {
            compileError_ = matcher_.Compile(pattern_, options_);
            compiled_ = true;
        }
        return compileError_;
    }

    // Every match (only the first without Global) into list.offsets.
    uint32_t FindAll(MatchList& list) {
        const std::u16string_view subject = list.subject;
        size_t start = 0;
        while (start <= subject.size()) {
            bool found = false;
            if (uint32_t error = matcher_.Find(subject, start, &found)) return error;
            if (!found) break;
            for (uint32_t g = 0; g <= list.groups; ++g) {
                size_t from = matcher_.Start(g);
                bool unset = from == CompiledPattern::kUnset;
                list.offsets.push_back(unset ? MatchList::kUnset : uint32_t(from));
                list.offsets.push_back(unset ? MatchList::kUnset : uint32_t(matcher_.End(g)));
            }
            if (!global_) break;
            start = NextStart(matcher_.Start(0), matcher_.End(0));
        }
        return 0;
    }

    uint32_t ReplaceAll(std::u16string_view subject, std::u16string_view with,
                        std::u16string* out) {
        const Replacement replacement(with, matcher_.groupCount());
        size_t start = 0;   // where the next search begins
        size_t copied = 0;  // subject text before this is in *out
        while (start <= subject.size()) {
            bool found = false;
            if (uint32_t error = matcher_.Find(subject, start, &found)) return error;
            if (!found) break;
            if (out->empty()) out->reserve(subject.size() + with.size());
            const size_t matchStart = matcher_.Start(0);
            out->append(subject.substr(copied, matchStart - copied));
            replacement.Append(subject, matcher_, *out);
            copied = matcher_.End(0);
            if (!global_) break;
            start = NextStart(matchStart, copied);
        }
        out->append(subject.substr(copied));
        return 0;
    }

    std::u16string pattern_;
    PatternOptions options_;
    bool global_ = false;
    CompiledPattern matcher_;
    bool compiled_ = false;
    uint32_t compileError_ = 0;
};

}  // namespace

HRESULT CreateRegExp(IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        *out = (new RegExpObject())->dispatch();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CreateRegExpInstance(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IDispatch> object;
    HRESULT hr = CreateRegExp(object.out());
    if (FAILED(hr)) return hr;
    return object->QueryInterface(riid, out);
}

}  // namespace tarnix::vbs
