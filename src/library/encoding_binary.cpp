// Base64, Base32 and hexadecimal coding and raw deflate for the encoding
// object (see encoding_codecs.h).

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "library/encoding_codecs.h"
#include "platform/environment_setting.h"

namespace tarnix {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr uint8_t kNotInAlphabet = 0xFF;

// Decoding tables for the characters below 128.
struct DecodeTable {
    std::array<uint8_t, 128> value;
};

constexpr DecodeTable MakeBase64Table() {
    DecodeTable t{};
    for (auto& v : t.value) v = kNotInAlphabet;
    for (int i = 0; i < 64; ++i) t.value[uint8_t(kBase64Alphabet[i])] = uint8_t(i);
    t.value['-'] = 62;
    t.value['_'] = 63;
    return t;
}

constexpr DecodeTable MakeBase32Table() {
    DecodeTable t{};
    for (auto& v : t.value) v = kNotInAlphabet;
    for (int i = 0; i < 32; ++i) {
        const char c = kBase32Alphabet[i];
        t.value[uint8_t(c)] = uint8_t(i);
        if (c >= 'A' && c <= 'Z') t.value[uint8_t(c - 'A' + 'a')] = uint8_t(i);
    }
    return t;
}

constexpr DecodeTable MakeHexTable() {
    DecodeTable t{};
    for (auto& v : t.value) v = kNotInAlphabet;
    for (int i = 0; i < 10; ++i) t.value['0' + i] = uint8_t(i);
    for (int i = 0; i < 6; ++i) {
        t.value['A' + i] = uint8_t(10 + i);
        t.value['a' + i] = uint8_t(10 + i);
    }
    return t;
}

constexpr DecodeTable kBase64Table = MakeBase64Table();
constexpr DecodeTable kBase32Table = MakeBase32Table();
constexpr DecodeTable kHexTable = MakeHexTable();

uint8_t ValueOf(const DecodeTable& table, char16_t c) {
    return c < 128 ? table.value[c] : kNotInAlphabet;
}

int ClampBaseLine(int lineLength) {
    if (lineLength < 0) return 0;
    return lineLength > 76 ? 76 : lineLength;
}

// Inserts CR LF after every `line` characters of `body` (none when line
// is 0, and then the text is handed back without a copy).
std::u16string BreakLines(std::u16string body, int line) {
    if (line <= 0) return body;
    std::u16string out;
    out.resize(body.size() + 2 * (body.size() / size_t(line)));
    char16_t* w = out.data();
    const char16_t* r = body.data();
    size_t left = body.size();
    while (left >= size_t(line)) {
        std::memcpy(w, r, size_t(line) * sizeof(char16_t));
        w += line;
        r += line;
        left -= size_t(line);
        *w++ = u'\r';
        *w++ = u'\n';
    }
    std::memcpy(w, r, left * sizeof(char16_t));
    return out;
}

// Bit-group encoder shared by Base32 (5 bits) and Base64 (6 bits): the bytes
// as one big-endian bit string, a partial last group filled with zero bits,
// then '=' up to a whole block of `blockChars` characters.
std::u16string EncodeGroups(std::string_view bytes, const char* alphabet, int bits,
                            size_t blockBytes, size_t blockChars) {
    const size_t blocks = (bytes.size() + blockBytes - 1) / blockBytes;
    std::u16string out(blocks * blockChars, u'=');
    char16_t* w = out.data();
    const unsigned mask = (1u << bits) - 1;
    uint32_t acc = 0;
    int held = 0;
    for (unsigned char b : bytes) {
        acc = (acc << 8) | b;
        held += 8;
        while (held >= bits) {
            held -= bits;
            *w++ = char16_t(alphabet[(acc >> held) & mask]);
        }
        acc &= (1u << held) - 1;
    }
    if (held > 0) *w++ = char16_t(alphabet[(acc << (bits - held)) & mask]);
    return out;
}

// Base64 of whole three-byte groups four characters at a time: the hot
// path for large inputs.
std::u16string EncodeBase64(std::string_view bytes) {
    const size_t whole = bytes.size() / 3;
    std::u16string out(((bytes.size() + 2) / 3) * 4, u'=');
    char16_t* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < whole; ++i, p += 3) {
        const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        w[0] = char16_t(kBase64Alphabet[v >> 18]);
        w[1] = char16_t(kBase64Alphabet[(v >> 12) & 63]);
        w[2] = char16_t(kBase64Alphabet[(v >> 6) & 63]);
        w[3] = char16_t(kBase64Alphabet[v & 63]);
        w += 4;
    }
    const size_t rest = bytes.size() - whole * 3;
    if (rest > 0) {
        const uint32_t v = uint32_t(p[0]) << 16 | (rest == 2 ? uint32_t(p[1]) << 8 : 0);
        w[0] = char16_t(kBase64Alphabet[v >> 18]);
        w[1] = char16_t(kBase64Alphabet[(v >> 12) & 63]);
        if (rest == 2) w[2] = char16_t(kBase64Alphabet[(v >> 6) & 63]);
    }
    return out;
}

