// "ADODB.Stream" over a memory stream of the stream core (see ado_stream.h).
#include "classic/ado_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "automation/safearray.h"
#include "automation/script_error.h"
#include "classic/adodb.h"
#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/file_system.h"
#include "classic/member_results.h"
#include "library/byte_view.h"
#include "library/file_system_core.h"
#include "platform/codepage.h"
#include "platform/file_open.h"

namespace tarnix {

namespace {

constexpr uint32_t kAdErrInvalidArgument = 3001;
constexpr uint32_t kAdErrOpeningFile = 3002;
constexpr uint32_t kAdErrReadFile = 3003;
constexpr uint32_t kAdErrWriteFile = 3004;
constexpr uint32_t kAdErrIllegalOperation = 3219;
constexpr uint32_t kAdErrFeatureNotAvailable = 3251;
constexpr uint32_t kAdErrObjectClosed = 3704;
constexpr uint32_t kAdErrObjectOpen = 3705;

constexpr LONG kAdReadAll = -1;
constexpr LONG kAdReadLine = -2;
constexpr LONG kAdWriteLine = 1;
constexpr LONG kAdSaveCreateNotExist = 1;
constexpr LONG kAdSaveCreateOverWrite = 2;
constexpr LONG kAdCR = 13;
constexpr LONG kAdLF = 10;
constexpr LONG kAdCRLF = -1;

// Bytes moved per piece when loading, saving, copying and searching lines.
constexpr ULONG kPiece = 65536;

HRESULT AdoError(uint32_t number, std::u16string_view text) {
    return RaiseClassicError(ScriptErrorHResult(number), text);
}

HRESULT InvalidArgument() {
    return AdoError(kAdErrInvalidArgument,
                    u"Arguments are of the wrong type, are out of acceptable range, or are in "
                    u"conflict with one another.");
}

HRESULT NotInThisContext() {
    return AdoError(kAdErrIllegalOperation, u"Operation is not allowed in this context.");
}

HRESULT WriteFailed() {
    return AdoError(kAdErrWriteFile, u"Write to file failed.");
}

struct CharsetName {
    const char16_t* name;
    uint32_t codePage;  // 0: the calling thread's code page
};

constexpr CharsetName kCharsets[] = {
    {u"unicode", CP_UTF16LE},
    {u"utf-16", CP_UTF16LE},
    {u"utf-16le", CP_UTF16LE},
    {u"unicodefffe", CP_UTF16BE},
    {u"utf-16be", CP_UTF16BE},
    {u"utf-8", CP_UTF8},
    {u"utf8", CP_UTF8},
    {u"utf-7", CP_UTF7},
    {u"us-ascii", CP_US_ASCII},
    {u"ascii", CP_US_ASCII},
    {u"iso-8859-1", CP_LATIN1},
    {u"latin1", CP_LATIN1},
    {u"windows-1250", 1250},
    {u"windows-1251", 1251},
    {u"windows-1252", 1252},
    {u"shift_jis", 932},
    {u"x-sjis", 932},
    {u"gb2312", 936},
    {u"gbk", 936},
    {u"ks_c_5601-1987", 949},
    {u"big5", 950},
    {u"x-ansi", 0},
    {u"_autodetect", 0},
    {u"ansi", 0},
};

// The byte order mark text written to an empty stream in this code page.
std::string_view MarkOf(uint32_t cp) {
    switch (cp) {
        case CP_UTF16LE:
            return std::string_view("\xFF\xFE", 2);
        case CP_UTF16BE:
            return std::string_view("\xFE\xFF", 2);
        case CP_UTF8:
            return std::string_view("\xEF\xBB\xBF", 3);
        default:
            return {};
    }
}

bool IsUtf16(uint32_t cp) {
    return cp == CP_UTF16LE || cp == CP_UTF16BE;
}

// The number of leading bytes of `bytes` that hold at most `units` UTF-16
// units of text in code page `cp` (*whole is false when the bytes ran out
// first). UTF-7 has no cheap boundary: it takes everything.
size_t PrefixBytes(uint32_t cp, std::string_view bytes, ULONGLONG units, bool* whole) {
    size_t at = 0;
    ULONGLONG got = 0;
    auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    while (got < units && at < bytes.size()) {
        size_t step = 1;
        ULONGLONG taken = 1;
        if (IsUtf16(cp)) {
            step = 2;
        } else if (cp == CP_UTF8) {
            const uint8_t b = byte(at);
            step = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
            if (step == 4) taken = 2;
            // A sequence cut short by malformed bytes ends where they start.
            for (size_t k = 1; k < step; ++k) {
                if (at + k < bytes.size() && (byte(at + k) & 0xC0) != 0x80) {
                    step = k;
                    taken = 1;
                    break;
                }
            }
        } else if (cp == CP_UTF7) {
            step = bytes.size() - at;
        } else if (IsLeadByte(cp, byte(at))) {
            step = 2;
        }
        if (at + step > bytes.size()) {
            *whole = false;
            return at;
        }
        // A surrogate pair is not split.
        if (got + taken > units) {
            *whole = true;
            return at;
        }
        at += step;
        got += taken;
    }
    *whole = got >= units;
    return at;
}

// The separator's bytes in code page `cp`.
std::string SeparatorBytes(LONG separator, uint32_t cp) {
    const std::u16string text = separator == kAdCR ? u"\r" : separator == kAdLF ? u"\n" : u"\r\n";
    std::string bytes;
    FromUtf16(cp, text, &bytes);
    return bytes;
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        const char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

bool IsMissingOrEmpty(const VARIANT& v) {
    const VARIANT* d = VariantDeref(&v);
    return IsMissingArgument(v) || d->vt == VT_EMPTY || d->vt == VT_NULL ||
           (d->vt == VT_BSTR && SysStringLen(d->bstrVal) == 0);
}

HRESULT WriteAllTo(int fd, const char* data, size_t size) {
    while (size) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return E_FAIL;
        data += n;
        size -= size_t(n);
    }
    return S_OK;
}

// Puts `temp` in place of `target`: over it, or only when it does not exist.
int PlaceFile(const std::string& temp, const std::string& target, bool overwrite) {
    if (overwrite) return rename(temp.c_str(), target.c_str());
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without the flag: a hard link fails on an existing target too.
    if (link(temp.c_str(), target.c_str()) != 0) return -1;
    unlink(temp.c_str());
    return 0;
}

}  // namespace

bool CharsetCodePage(std::u16string_view name, uint32_t* codePage) {
    for (const CharsetName& c : kCharsets) {
        if (SameNameIgnoringCase(name, c.name)) {
            *codePage = c.codePage;
            return true;
        }
    }
    return false;
}

InterfaceTable AdoStream::Table() {
    using S = AdoStream;
    return {u"Stream",
            classic::iid::IAdoStream,
            {
                PropGet(u"Size", 1, &S::GetSize),
                PropGet(u"EOS", 2, &S::GetEOS),
                PropGet(u"Position", 3, &S::GetPosition),
                PropPut(u"Position", 3, &S::PutPosition),
                PropGet(u"Type", 4, &S::GetType),
                PropPut(u"Type", 4, &S::PutType),
                PropGet(u"LineSeparator", 5, &S::GetLineSeparator),
                PropPut(u"LineSeparator", 5, &S::PutLineSeparator),
                PropGet(u"State", 6, &S::GetState),
                PropGet(u"Mode", 7, &S::GetMode),
                PropPut(u"Mode", 7, &S::PutMode),
                PropGet(u"Charset", 8, &S::GetCharset),
                PropPut(u"Charset", 8, &S::PutCharset),
                Method(u"Read", 9, &S::Read, Default(int(kAdReadAll))),
                Method(u"Open", 10, &S::Open, Optional(5)),
                Method(u"Close", 11, &S::Close),
                Method(u"SkipLine", 12, &S::SkipLine),
                Method(u"Write", 13, &S::Write),
                Method(u"SetEOS", 14, &S::SetEOS),
                Method(u"CopyTo", 15, &S::CopyTo, Default(int(kAdReadAll))),
                Method(u"Flush", 16, &S::Flush),
                Method(u"SaveToFile", 17, &S::SaveToFile, Default(int(kAdSaveCreateNotExist))),
                Method(u"LoadFromFile", 18, &S::LoadFromFile),
                Method(u"ReadText", 19, &S::ReadText, Default(int(kAdReadAll))),
                Method(u"WriteText", 20, &S::WriteText, Default(0)),
                Method(u"Cancel", 21, &S::Cancel),
            }};
}

// --- state ---------------------------------------------------------------------------

HRESULT AdoStream::CheckOpen() const {
    return content_ ? S_OK
                    : AdoError(kAdErrObjectClosed,
                               u"Operation is not allowed when the object is closed.");
}

HRESULT AdoStream::CheckType(LONG wanted) const {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    return type_ == wanted ? S_OK : NotInThisContext();
}

uint32_t AdoStream::CodePage() const {
    uint32_t cp = CP_UTF16LE;
    CharsetCodePage(charset_, &cp);
    return cp == CP_ACP ? ThreadCodePage() : cp;
}

ULONGLONG AdoStream::Length() {
    double size = 0;
    content_->GetSize(&size);
    return ULONGLONG(size);
}

HRESULT AdoStream::SeekTo(ULONGLONG position) {
    return content_->Seek(LONGLONG(position), STREAM_SEEK_SET, nullptr);
}

HRESULT AdoStream::GetSize(double* out) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    *out = double(Length());
    return S_OK;
}

