#pragma once
// CKemSystem: the root of the script object model, one per process. Every
// script sees it as the named item "Tarnix"; it can also be created as
// "tarnix". It holds the state scripts share across threads and engines.
//
//     ComPtr<CKemSystem> system = CreateSystemObject();   // at start-up
//     script->AddScriptItem(u"Tarnix", system->dispatch());
//     ...
//     ReleaseSystemObject();                               // at process end
//
// Members:
//   Item (default)  get/put of Contents at a key (by-reference keys and values
//                   are followed to their value)
//   Contents        the shared dictionary (ArrayMode off: numbers are keys)
//   _NewEnum        enumeration of the Contents keys
//   Version         the program caption
//   ApplicationName the main script's full path (the executable's before one
//                   is chosen)
//   ApplicationPath its folder, ending with '/'
//   ScriptName      the virtual path of the script running on the calling
//                   thread; ApplicationName when none runs
//   CreateObject    a new object by program identifier or by CLSID "{...}";
//                   a failure is raised with the registry's status as the
//                   script's error number (CO_E_CLASSSTRING, REGDB_E_CLASSNOTREG)
//   Sleep ms        suspends the calling thread (negative: for ever)
//
// Creating the process's object also registers the pseudo-classes "tarnix"
// and "shell" (whose factories hand out the existing System and application
// objects) and the library's collection and stream classes.

#include "automation/dispatch_map.h"
#include "automation/guid.h"
#include "library/dictionary.h"

namespace tarnix {

// The made-up class identifiers of the pseudo-classes.
constexpr CLSID kSystemPseudoClsid = SpelledGuid(0x9465FFFF, "Tarnix");
constexpr CLSID kShellPseudoClsid = SpelledGuid(0x9465FFFF, "Shell");

class CKemSystem final : public DispatchMapObject<CKemSystem> {
public:
    CKemSystem();
    static std::vector<DispEntry> DispatchEntries();

    // --- members -------------------------------------------------------------------
    HRESULT GetItem(const VARIANT& key, VARIANT* value);
    HRESULT PutItem(const VARIANT& key, const VARIANT& value);
    HRESULT GetContents(IDispatch** contents);
    HRESULT NewEnum(IUnknown** enumerator);
    HRESULT GetVersion(BSTR* caption);
    HRESULT GetApplicationName(BSTR* path);
    HRESULT GetApplicationPath(BSTR* path);
    HRESULT GetScriptName(BSTR* path);
    HRESULT CreateObject(BSTR progId, IDispatch** object);
    HRESULT Sleep(LONG milliseconds);

    // --- C++ access ----------------------------------------------------------------
    DictionaryObject* contents() const { return contents_.get(); }

private:
    ~CKemSystem() override = default;

    ComPtr<DictionaryObject> contents_;
};

// Makes a new System object the process's one (replacing an earlier one) and
// registers the pseudo-classes and the library classes.
ComPtr<CKemSystem> CreateSystemObject();
// The process's System object, or null before CreateSystemObject.
ComPtr<CKemSystem> SystemObject();
// Drops the process's System object and unregisters the pseudo-classes.
void ReleaseSystemObject();
// The process's System object as IDispatch with a new reference, or null:
// the form SetSystemObjectSource (script/script.h) takes.
IDispatch* SystemObjectDispatch();

}  // namespace tarnix
