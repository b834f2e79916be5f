// The read-ahead buffer of the stream core and the members that read and
// write lines and text.

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "automation/bstr.h"
#include "automation/error_channel.h"
#include "automation/safearray.h"
#include "library/stream_core.h"
#include "platform/codepage.h"

namespace tarnix {

namespace {

constexpr uint8_t kCR = '\r';
constexpr uint8_t kLF = '\n';

// Scratch strings that grew past this are given back after use.
constexpr size_t kScratchKeep = size_t(1) << 20;

uint8_t OtherTerminator(uint8_t terminator) {
    return terminator == kCR ? kLF : kCR;
}

// The first CR or LF in [p, p + n), or nullptr.
const uint8_t* FindTerminator(const uint8_t* p, size_t n) {
    const auto* lf = static_cast<const uint8_t*>(std::memchr(p, kLF, n));
    const size_t before = lf ? size_t(lf - p) : n;
    const auto* cr = static_cast<const uint8_t*>(std::memchr(p, kCR, before));
    return cr ? cr : lf;
}

// How the text members count characters in a code page.
enum class CharShape { kSingleByte, kUtf8, kUtf16, kDoubleByte };

CharShape ShapeOf(uint32_t cp) {
    switch (cp) {
        case CP_UTF8:
            return CharShape::kUtf8;
        case CP_UTF16LE:
        case CP_UTF16BE:
            return CharShape::kUtf16;
        default:
            // A page with lead bytes has at least one in 0x81..0xFE.
            for (unsigned b = 0x81; b <= 0xFE; ++b)
                if (IsLeadByte(cp, uint8_t(b))) return CharShape::kDoubleByte;
            return CharShape::kSingleByte;
    }
}

// Bytes of the character that starts with `lead`.
size_t CharBytes(CharShape shape, uint32_t cp, uint8_t lead) {
    switch (shape) {
        case CharShape::kUtf8:
            if (lead < 0xC0) return 1;
            if (lead < 0xE0) return 2;
            if (lead < 0xF0) return 3;
            if (lead < 0xF8) return 4;
            if (lead < 0xFC) return 5;
            if (lead < 0xFE) return 6;
            return 1;
        case CharShape::kUtf16:
            return 2;
        case CharShape::kDoubleByte:
            return IsLeadByte(cp, lead) ? 2 : 1;
        case CharShape::kSingleByte:
            break;
    }
    return 1;
}

template <class S>
void TrimScratch(S& s) {
    if (s.capacity() > kScratchKeep) S().swap(s);
}

}  // namespace

// --- read-ahead buffer ---------------------------------------------------------

HRESULT StreamObject::EnsureLineBuffer() {
    const uint32_t want = std::max<uint32_t>(ReadAheadSize(), 1);
    if (lineBuffer_ && (lineCapacity_ == want || Unread() > 0)) return S_OK;
    lineBuffer_.reset(new (std::nothrow) uint8_t[want]);
    if (!lineBuffer_) {
        lineCapacity_ = 0;
        return E_OUTOFMEMORY;
    }
    lineCapacity_ = want;
    bufferLength_ = 0;
    bufferPosition_ = 0;
    return S_OK;
}

HRESULT StreamObject::Refill(ULONG* got) {
    *got = 0;
    HRESULT hr = EnsureLineBuffer();
    if (FAILED(hr)) return hr;
    uint8_t* buffer = lineBuffer_.get();
    if (bufferPosition_ > 0) {
        std::memmove(buffer, buffer + bufferPosition_, Unread());
        bufferLength_ -= bufferPosition_;
        bufferPosition_ = 0;
    }
    const ULONG room = lineCapacity_ - bufferLength_;
    if (room == 0) return S_OK;
    ULONG read = 0;
    hr = DeviceRead(buffer + bufferLength_, room, &read);
    if (FAILED(hr)) return hr;
    read = std::min(read, room);
    if (read == 0) return S_OK;  // a pending terminator waits for the next bytes
    // The terminator that ended the last line may be half of a CR LF or LF CR
    // pair whose second byte only arrives now. It is pending only while no
    // bytes are buffered, so the new bytes start the buffer.
    if (pendingTerminator_ && bufferLength_ == 0 &&
        buffer[0] == OtherTerminator(pendingTerminator_))
        bufferPosition_ = 1;
    pendingTerminator_ = 0;
    bufferLength_ += read;
    *got = read;
    return S_OK;
}

HRESULT StreamObject::FillIfEmpty(bool* have) {
    while (Unread() == 0) {
        ULONG got = 0;
        HRESULT hr = Refill(&got);
        if (FAILED(hr)) return hr;
        if (got == 0) {
            *have = false;
            return S_OK;
        }
    }
    *have = true;
    return S_OK;
}

void StreamObject::DiscardReadAhead() {
    bufferLength_ = 0;
    bufferPosition_ = 0;
    pendingTerminator_ = 0;
}

HRESULT StreamObject::ReadLineBytes(std::string_view* line) {
    lineScratch_.clear();
    for (;;) {
        bool have = false;
        HRESULT hr = FillIfEmpty(&have);
        // A device that timed out ends a line it has started, like the end of data.
        if (hr == kStreamTimeoutStatus && !lineScratch_.empty())
            have = false;
        else if (FAILED(hr))
            return hr;
        if (!have) {
            if (lineScratch_.empty()) return kEndOfDataStatus;
            *line = lineScratch_;
            return S_OK;
        }
        const uint8_t* buffer = lineBuffer_.get();
        const uint8_t* start = buffer + bufferPosition_;
        const uint8_t* terminator = FindTerminator(start, Unread());
        const size_t limit = LineLengthLimit();
        if (limit > 0 && lineScratch_.size() + size_t((terminator ? terminator : start + Unread()) -
                                                      start) > limit)
            return LineTooLong();
        if (!terminator) {
            lineScratch_.append(reinterpret_cast<const char*>(start), Unread());
            bufferPosition_ = bufferLength_;
            continue;
        }
        const size_t length = size_t(terminator - start);
        bufferPosition_ += uint32_t(length) + 1;
        pendingTerminator_ = 0;
        if (bufferPosition_ == bufferLength_) {
            pendingTerminator_ = *terminator;
        } else if (buffer[bufferPosition_] == OtherTerminator(*terminator)) {
            ++bufferPosition_;
        }
        if (lineScratch_.empty()) {
            *line = std::string_view(reinterpret_cast<const char*>(start), length);
        } else {
            lineScratch_.append(reinterpret_cast<const char*>(start), length);
            *line = lineScratch_;
        }
        return S_OK;
    }
}

HRESULT StreamObject::LineTooLong() {
    const std::string text = "The line received is longer than the limit of " +
                             std::to_string(LineLengthLimit()) +
                             " bytes; the connection was closed";
    Close();
    TrimScratch(lineScratch_);
    return RaiseScriptError(text);
}

HRESULT StreamObject::ReadTextBytes(ULONGLONG count, std::string_view* bytes) {
    lineScratch_.clear();
    const uint32_t cp = TextCodePage();
    const CharShape shape = ShapeOf(cp);
    ULONGLONG taken = 0;  // characters begun
    size_t owed = 0;      // bytes still missing from the last character begun
    while (taken < count || owed > 0) {
        bool have = false;
        HRESULT hr = FillIfEmpty(&have);
        if (hr == kStreamTimeoutStatus && taken > 0) break;
        if (FAILED(hr)) return hr;
        if (!have) break;
        const uint8_t* from = lineBuffer_.get() + bufferPosition_;
        const uint8_t* end = lineBuffer_.get() + bufferLength_;
        const uint8_t* p = from;
        if (owed > 0) {
            const size_t k = std::min(owed, size_t(end - p));
            p += k;
            owed -= k;
        } else if (shape == CharShape::kSingleByte) {
            const size_t k = size_t(std::min<ULONGLONG>(count - taken, ULONGLONG(end - p)));
            p += k;
            taken += k;
        } else {
            while (p < end && taken < count) {
                const size_t n = CharBytes(shape, cp, *p);
                ++taken;
                if (n > size_t(end - p)) {
                    owed = n - size_t(end - p);
                    p = end;
                    break;
                }
                p += n;
            }
        }
        lineScratch_.append(reinterpret_cast<const char*>(from), size_t(p - from));
        bufferPosition_ = uint32_t(p - lineBuffer_.get());
    }
    if (taken == 0) return kEndOfDataStatus;
    *bytes = lineScratch_;
    return S_OK;
}

HRESULT StreamObject::ReadRest(std::string* bytes) {
    constexpr size_t kPiece = 65536;
    constexpr size_t kLimit = 0xFFFFFFFFu;  // 4 GB
    bytes->clear();
    try {
        for (;;) {
            const size_t old = bytes->size();
            bytes->resize(old + kPiece);
            ULONG got = 0;
            HRESULT hr = ReadBuffered(bytes->data() + old, ULONG(kPiece), &got);
            bytes->resize(old + (SUCCEEDED(hr) ? got : 0));
            if (hr == kStreamTimeoutStatus && !bytes->empty()) break;
            if (FAILED(hr)) return hr;
            if (got == 0) break;
            if (bytes->size() > kLimit) return DISP_E_OVERFLOW;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

uint32_t StreamObject::TextCodePage() const {
    const uint32_t cp = uint32_t(codePage_);
    return (cp == CP_ACP || cp == CP_THREAD_ACP) ? ThreadCodePage() : cp;
}

HRESULT StreamObject::BytesToBstr(std::string_view bytes, BSTR* text) {
    if (!ToUtf16(TextCodePage(), bytes, &textScratch_)) return E_INVALIDARG;
    *text = SysAllocStringLen(textScratch_.data(), UINT(textScratch_.size()));
    TrimScratch(textScratch_);
    TrimScratch(lineScratch_);
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT StreamObject::WriteTextBytes(BSTR text, bool lineEnd) {
    if (!FromUtf16(TextCodePage(), BstrView(text), &writeScratch_)) return E_INVALIDARG;
    if (lineEnd) writeScratch_.append(bareLineFeeds_ ? "\n" : "\r\n");
    HRESULT hr = WriteAll(writeScratch_.data(), writeScratch_.size());
    TrimScratch(writeScratch_);
    return hr;
}

// --- members ---------------------------------------------------------------------

HRESULT StreamObject::GetCodePage(LONG* codePage) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    *codePage = codePage_;
    return S_OK;
}

HRESULT StreamObject::PutCodePage(LONG codePage) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    const bool threadPage = codePage == LONG(CP_ACP) || codePage == LONG(CP_THREAD_ACP);
    if (!threadPage && (codePage < 0 || !IsValidCodePage(uint32_t(codePage)))) return E_INVALIDARG;
    codePage_ = codePage;
    return S_OK;
}

HRESULT StreamObject::ReadLine(BSTR* line) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    *line = nullptr;
    std::string_view bytes;
    HRESULT hr = ReadLineBytes(&bytes);
    if (FAILED(hr)) return hr;
    return BytesToBstr(bytes, line);
}

HRESULT StreamObject::ReadRawLine(VARIANT* bytes) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    VariantInit(bytes);
    std::string_view line;
    HRESULT hr = ReadLineBytes(&line);
    if (FAILED(hr)) return hr;
    hr = VariantFromBytes(line.data(), line.size(), bytes);
    TrimScratch(lineScratch_);
    return hr;
}

HRESULT StreamObject::ReadText(LONG count, BSTR* text) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    *text = nullptr;
    std::string_view bytes;
    HRESULT hr = S_OK;
    if (count == 0) {
        *text = SysAllocStringLen(nullptr, 0);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    if (count > 0) {
        hr = ReadTextBytes(ULONGLONG(count), &bytes);
    } else if (ULONGLONG remaining = 0; KnownRemaining(&remaining)) {
        if (remaining > 0x7FFFFFFF) return DISP_E_OVERFLOW;
        if (remaining == 0) return kEndOfDataStatus;
        hr = ReadTextBytes(remaining, &bytes);
    } else {
        hr = ReadRest(&lineScratch_);
        if (SUCCEEDED(hr) && lineScratch_.empty()) hr = kEndOfDataStatus;
        bytes = lineScratch_;
    }
    if (FAILED(hr)) return hr;
    return BytesToBstr(bytes, text);
}

HRESULT StreamObject::WriteLine(BSTR text) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return WriteTextBytes(text, true);
}

HRESULT StreamObject::WriteText(BSTR text) {
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    return WriteTextBytes(text, false);
}

HRESULT StreamObject::WriteBlankLines(SHORT count) {
    constexpr int kBlock = 128;  // line ends per write
    static const auto kCrLfs = [] {
        std::array<char, 2 * kBlock> block{};
        for (int i = 0; i < kBlock; ++i) {
            block[size_t(2 * i)] = '\r';
            block[size_t(2 * i + 1)] = '\n';
        }
        return block;
    }();
    static const auto kLineFeeds = [] {
        std::array<char, kBlock> block{};
        block.fill('\n');
        return block;
    }();
    OwnershipGuard guard(*this);
    if (FAILED(guard.status())) return guard.status();
    if (count < 0) return E_INVALIDARG;
    const char* ends = bareLineFeeds_ ? kLineFeeds.data() : kCrLfs.data();
    const size_t width = bareLineFeeds_ ? 1 : 2;
    for (int left = count; left > 0;) {
        const int n = std::min(left, kBlock);
        HRESULT hr = WriteAll(ends, width * size_t(n));
        if (FAILED(hr)) return hr;
        left -= n;
    }
    return S_OK;
}

}  // namespace tarnix
