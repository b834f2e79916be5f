// Process settings read from the environment.
#include "platform/environment_setting.h"

#include <cstdlib>

namespace tarnix {

size_t SizeSetting(const char* name, size_t fallback) {
    const char* given = std::getenv(name);
    if (!given || !*given) return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(given, &end, 10);
    if (!end || *end != '\0' || value == 0 || given[0] == '-') return fallback;
    return size_t(value);
}

}  // namespace tarnix
