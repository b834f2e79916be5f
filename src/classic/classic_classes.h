#pragma once
// Registration of the classic objects' program identifiers.

namespace tarnix {

// "Scripting.Dictionary", "WScript.Shell", "WScript.Network" (once per process).
void RegisterClassicClasses();

}  // namespace tarnix
