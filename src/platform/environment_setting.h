#pragma once
// Process settings read from the environment (the TARNIX_* variables).

#include <cstddef>

namespace tarnix {

// The positive whole number that the variable `name` holds, or `fallback`
// when it is unset, empty, not a number or 0.
size_t SizeSetting(const char* name, size_t fallback);

}  // namespace tarnix
