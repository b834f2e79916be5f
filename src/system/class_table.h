#pragma once
// The system's rules for the process's class table (the class registry of
// automation/class_registry.h: program identifier -> CLSID -> factory).
//
// Everything the program registers itself goes through one generic class
// factory that carries exactly one of:
//   - a program class: a creation function making a new instance;
//   - a script component path: the component is loaded through the
//     installed component loader (never on the main thread); any failure
//     gives CO_E_CLASSSTRING;
//   - an existing object: every creation hands out that object.
// The factory refuses aggregation (CLASS_E_NOAGGREGATION) and its
// LockServer succeeds.
//
// Classes that scripts register (record classes, components) are tracked so
// that the System object can drop them again when it goes.
//
// The start-up engine test runs a line of each language in a fresh engine
// created through the registry and reads back the object it made; a
// VBScript engine that cannot do that ends the process.

#include <string>
#include <string_view>

#include "automation/class_registry.h"
#include "automation/dispatch.h"

namespace tarnix {

// --- the generic class factory ------------------------------------------------------
ComPtr<IClassFactory> MakeProgramClassFactory(CreateInstanceFunction create);
ComPtr<IClassFactory> MakeExistingObjectFactory(IDispatch* object);
ComPtr<IClassFactory> MakeComponentFactory(std::u16string_view componentPath);

// Loads a script component by path (as Tarnix.LoadObject off the main
// thread) and returns its dispatch interface.
using ComponentLoader = HRESULT (*)(std::u16string_view path, IDispatch** out);
// nullptr: no loader (component factories then fail with CO_E_CLASSSTRING).
// Returns the previous loader.
ComponentLoader SetComponentLoader(ComponentLoader loader);

// --- registration -------------------------------------------------------------------
// Adds the program identifier (when not empty) and adds or replaces the
// factory of the class.
HRESULT RegisterTableClass(std::u16string_view progId, REFCLSID clsid, IClassFactory* factory);

// A record class named `progId` with the fields of `memberList` (blanks
// removed, lower-cased, split at commas, empty names dropped, sorted): its
// CLSID depends only on that field set. E_INVALIDARG for an empty name or a
// list without fields.
HRESULT RegisterRecordClass(std::u16string_view progId, std::u16string_view memberList,
                            CLSID* clsid);
// A script component class whose factory loads `componentPath`.
HRESULT RegisterComponentClass(std::u16string_view progId, REFCLSID clsid,
                               std::u16string_view componentPath);
// Unregisters every class that RegisterRecordClass or RegisterComponentClass
// registered.
void ForgetScriptRegisteredClasses();

// A made-up class identifier, different from every other one this process
// made.
CLSID NewProcessClsid();

// --- the start-up engine test -------------------------------------------------------
// The texts each engine runs; they make the global variable "scriptObject".
inline constexpr char16_t kVBScriptEngineTest[] = u"Set scriptObject = Err";
inline constexpr char16_t kJScriptEngineTest[] = u"var scriptObject = new Object()";
inline constexpr char kEngineFailureText[] = "Cannot initializes the scripting engine !!!";

// Creates the engine registered under `progId`, runs `code` (persistent)
// with a private site and reads the global "scriptObject": true when that is
// an object. The engine is closed afterwards.
bool ScriptEngineStarts(std::u16string_view progId, std::u16string_view code);

struct EngineCheck {
    bool vbscript = false;
    bool jscript = false;
};
EngineCheck CheckScriptEngines();

// The start-up check: when VBScript does not start, the failure text is
// shown (a terminal dialog with the caption when a person is there, else
// standard error and the system log) and the process ends with status 0.
// JScript is not tried here: its failure would be ignored, and starting a
// JScript engine costs a third of the program's start-up time; a script in
// that language reports the failure when it runs.
void RequireScriptEngines();

}  // namespace tarnix