HRESULT AdoStream::GetEOS(bool* out) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : content_->GetEOS(out);
}

HRESULT AdoStream::GetPosition(double* out) {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : content_->GetPosition(out);
}

// A position past the end lengthens the stream with zero bytes.
HRESULT AdoStream::PutPosition(double position) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    if (!(position >= 0) || position > 9007199254740992.0) return InvalidArgument();
    const ULONGLONG target = ULONGLONG(position);
    if (target > Length()) {
        hr = content_->SetSize(target);
        if (FAILED(hr)) return hr;
    }
    return SeekTo(target);
}

HRESULT AdoStream::GetType(LONG* out) {
    *out = type_;
    return S_OK;
}

// The type changes only at the start of the content (or while closed).
HRESULT AdoStream::PutType(LONG type) {
    if (type != kAdTypeBinary && type != kAdTypeText) return InvalidArgument();
    double position = 0;
    if (content_) content_->GetPosition(&position);
    if (position != 0) return NotInThisContext();
    type_ = type;
    return S_OK;
}

HRESULT AdoStream::GetLineSeparator(LONG* out) {
    *out = lineSeparator_;
    return S_OK;
}

HRESULT AdoStream::PutLineSeparator(LONG separator) {
    if (separator != kAdCR && separator != kAdLF && separator != kAdCRLF) return InvalidArgument();
    lineSeparator_ = separator;
    return S_OK;
}

