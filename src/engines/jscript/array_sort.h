#pragma once
// Array.prototype.sort as a stable merge sort: equal keys keep their order,
// so every run of a script gives the same result.

#include "duktape.h"

namespace tarnix::jscript {

// Replaces Array.prototype.sort of the heap's global Array.
void InstallArraySort(duk_context* ctx);

}  // namespace tarnix::jscript