std::string DecodeGroups(std::u16string_view text, const DecodeTable& table, int bits) {
    std::string out;
    out.reserve(text.size() * size_t(bits) / 8 + 1);
    uint32_t acc = 0;
    int held = 0;
    for (char16_t c : text) {
        const uint8_t v = ValueOf(table, c);
        if (v == kNotInAlphabet) continue;
        acc = (acc << bits) | v;
        held += bits;
        if (held >= 8) {
            held -= 8;
            out.push_back(char(acc >> held));
            acc &= (1u << held) - 1;
        }
    }
    return out;
}

constexpr size_t kZlibStep = 16 * 1024;

// The output is full: anything but the end of the stream (or of the input)
// means the data inflates beyond the limit.
HRESULT ExpectStreamEnd(z_stream* z) {
    for (;;) {
        unsigned char probe;
        z->next_out = &probe;
        z->avail_out = 1;
        const int rc = inflate(z, Z_NO_FLUSH);
        if (z->avail_out == 0) return kInflateLimitExceeded;
        if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) return S_OK;
        if (rc == Z_MEM_ERROR) return E_OUTOFMEMORY;
        if (rc != Z_OK) return E_INVALIDARG;
    }
}

}  // namespace

std::u16string Base64Encode(std::string_view bytes, int lineLength) {
    return BreakLines(EncodeBase64(bytes), ClampBaseLine(lineLength));
}

std::u16string Base32Encode(std::string_view bytes, int lineLength) {
    return BreakLines(EncodeGroups(bytes, kBase32Alphabet, 5, 5, 8), ClampBaseLine(lineLength));
}

std::u16string HexEncode(std::string_view bytes, int lineLength) {
    int line = lineLength < 0 ? 0 : lineLength & ~1;
    if (line > 74) line = 76;
    std::u16string body(bytes.size() * 2, u'0');
    char16_t* w = body.data();
    for (unsigned char b : bytes) {
        *w++ = char16_t(kHexDigits[b >> 4]);
        *w++ = char16_t(kHexDigits[b & 15]);
    }
    return BreakLines(std::move(body), line);
}

std::string Base64Decode(std::u16string_view text) {
    return DecodeGroups(text, kBase64Table, 6);
}

std::string Base32Decode(std::u16string_view text) {
    return DecodeGroups(text, kBase32Table, 5);
}

std::string HexDecode(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() / 2 + 1);
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t high = ValueOf(kHexTable, text[i++]);
        if (high == kNotInAlphabet) continue;
        if (i == text.size()) {
            out.push_back(char(high));
            break;
        }
        // The partner is consumed whether or not it is a digit.
        const uint8_t low = ValueOf(kHexTable, text[i++]);
        out.push_back(char(low == kNotInAlphabet ? high : (high << 4) | low));
    }
    return out;
}

HRESULT DeflateBytes(std::string_view bytes, std::string* out) {
    out->clear();
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return E_OUTOFMEMORY;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());  // inputs reach here as array views (< 4 GiB)
    int rc = Z_OK;
    try {
        out->reserve(deflateBound(&z, uLong(bytes.size())));
        while (rc == Z_OK) {
            const size_t used = out->size();
            out->resize(used + kZlibStep);
            z.next_out = reinterpret_cast<Bytef*>(out->data() + used);
            z.avail_out = uInt(kZlibStep);
            rc = deflate(&z, Z_FINISH);
            out->resize(used + kZlibStep - z.avail_out);
        }
    } catch (const std::bad_alloc&) {
        rc = Z_MEM_ERROR;
    }
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        out->clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT InflateBytes(std::string_view bytes, size_t limit, std::string* out) {
    out->clear();
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return E_OUTOFMEMORY;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    HRESULT hr = S_OK;
    try {
        for (;;) {
            const size_t used = out->size();
            if (used >= limit) {
                hr = ExpectStreamEnd(&z);
                break;
            }
            const size_t step = std::min(kZlibStep, limit - used);
            out->resize(used + step);
            z.next_out = reinterpret_cast<Bytef*>(out->data() + used);
            z.avail_out = uInt(step);
            const int rc = inflate(&z, Z_NO_FLUSH);
            out->resize(used + step - z.avail_out);
            if (rc == Z_STREAM_END) break;
            if (rc == Z_MEM_ERROR) {
                hr = E_OUTOFMEMORY;
                break;
            }
            if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
                hr = E_INVALIDARG;
                break;
            }
            // Nothing more came although there was room: the input ended early.
            if (rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out > 0)) break;
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    inflateEnd(&z);
    if (FAILED(hr)) out->clear();
    return hr;
}

size_t InflateLimit() {
    static const size_t limit = SizeSetting("TARNIX_INFLATE_LIMIT", size_t(256) << 20);
    return limit;
}

}  // namespace tarnix