HRESULT AdoStream::GetState(LONG* out) {
    *out = content_ ? kAdStateOpen : kAdStateClosed;
    return S_OK;
}

HRESULT AdoStream::GetMode(LONG* out) {
    *out = mode_;
    return S_OK;
}

HRESULT AdoStream::PutMode(LONG mode) {
    if (content_)
        return AdoError(kAdErrObjectOpen, u"Operation is not allowed when the object is open.");
    mode_ = mode;
    return S_OK;
}

HRESULT AdoStream::GetCharset(BSTR* out) {
    return TextResult(charset_, out);
}

// The character set changes only at the start of the content (or while closed).
HRESULT AdoStream::PutCharset(BSTR name) {
    const std::u16string_view given = name ? std::u16string_view(name) : u"";
    uint32_t cp = 0;
    if (!CharsetCodePage(given, &cp)) return InvalidArgument();
    double position = 0;
    if (content_) content_->GetPosition(&position);
    if (position != 0) return NotInThisContext();
    charset_ = std::u16string(given);
    return S_OK;
}

HRESULT AdoStream::Open(const VARIANT& source, const VARIANT& mode, const VARIANT&, const VARIANT&,
                        const VARIANT&) {
    if (content_)
        return AdoError(kAdErrObjectOpen, u"Operation is not allowed when the object is open.");
    // Opening a URL or a record is a provider feature; only the memory stream is offered.
    if (!IsMissingOrEmpty(source))
        return AdoError(kAdErrFeatureNotAvailable,
                        u"Object or provider is not capable of performing requested operation: "
                        u"open the stream without a source and use LoadFromFile");
    if (!IsMissingArgument(mode)) {
        Variant m;
        if (FAILED(VariantChangeType(&m, VariantDeref(&mode), 0, VT_I4))) return InvalidArgument();
        mode_ = m.lVal;
    }
    ComPtr<StreamObject> stream = NewObject<StreamObject>();
    HRESULT hr = stream->Open(kDefaultSpillThreshold);
    if (FAILED(hr)) return hr;
    content_ = std::move(stream);
    return S_OK;
}

