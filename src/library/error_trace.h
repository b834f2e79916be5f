#pragma once
// The error trace (IErrorTrace): an in-memory log of timestamped lines that
// every script site keeps and that other threads may read.
//
// Each line is "MM-DD hh:mm:ss " (UTC, no year), the text and CR LF, stored
// as UTF-16 code units without byte-order mark; embedded null characters are
// kept. The log grows until Clear. One lock serialises Write, ReadAll and
// Clear, and is held across the three pieces of a line so that lines from
// different threads never interleave.

#include <string>
#include <string_view>

#include "automation/object_base.h"
#include "automation/unknown.h"
#include "platform/sync.h"
#include "platform/wintypes.h"

namespace tarnix {

class ErrorTraceObject final : public TableObject<ErrorTraceObject> {
public:
    // The current time in UTC; tests pass a fixed clock.
    using UtcClock = SYSTEMTIME (*)();

    explicit ErrorTraceObject(UtcClock clock = nullptr);  // nullptr: the system clock
    static InterfaceTable Table();

    // --- members ---------------------------------------------------------------
    HRESULT GetName(BSTR* name);
    HRESULT GetStartTime(DateValue* time);  // UTC of creation, whole seconds
    HRESULT Write(BSTR text);               // one line
    HRESULT ReadAll(BSTR* text);            // the whole log
    HRESULT Clear();                        // leaves the line "The log was cleared."

    // --- C++ access for the script host -----------------------------------------
    void SetName(std::u16string name);
    HRESULT WriteText(std::u16string_view text);

private:
    ~ErrorTraceObject() override = default;

    HRESULT AppendLine(const char16_t* text, size_t length);

    UtcClock clock_;
    DATE startTime_ = 0;
    CriticalSection lock_;  // guards name_ and log_
    std::u16string name_;
    ComPtr<IStream> log_;
};

}  // namespace tarnix
