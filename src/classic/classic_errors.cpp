// Errors of the classic objects (see classic_errors.h).
#include "classic/classic_errors.h"

#include <string>

#include "automation/error_channel.h"
#include "automation/script_error.h"

namespace tarnix {

HRESULT RaiseClassicError(HRESULT number, std::u16string_view text) {
    EXCEPINFO* record = CurrentExceptionRecord();
    if (!record) return number;
    HRESULT hr = RaiseAutomationError(0, text);
    record->scode = number;
    return hr;
}

HRESULT RaiseNotSupported(std::u16string_view member) {
    constexpr uint32_t kErrNotSupported = 445;
    return RaiseClassicError(ScriptErrorHResult(kErrNotSupported),
                             std::u16string(member) + u" is not supported on this platform");
}

}  // namespace tarnix
