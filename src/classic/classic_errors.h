#pragma once
// Errors of the classic objects: a classic number with its own text.

#include <string_view>

#include "automation/dispatch.h"

namespace tarnix {

// Fills the current exception record with `number` (the script's
// Err.Number) and `text`, and returns DISP_E_EXCEPTION for the member to
// return. Without a current record only `number` is returned.
HRESULT RaiseClassicError(HRESULT number, std::u16string_view text);

// "<member> is not supported on this platform" (error 445, "Object doesn't
// support this action", in number).
HRESULT RaiseNotSupported(std::u16string_view member);

}  // namespace tarnix