HRESULT AdoStream::Close() {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    content_->Close();
    content_.Reset();
    return S_OK;
}

HRESULT AdoStream::Flush() {
    return CheckOpen();
}

HRESULT AdoStream::Cancel() {
    return S_OK;
}

// --- bytes ---------------------------------------------------------------------------

HRESULT AdoStream::TakeBytes(ULONGLONG max, std::string* bytes) {
    bytes->clear();
    double position = 0;
    content_->GetPosition(&position);
    const ULONGLONG length = Length();
    const ULONGLONG here = ULONGLONG(position);
    const ULONGLONG want = here < length ? std::min(max, length - here) : 0;
    bytes->resize(size_t(want));
    size_t done = 0;
    while (done < bytes->size()) {
        ULONG got = 0;
        const ULONG piece = ULONG(std::min<size_t>(bytes->size() - done, kPiece));
        HRESULT hr = content_->Read(bytes->data() + done, piece, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) break;
        done += got;
    }
    bytes->resize(done);
    return S_OK;
}

HRESULT AdoStream::WriteBytes(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ULONG written = 0;
        const ULONG piece = ULONG(std::min<size_t>(bytes.size() - done, kPiece));
        HRESULT hr = content_->Write(bytes.data() + done, piece, &written);
        if (FAILED(hr)) return hr;
        if (written == 0) return E_FAIL;
        done += written;
    }
    return S_OK;
}

HRESULT AdoStream::Read(LONG count, VARIANT* out) {
    HRESULT hr = CheckType(kAdTypeBinary);
    if (FAILED(hr)) return hr;
    if (count < kAdReadAll) return InvalidArgument();
    std::string bytes;
    hr = TakeBytes(count == kAdReadAll ? ~0ULL : ULONGLONG(count), &bytes);
    if (FAILED(hr)) return hr;
    // Nothing left to read gives Null, as loops over Read expect.
    if (bytes.empty()) {
        *out = VariantNull();
        return S_OK;
    }
    return VariantFromBytes(bytes.data(), bytes.size(), out);
}

HRESULT AdoStream::Write(const VARIANT& buffer) {
    HRESULT hr = CheckType(kAdTypeBinary);
    if (FAILED(hr)) return hr;
    // Only binary values: a string would be written as its UTF-16 storage.
    const VARIANT* v = VariantDeref(&buffer);
    if (!(v->vt & VT_ARRAY)) return InvalidArgument();
    ByteView view;
    if (FAILED(view.Read(*v))) return InvalidArgument();
    return WriteBytes(view.bytes());
}

HRESULT AdoStream::SetEOS() {
    HRESULT hr = CheckOpen();
    return FAILED(hr) ? hr : content_->SetEOS();
}

// --- text ----------------------------------------------------------------------------

HRESULT AdoStream::SkipMark() {
    double position = 0;
    content_->GetPosition(&position);
    const std::string_view mark = MarkOf(CodePage());
    if (position != 0 || mark.empty()) return S_OK;
    std::string head;
    HRESULT hr = TakeBytes(mark.size(), &head);
    if (FAILED(hr)) return hr;
    return head == mark ? S_OK : SeekTo(0);
}

