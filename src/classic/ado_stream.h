#pragma once
// "ADODB.Stream": the classic byte and text stream that ASP sites use for
// downloads and for text files in a chosen character set, a face over a
// memory stream of the stream core (library/stream_core.h).
//
// The content is bytes; Position and Size count bytes in both types. A text
// stream converts through its Charset ("Unicode" by default, UTF-16LE): text
// written at the start of an empty stream gets the byte order mark of
// "Unicode" (FF FE), "UnicodeFFFE" (FE FF) and "utf-8" (EF BB BF), and a
// mark at the start of the content is skipped by ReadText. SaveToFile writes
// a temporary file beside the target and renames it over the target, so the
// target is complete or untouched. Errors keep the classic numbers: 3001
// bad argument, 3002 file could not be opened, 3004 write to file failed,
// 3219 not allowed in this context, 3704 closed, 3705 open.

#include <string>

#include "automation/object_base.h"
#include "library/stream_core.h"

namespace tarnix {

constexpr LONG kAdTypeBinary = 1;
constexpr LONG kAdTypeText = 2;

// The code page of a character set name as scripts give it ("utf-8",
// "Unicode", "iso-8859-1", "windows-1252", "x-ansi", ...), ignoring case;
// false for an unknown name.
bool CharsetCodePage(std::u16string_view name, uint32_t* codePage);

class AdoStream final : public TableObject<AdoStream> {
public:
    AdoStream() = default;
    static InterfaceTable Table();

    HRESULT GetSize(double* out);
    HRESULT GetEOS(bool* out);
    HRESULT GetPosition(double* out);
    HRESULT PutPosition(double position);
    HRESULT GetType(LONG* out);
    HRESULT PutType(LONG type);
    HRESULT GetLineSeparator(LONG* out);
    HRESULT PutLineSeparator(LONG separator);
    HRESULT GetState(LONG* out);
    HRESULT GetMode(LONG* out);
    HRESULT PutMode(LONG mode);
    HRESULT GetCharset(BSTR* out);
    HRESULT PutCharset(BSTR name);
    HRESULT Read(LONG count, VARIANT* out);
    HRESULT Open(const VARIANT& source, const VARIANT& mode, const VARIANT& options,
                 const VARIANT& user, const VARIANT& password);
    HRESULT Close();
    HRESULT SkipLine();
    HRESULT Write(const VARIANT& buffer);
    HRESULT SetEOS();
    HRESULT CopyTo(const VARIANT& target, LONG count);
    HRESULT Flush();
    HRESULT SaveToFile(BSTR path, LONG options);
    HRESULT LoadFromFile(BSTR path);
    HRESULT ReadText(LONG count, BSTR* out);
    HRESULT WriteText(BSTR text, LONG options);
    HRESULT Cancel();

    // --- C++ access (CopyTo between streams) ----------------------------------------
    bool IsOpen() const { return bool(content_); }
    // Appends/overwrites bytes at the position, as Write does.
    HRESULT WriteBytes(std::string_view bytes);
    // Writes text in the stream's character set, as WriteText does.
    HRESULT WriteTextUnits(std::u16string_view text);

private:
    ~AdoStream() override = default;

    HRESULT CheckOpen() const;
    HRESULT CheckType(LONG wanted) const;
    uint32_t CodePage() const;
    ULONGLONG Length();
    // Up to `max` bytes from the position (which moves past them).
    HRESULT TakeBytes(ULONGLONG max, std::string* bytes);
    // Skips a byte order mark of the character set at the start of the content.
    HRESULT SkipMark();
    // The text of the next line (without its separator) or of `count` characters.
    HRESULT TakeLine(std::u16string* text);
    HRESULT TakeCharacters(ULONGLONG count, std::u16string* text);
    HRESULT SeekTo(ULONGLONG position);

    ComPtr<StreamObject> content_;  // null while closed
    LONG type_ = kAdTypeText;
    LONG lineSeparator_ = -1;  // adCRLF; 13 adCR, 10 adLF
    LONG mode_ = 0;
    std::u16string charset_ = u"Unicode";
};

}  // namespace tarnix
