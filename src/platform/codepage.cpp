#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnix {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kDefaultChar = '?';

// iconv's name for UTF-16 in the machine's byte order, so that char16_t
// buffers can be handed to it directly.
constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// ---------------------------------------------------------------------------
// UTF-8

// Decodes into `dst`, which must have room for in.size() units (a UTF-8
// sequence never yields more UTF-16 units than it has bytes). Returns the
// number of units written. Ill-formed input follows the "maximal subpart"
// practice: each maximal prefix of a valid sequence becomes one U+FFFD.
size_t DecodeUtf8(std::string_view in, char16_t* dst) {
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    char16_t* o = dst;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        size_t len = 0;
        uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;  // overlong
            if (b == 0xED) hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;  // overlong
            if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            *o++ = kReplacement;
            ++i;
            continue;
        }
        uint32_t cp = b & (0x7F >> len);
        size_t j = 1;
        for (; j < len && i + j < n; ++j) {
            const uint8_t c = p[i + j];
            if (j == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        i += j;
        if (j < len) {
            *o++ = kReplacement;
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
    }
    return static_cast<size_t>(o - dst);
}

// `dst` needs room for 3 bytes per unit. Lone surrogates become U+FFFD.
size_t EncodeUtf8(std::u16string_view in, char* dst) {
    char* o = dst;
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = in[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < n && IsLowSurrogate(in[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return static_cast<size_t>(o - dst);
}

void Utf8To16Into(std::string_view in, std::u16string* out) {
    out->resize(in.size());
    out->resize(DecodeUtf8(in, out->data()));
}

void Utf16To8Into(std::u16string_view in, std::string* out) {
    out->resize(in.size() * 3);
    out->resize(EncodeUtf8(in, out->data()));
}

// ---------------------------------------------------------------------------
// Single-byte code pages: a 256-entry decode table and a sorted encode list
// for the characters above ASCII. Built once, read-only afterwards.

struct SingleByteTable {
    bool available = false;
    char16_t to16[256] = {};
    std::vector<std::pair<char16_t, uint8_t>> from16;  // sorted by character

    void FinishReverse() {
        for (int b = 0x80; b < 256; ++b) {
            if (to16[b] != kReplacement) from16.emplace_back(to16[b], static_cast<uint8_t>(b));
        }
        std::sort(from16.begin(), from16.end());
        available = true;
    }
};

// Undefined bytes of the 125x pages map to the C1 control of the same value.
void BuildFromIconv(const char* name, SingleByteTable* t) {
    iconv_t cd = iconv_open(kNativeUtf16, name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        char* in = &byte;
        size_t inleft = 1;
        char16_t unit[2] = {};
        char* o = reinterpret_cast<char*>(unit);
        size_t oleft = sizeof(unit);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(cd, &in, &inleft, &o, &oleft);
        if (r != static_cast<size_t>(-1) && oleft == sizeof(char16_t)) {
            t->to16[b] = unit[0];
        } else {
            t->to16[b] = b < 0x80 || b >= 0xA0 ? kReplacement : static_cast<char16_t>(b);
        }
    }
    iconv_close(cd);
    for (int b = 0; b < 0x80; ++b) {
        if (t->to16[b] != b) return;  // the encoder relies on ASCII being identical
    }
    t->FinishReverse();
}

enum SingleByteIndex { kAscii, kLatin1, k1250, k1251, k1252, kSingleByteCount };

const SingleByteTable* SingleByteTableFor(uint32_t cp) {
    static const SingleByteTable* const tables = [] {
        auto* t = new SingleByteTable[kSingleByteCount];
        for (int b = 0; b < 256; ++b) {
            t[kAscii].to16[b] = b < 0x80 ? static_cast<char16_t>(b) : kReplacement;
            t[kLatin1].to16[b] = static_cast<char16_t>(b);
        }
        t[kAscii].FinishReverse();
        t[kLatin1].FinishReverse();
        BuildFromIconv("CP1250", &t[k1250]);
        BuildFromIconv("CP1251", &t[k1251]);
        BuildFromIconv("CP1252", &t[k1252]);
        return t;
    }();
    const SingleByteTable* t = nullptr;
    switch (cp) {
        case CP_US_ASCII:
            t = &tables[kAscii];
            break;
        case CP_LATIN1:
            t = &tables[kLatin1];
            break;
        case 1250:
            t = &tables[k1250];
            break;
        case 1251:
            t = &tables[k1251];
            break;
        case 1252:
            t = &tables[k1252];
            break;
        default:
            return nullptr;
    }
    return t->available ? t : nullptr;
}

void SingleByteTo16(const SingleByteTable& t, std::string_view in, std::u16string* out) {
    out->resize(in.size());
    char16_t* o = out->data();
    for (char c : in) *o++ = t.to16[static_cast<uint8_t>(c)];
}

void SingleByteFrom16(const SingleByteTable& t, std::u16string_view in, std::string* out) {
    out->resize(in.size());
    char* o = out->data();
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        auto it = std::lower_bound(t.from16.begin(), t.from16.end(), std::make_pair(c, uint8_t{0}));
        if (it != t.from16.end() && it->first == c) {
            *o++ = static_cast<char>(it->second);
            continue;
        }
        // A surrogate pair is one character and becomes one default character.
        if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) ++i;
        *o++ = kDefaultChar;
    }
    out->resize(static_cast<size_t>(o - out->data()));
}

// ---------------------------------------------------------------------------
// UTF-16 as bytes

void Utf16BytesTo16(bool big_endian, std::string_view in, std::u16string* out) {
    const size_t units = in.size() / 2;
    out->resize(units + (in.size() & 1));
    const auto* p = reinterpret_cast<const uint8_t*>(in.data());
    for (size_t i = 0; i < units; ++i) {
        const uint8_t a = p[2 * i], b = p[2 * i + 1];
        (*out)[i] =
            big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    }
    if (in.size() & 1) (*out)[units] = kReplacement;
}

void Utf16BytesFrom16(bool big_endian, std::u16string_view in, std::string* out) {
    out->resize(in.size() * 2);
    for (size_t i = 0; i < in.size(); ++i) {
        const char lo = static_cast<char>(in[i] & 0xFF), hi = static_cast<char>(in[i] >> 8);
        (*out)[2 * i] = big_endian ? hi : lo;
        (*out)[2 * i + 1] = big_endian ? lo : hi;
    }
}

// ---------------------------------------------------------------------------
// Multi-byte code pages through iconv, with descriptors cached per thread.

const char* IconvName(uint32_t cp) {
    switch (cp) {
        case 932:
            return "CP932";
        case 936:
            return "CP936";
        case 949:
            return "CP949";
        case 950:
            return "CP950";
        case CP_UTF7:
            return "UTF-7";
        default:
            return nullptr;
    }
}

// Single bytes of 932 that iconv's table leaves out but the platform's has.
struct ExtraByte {
    uint8_t byte;
    char16_t unit;
};
constexpr ExtraByte k932Extras[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

char16_t ExtraDecode(uint32_t cp, uint8_t b) {
    if (cp == 932) {
        for (const auto& e : k932Extras) {
            if (e.byte == b) return e.unit;
        }
    }
    return kReplacement;
}

int ExtraEncode(uint32_t cp, char16_t c) {
    if (cp == 932) {
        for (const auto& e : k932Extras) {
            if (e.unit == c) return e.byte;
        }
    }
    return -1;
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

class ThreadConverters {
public:
    ThreadConverters() = default;
    ThreadConverters(const ThreadConverters&) = delete;
    ThreadConverters& operator=(const ThreadConverters&) = delete;
    ~ThreadConverters() {
        for (size_t i = 0; i < count_; ++i) {
            if (slots_[i].decode != kNoConverter) iconv_close(slots_[i].decode);
            if (slots_[i].encode != kNoConverter) iconv_close(slots_[i].encode);
        }
    }

    // Returns kNoConverter when iconv lacks the code page.
    iconv_t Get(uint32_t cp, bool decode) {
        Slot* s = Find(cp);
        if (s == nullptr) return kNoConverter;
        iconv_t& cd = decode ? s->decode : s->encode;
        if (cd == kNoConverter) {
            cd = decode ? iconv_open(kNativeUtf16, IconvName(cp))
                        : iconv_open(IconvName(cp), kNativeUtf16);
        }
        return cd;
    }

private:
    struct Slot {
        uint32_t cp;
        iconv_t decode;
        iconv_t encode;
    };

    Slot* Find(uint32_t cp) {
        for (size_t i = 0; i < count_; ++i) {
            if (slots_[i].cp == cp) return &slots_[i];
        }
        if (count_ == kSlots || IconvName(cp) == nullptr) return nullptr;
        slots_[count_] = Slot{cp, kNoConverter, kNoConverter};
        return &slots_[count_++];
    }

    static constexpr size_t kSlots = 8;  // more than the iconv-backed code pages
    Slot slots_[kSlots] = {};
    size_t count_ = 0;
};

thread_local ThreadConverters t_converters;

bool IconvTo16(uint32_t cp, std::string_view bytes, std::u16string* out) {
    iconv_t cd = t_converters.Get(cp, /*decode=*/true);
    if (cd == kNoConverter) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    size_t inleft = bytes.size();
    // These encodings never yield more units than bytes; grow only if one did.
    out->resize(bytes.size() + 8);
    size_t used = 0;
    bool flushed = false;
    while (!flushed) {
        if (out->size() - used < 4) out->resize(out->size() * 2);
        char* o = reinterpret_cast<char*>(out->data() + used);
        size_t oleft = (out->size() - used) * sizeof(char16_t);
        const size_t before = oleft;
        size_t r;
        if (inleft > 0) {
            r = iconv(cd, &in, &inleft, &o, &oleft);
        } else {
            r = iconv(cd, nullptr, nullptr, &o, &oleft);
            flushed = r != static_cast<size_t>(-1);
        }
        used += (before - oleft) / sizeof(char16_t);
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) {
            out->resize(out->size() * 2);
            flushed = false;
            continue;
        }
        if (inleft == 0) break;  // a shift state could not be closed; nothing left to write
        // EILSEQ or EINVAL: the byte at `in` does not start a character.
        if (used == out->size()) out->resize(out->size() * 2);
        (*out)[used++] = ExtraDecode(cp, static_cast<uint8_t>(*in));
        ++in;
        --inleft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out->resize(used);
    return true;
}

bool IconvFrom16(uint32_t cp, std::u16string_view text, std::string* out) {
    iconv_t cd = t_converters.Get(cp, /*decode=*/false);
    if (cd == kNoConverter) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const char* base = reinterpret_cast<const char*>(text.data());
    char* in = const_cast<char*>(base);
    size_t inleft = text.size() * sizeof(char16_t);
    out->resize(text.size() * 2 + 16);
    size_t used = 0;
    bool flushed = false;
    while (!flushed) {
        if (out->size() - used < 8) out->resize(out->size() * 2);
        char* o = out->data() + used;
        size_t oleft = out->size() - used;
        const size_t before = oleft;
        size_t r;
        if (inleft > 0) {
            r = iconv(cd, &in, &inleft, &o, &oleft);
        } else {
            r = iconv(cd, nullptr, nullptr, &o, &oleft);
            flushed = r != static_cast<size_t>(-1);
        }
        used += before - oleft;
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) {
            out->resize(out->size() * 2);
            flushed = false;
            continue;
        }
        if (inleft == 0) break;
        // The character at `in` has no encoding here: close any shift state, then
        // write the platform's replacement for it.
        const size_t pos = static_cast<size_t>(in - base) / sizeof(char16_t);
        const char16_t c = text[pos];
        size_t units = 1;
        if (IsHighSurrogate(c) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) units = 2;
        o = out->data() + used;
        oleft = out->size() - used;
        if (iconv(cd, nullptr, nullptr, &o, &oleft) == static_cast<size_t>(-1)) {
            out->resize(out->size() * 2);
            continue;  // retried with more room
        }
        used = out->size() - oleft;
        if (used == out->size()) out->resize(out->size() * 2);
        const int extra = ExtraEncode(cp, c);
        (*out)[used++] = extra >= 0 ? static_cast<char>(extra) : kDefaultChar;
        in += units * sizeof(char16_t);
        inleft -= units * sizeof(char16_t);
    }
    out->resize(used);
    return true;
}

bool IconvAvailable(uint32_t cp) {
    static const std::vector<uint32_t> available = [] {
        std::vector<uint32_t> cps;
        for (uint32_t c : {932u, 936u, 949u, 950u, CP_UTF7}) {
            iconv_t a = iconv_open(kNativeUtf16, IconvName(c));
            iconv_t b = iconv_open(IconvName(c), kNativeUtf16);
            if (a != kNoConverter && b != kNoConverter) cps.push_back(c);
            if (a != kNoConverter) iconv_close(a);
            if (b != kNoConverter) iconv_close(b);
        }
        return cps;
    }();
    return std::find(available.begin(), available.end(), cp) != available.end();
}

// ---------------------------------------------------------------------------
// Process and thread code pages

uint32_t InitialProcessCodePage() {
    const char* env = std::getenv("TARNIX_CODEPAGE");
    if (env != nullptr && *env != '\0') {
        char* end = nullptr;
        const unsigned long v = std::strtoul(env, &end, 10);
        if (*end == '\0' && v <= UINT32_MAX && IsValidCodePage(static_cast<uint32_t>(v))) {
            return static_cast<uint32_t>(v);
        }
    }
    return CP_UTF8;
}

std::atomic<uint32_t>& ProcessCodePageSlot() {
    static std::atomic<uint32_t> cp{InitialProcessCodePage()};
    return cp;
}

thread_local uint32_t t_code_page = 0;  // 0: follow the process code page

uint32_t Resolve(uint32_t cp) {
    return cp == CP_ACP || cp == CP_THREAD_ACP ? ThreadCodePage() : cp;
}

}  // namespace

uint32_t ProcessCodePage() {
    return ProcessCodePageSlot().load(std::memory_order_relaxed);
}

bool SetProcessCodePage(uint32_t cp) {
    if (!IsValidCodePage(cp)) return false;
    ProcessCodePageSlot().store(cp, std::memory_order_relaxed);
    return true;
}

uint32_t ThreadCodePage() {
    return t_code_page != 0 ? t_code_page : ProcessCodePage();
}

bool SetThreadCodePage(uint32_t cp) {
    if (cp != CP_ACP && !IsValidCodePage(cp)) return false;
    t_code_page = cp;
    return true;
}

bool IsValidCodePage(uint32_t cp) {
    switch (cp) {
        case CP_UTF8:
        case CP_UTF16LE:
        case CP_UTF16BE:
            return true;
        case CP_US_ASCII:
        case CP_LATIN1:
        case 1250:
        case 1251:
        case 1252:
            return SingleByteTableFor(cp) != nullptr;
        default:
            return IconvName(cp) != nullptr && IconvAvailable(cp);
    }
}

bool ToUtf16(uint32_t cp, std::string_view bytes, std::u16string* out) {
    cp = Resolve(cp);
    switch (cp) {
        case CP_UTF8:
            Utf8To16Into(bytes, out);
            return true;
        case CP_UTF16LE:
            Utf16BytesTo16(false, bytes, out);
            return true;
        case CP_UTF16BE:
            Utf16BytesTo16(true, bytes, out);
            return true;
        default:
            break;
    }
    if (const SingleByteTable* t = SingleByteTableFor(cp)) {
        SingleByteTo16(*t, bytes, out);
        return true;
    }
    if (IsValidCodePage(cp) && IconvTo16(cp, bytes, out)) return true;
    out->clear();
    return false;
}

bool FromUtf16(uint32_t cp, std::u16string_view text, std::string* out) {
    cp = Resolve(cp);
    switch (cp) {
        case CP_UTF8:
            Utf16To8Into(text, out);
            return true;
        case CP_UTF16LE:
            Utf16BytesFrom16(false, text, out);
            return true;
        case CP_UTF16BE:
            Utf16BytesFrom16(true, text, out);
            return true;
        default:
            break;
    }
    if (const SingleByteTable* t = SingleByteTableFor(cp)) {
        SingleByteFrom16(*t, text, out);
        return true;
    }
    if (IsValidCodePage(cp) && IconvFrom16(cp, text, out)) return true;
    out->clear();
    return false;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    Utf8To16Into(bytes, &out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    Utf16To8Into(text, &out);
    return out;
}

std::u16string AcpToUtf16(std::string_view bytes) {
    std::u16string out;
    ToUtf16(CP_ACP, bytes, &out);
    return out;
}

std::string Utf16ToAcp(std::u16string_view text) {
    std::string out;
    FromUtf16(CP_ACP, text, &out);
    return out;
}

bool IsLeadByte(uint32_t cp, uint8_t b) {
    switch (Resolve(cp)) {
        case 932:
            return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 936:
        case 949:
        case 950:
            return b >= 0x81 && b <= 0xFE;
        default:
            return false;
    }
}

}  // namespace tarnix