HRESULT AdoStream::TakeCharacters(ULONGLONG count, std::u16string* text) {
    const uint32_t cp = CodePage();
    double position = 0;
    content_->GetPosition(&position);
    const ULONGLONG start = ULONGLONG(position);
    std::string bytes, piece;
    size_t used = 0;
    bool whole = false;
    for (;;) {
        HRESULT hr = TakeBytes(kPiece, &piece);
        if (FAILED(hr)) return hr;
        bytes += piece;
        used = PrefixBytes(cp, bytes, count, &whole);
        if (whole || start + bytes.size() >= Length()) break;
    }
    // Bytes that end the content in the middle of a character still go out
    // (as replacement characters) rather than being left unread for ever.
    if (!whole) used = bytes.size();
    HRESULT hr = SeekTo(start + used);
    if (FAILED(hr)) return hr;
    return ToUtf16(cp, std::string_view(bytes).substr(0, used), text) ? S_OK : E_INVALIDARG;
}

HRESULT AdoStream::TakeLine(std::u16string* text) {
    const uint32_t cp = CodePage();
    const std::string separator = SeparatorBytes(lineSeparator_, cp);
    const size_t align = IsUtf16(cp) ? 2 : 1;
    double position = 0;
    content_->GetPosition(&position);
    const ULONGLONG start = ULONGLONG(position);
    std::string bytes, piece;
    size_t from = 0;
    size_t found = std::string::npos;
    for (;;) {
        HRESULT hr = TakeBytes(kPiece, &piece);
        if (FAILED(hr)) return hr;
        bytes += piece;
        for (size_t at = from; at + separator.size() <= bytes.size(); at += align) {
            if (bytes.compare(at, separator.size(), separator) == 0) {
                found = at;
                break;
            }
        }
        if (found != std::string::npos || piece.empty()) break;
        // Resume the search where a separator cut by the piece boundary may start.
        const size_t keep = separator.size() - 1;
        from = bytes.size() > keep ? (bytes.size() - keep) / align * align : 0;
    }
    const size_t lineBytes = found == std::string::npos ? bytes.size() : found;
    const size_t consumed = found == std::string::npos ? bytes.size() : found + separator.size();
    HRESULT hr = SeekTo(start + consumed);
    if (FAILED(hr)) return hr;
    return ToUtf16(cp, std::string_view(bytes).substr(0, lineBytes), text) ? S_OK : E_INVALIDARG;
}

HRESULT AdoStream::ReadText(LONG count, BSTR* out) {
    HRESULT hr = CheckType(kAdTypeText);
    if (FAILED(hr)) return hr;
    if (count < kAdReadLine) return InvalidArgument();
    hr = SkipMark();
    if (FAILED(hr)) return hr;
    std::u16string text;
    if (count == kAdReadLine)
        hr = TakeLine(&text);
    else
        hr = TakeCharacters(count == kAdReadAll ? ~0ULL : ULONGLONG(count), &text);
    if (FAILED(hr)) return hr;
    return TextResult(text, out);
}

HRESULT AdoStream::SkipLine() {
    HRESULT hr = CheckType(kAdTypeText);
    if (FAILED(hr)) return hr;
    hr = SkipMark();
    if (FAILED(hr)) return hr;
    std::u16string ignored;
    return TakeLine(&ignored);
}

HRESULT AdoStream::WriteTextUnits(std::u16string_view text) {
    const uint32_t cp = CodePage();
    std::string bytes;
    if (Length() == 0) bytes = MarkOf(cp);
    std::string converted;
    if (!FromUtf16(cp, text, &converted)) return InvalidArgument();
    bytes += converted;
    return WriteBytes(bytes);
}

HRESULT AdoStream::WriteText(BSTR text, LONG options) {
    HRESULT hr = CheckType(kAdTypeText);
    if (FAILED(hr)) return hr;
    if (options != 0 && options != kAdWriteLine) return InvalidArgument();
    std::u16string all(BstrView(text));
    if (options == kAdWriteLine)
        all += lineSeparator_ == kAdCR ? u"\r" : lineSeparator_ == kAdLF ? u"\n" : u"\r\n";
    return WriteTextUnits(all);
}

