#pragma once
// The script host's creatable classes: "Tarnix.Script" (CKemScript),
// "Tarnix.ScriptObject" (CKemScriptObject, a script component) and
// "Tarnix.ScriptContext" (CKemScriptContext, created by a transaction
// context when a script starts a transaction).

#include "automation/guid.h"

namespace tarnix {

namespace clsid {
constexpr CLSID Script = SpelledGuid(kClassGuidGroup, "Script");
constexpr CLSID ScriptContext = SpelledGuid(kClassGuidGroup, "ScriptContext");
constexpr CLSID ScriptObject = SpelledGuid(kClassGuidGroup, "ScriptObject");
}  // namespace clsid

// Registers the classes in the class registry (once).
void RegisterScriptClasses();

}  // namespace tarnix
