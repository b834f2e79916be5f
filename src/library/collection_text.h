#pragma once
// Text helpers shared by the collections' Join and Split members.

#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace tarnix {

// Appends the text form of a value: a BSTR as it is (null as empty), any
// other value through VariantChangeType(VARIANT_ALPHABOOL) to BSTR, so that
// booleans read True and False. Fails with the conversion's status.
HRESULT AppendTextForm(const VARIANT& value, std::u16string* out);

// The pieces of `text` cut at `separator` (non-empty): a,,b gives a, "" and
// b; a trailing separator adds nothing. A separator of exactly one space
// selects whitespace mode: whitespace before a piece is skipped and
// trailing whitespace removed, so runs of blanks separate once. The text
// ends at its first zero character.
std::vector<std::u16string_view> SplitPieces(std::u16string_view text,
                                             std::u16string_view separator);

// The Split members of the lists: the pieces of `text` (as SplitPieces cuts
// them) as string values. An empty separator would never advance and gives
// E_INVALIDARG.
HRESULT SplitIntoValues(std::u16string_view text, std::u16string_view separator,
                        std::vector<Variant>* values);

// A string VARIANT holding `text`; E_OUTOFMEMORY when it cannot be allocated.
HRESULT MakeStringValue(std::u16string_view text, VARIANT* out);

}  // namespace tarnix