// Binary streams copy bytes; text streams copy characters, which the target
// writes in its own character set when it is a text stream too.
HRESULT AdoStream::CopyTo(const VARIANT& target, LONG count) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    if (count < kAdReadAll) return InvalidArgument();
    ComPtr<AdoStream> to(NativeOf<AdoStream>(target, classic::iid::IAdoStream));
    if (!to) return InvalidArgument();
    if (!to->IsOpen())
        return AdoError(kAdErrObjectClosed, u"Operation is not allowed when the object is closed.");
    const ULONGLONG limit = count == kAdReadAll ? ~0ULL : ULONGLONG(count);
    if (type_ == kAdTypeText) {
        hr = SkipMark();
        if (FAILED(hr)) return hr;
        std::u16string text;
        hr = TakeCharacters(limit, &text);
        if (FAILED(hr)) return hr;
        if (to->type_ == kAdTypeText) return to->WriteTextUnits(text);
        std::string bytes;
        FromUtf16(CodePage(), text, &bytes);
        return to->WriteBytes(bytes);
    }
    std::string piece;
    for (ULONGLONG left = limit; left > 0;) {
        hr = TakeBytes(std::min<ULONGLONG>(left, kPiece), &piece);
        if (FAILED(hr)) return hr;
        if (piece.empty()) break;
        hr = to->WriteBytes(piece);
        if (FAILED(hr)) return hr;
        left -= piece.size();
    }
    return S_OK;
}

// --- files ---------------------------------------------------------------------------

HRESULT AdoStream::LoadFromFile(BSTR path) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    std::string disk;
    hr = classic_fs::Map(path, &disk);
    if (FAILED(hr)) return hr;
    const int fd = OpenFileOrStore(disk, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (fd >= 0) close(fd);
        return AdoError(kAdErrOpeningFile, u"File could not be opened.");
    }
    // The file is read into a new content, so a failed read leaves the old one.
    ComPtr<StreamObject> loaded = NewObject<StreamObject>();
    hr = loaded->Open(kDefaultSpillThreshold);
    std::string buffer(kPiece, '\0');
    while (SUCCEEDED(hr)) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            hr = AdoError(kAdErrReadFile, u"File could not be read.");
            break;
        }
        if (n == 0) break;
        ULONG written = 0;
        hr = loaded->Write(buffer.data(), ULONG(n), &written);
    }
    close(fd);
    if (FAILED(hr)) return hr;
    hr = loaded->Seek(0, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    content_->Close();
    content_ = std::move(loaded);
    return S_OK;
}

HRESULT AdoStream::SaveToFile(BSTR path, LONG options) {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    if (options != kAdSaveCreateNotExist && options != kAdSaveCreateOverWrite)
        return InvalidArgument();
    std::string disk;
    hr = classic_fs::Map(path, &disk);
    if (FAILED(hr)) return hr;
    const bool overwrite = options == kAdSaveCreateOverWrite;
    struct stat existing {};
    const bool exists = stat(disk.c_str(), &existing) == 0;
    if (exists && (!overwrite || S_ISDIR(existing.st_mode) || !(existing.st_mode & S_IWUSR)))
        return WriteFailed();
    std::string temp;
    if (FAILED(fs::CreateTemporaryBeside(disk, &temp))) return WriteFailed();
    const int fd = open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    double position = 0;
    content_->GetPosition(&position);
    hr = fd < 0 ? E_FAIL : SeekTo(0);
    // The whole content is saved, wherever the position is.
    std::string piece;
    while (SUCCEEDED(hr)) {
        hr = TakeBytes(kPiece, &piece);
        if (FAILED(hr) || piece.empty()) break;
        hr = WriteAllTo(fd, piece.data(), piece.size());
    }
    SeekTo(ULONGLONG(position));
    if (SUCCEEDED(hr) && exists && fchmod(fd, existing.st_mode & 07777) != 0) hr = E_FAIL;
    if (SUCCEEDED(hr) && fsync(fd) != 0) hr = E_FAIL;
    if (fd >= 0 && close(fd) != 0) hr = E_FAIL;
    if (SUCCEEDED(hr) && PlaceFile(temp, disk, overwrite) != 0) hr = E_FAIL;
    if (FAILED(hr)) {
        unlink(temp.c_str());
        return WriteFailed();
    }
    return S_OK;
}

}  // namespace tarnix
