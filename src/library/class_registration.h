#pragma once
// The registration shared by the library's creatable classes: each class
// under its CLSID and program identifier, marked as one of the system's own
// classes for the value format.

#include <cstddef>

#include "automation/class_registry.h"

namespace tarnix {

struct LibraryClass {
    const char16_t* progId;
    CLSID clsid;
    CreateInstanceFunction create;
};

void RegisterLibraryClasses(const LibraryClass* classes, size_t count);

template <size_t N>
void RegisterLibraryClasses(const LibraryClass (&classes)[N]) {
    RegisterLibraryClasses(classes, N);
}

}  // namespace tarnix
