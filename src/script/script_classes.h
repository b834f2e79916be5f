#pragma once
// The script host's creatable classes: "Tarnix.Script" (CKemScript) and
// "Tarnix.ScriptContext" (CKemScriptContext, created by a transaction
// context when a script starts a transaction).

#include "automation/guid.h"

namespace tarnix {

namespace clsid {
constexpr CLSID Script = SpelledGuid(kClassGuidGroup, "Script");
constexpr CLSID ScriptContext = SpelledGuid(kClassGuidGroup, "ScriptContext");
}  // namespace clsid

// Registers both classes in the class registry (once).
void RegisterScriptClasses();

}  // namespace tarnix
