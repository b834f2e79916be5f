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
//   MapPath path    the disk path of a virtual path below ApplicationPath
//                   (climbing stops at the root; the virtual folders do not count)
//   Folders         the virtual folders (read-only), changed by
//   AddFolder v, p / RemoveFolder v; the file store reads a path below a
//                   virtual folder from its disk folder (the longest wins)
//   Lock/Unlock/TryLock name
//                   the process's named locks (names ignore case): recursive,
//                   owned by a thread, released when a script thread ends
//   CreateObject    a new object by program identifier or by CLSID "{...}";
//                   a failure is raised with the registry's status as the
//                   script's error number (CO_E_CLASSSTRING, REGDB_E_CLASSNOTREG)
//   Sleep ms        suspends the calling thread (negative: for ever)
//   Config(s, k)    the configuration file (an INI file): without arguments
//                   an array of its section names, with a section an array
//                   of that section's key names, with both the value ("" when
//                   absent); written as Config(s, k) = v. Texts are in the
//                   system code page; a missing argument is "", an array or
//                   a plain IUnknown is a type mismatch (TYPE_E_TYPEMISMATCH).
//   ConfigFile      the configuration file's path: the main script's with
//                   the file name's extension replaced by ".ini" (".ini"
//                   appended when the name has none); a '.' in a folder name
//                   is never taken for an extension. Writable ('\' reads as
//                   '/', a relative path is taken below ApplicationPath).
//   RegisterClass name, members
//                   with a member list ("Name, Age"): the record class `name`
//                   whose CLSID depends only on the set of member names (order,
//                   case and blanks do not count); without: a script component
//                   file (see LoadObject)
//   Scripts         a new string list of the trace logs of all running scripts
//   Encoding, SysInfo, FileSystem
//                   the process-wide encoding, system information and file
//                   system objects (SysInfo: Nothing until that object
//                   exists)
//   LoadObject path[, onMainThread]
//                   a script component (script/script_object.h); the path is
//                   taken relative to the calling script's folder unless it
//                   starts with '\'. With onMainThread the component is made on
//                   the main thread (and callable from any thread); otherwise
//                   on the calling thread, where a pooled component is reused.
//                   A missing file raises "File not found : " and the path, a
//                   failed load "File \"file\", Line n : " and the description
//   RegisterClass name
//                   (without members) loads the component file and registers
//                   its ProgID and CLSID; creating that class loads the
//                   component as LoadObject does. A component without both
//                   raises "There are no components with registration info : "
//   LoadLibrary path[, mountFolder]
//                   mounts a package: a missing file, a folder or a file without
//                   the package trailer raises REGDB_E_CLASSNOTREG; a package
//                   raises E_NOTIMPL until packages can be read
//
// Creating the process's object runs the start-up engine test (class_table.h:
// a VBScript engine that cannot start ends the process) and registers the
// pseudo-classes "tarnix" and "shell" (whose factories hand out the existing
// System and application objects), the script host's classes and the
// library's collection and stream classes.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "automation/dispatch_map.h"
#include "automation/guid.h"
#include "library/dictionary.h"
#include "script/script.h"
#include "system/folders.h"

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
    HRESULT MapPath(BSTR path, BSTR* physical);
    HRESULT GetFolders(IDispatch** folders);
    HRESULT AddFolder(BSTR virtualPath, BSTR physicalPath);
    HRESULT RemoveFolder(BSTR virtualPath);
    HRESULT Lock(const VARIANT& name);
    HRESULT Unlock(const VARIANT& name);
    HRESULT TryLock(const VARIANT& name, bool* acquired);
    HRESULT CreateObject(BSTR progId, IDispatch** object);
    HRESULT Sleep(LONG milliseconds);
    HRESULT GetConfig(const VARIANT& section, const VARIANT& key, VARIANT* value);
    HRESULT PutConfig(const VARIANT& section, const VARIANT& key, const VARIANT& value);
    HRESULT GetConfigFile(BSTR* path);
    HRESULT PutConfigFile(BSTR path);
    HRESULT RegisterClass(BSTR name, const VARIANT& memberList);
    HRESULT GetScripts(IDispatch** list);
    HRESULT GetEncoding(IDispatch** object);
    HRESULT GetSysInfo(IDispatch** object);
    HRESULT GetFileSystem(IDispatch** object);
    HRESULT LoadObject(BSTR path, const VARIANT& onMainThread, IDispatch** object);
    HRESULT LoadLibrary(BSTR path, const VARIANT& mountFolder);

    // --- C++ access ----------------------------------------------------------------
    DictionaryObject* contents() const { return contents_.get(); }
    // The configuration file's path (system code page).
    std::string configFile() const;
    void SetConfigFile(std::string path);
    const std::shared_ptr<VirtualFolders>& folders() const { return folders_; }
    // The disk path of a virtual path through the virtual folders, or "".
    std::string ResolveFolder(std::string_view virtualPath) const {
        return folders_->ResolveFolder(virtualPath);
    }

private:
    ~CKemSystem() override = default;

    ComPtr<DictionaryObject> contents_;
    std::shared_ptr<VirtualFolders> folders_ = std::make_shared<VirtualFolders>();
    mutable std::mutex configLock_;  // guards configFile_
    std::string configFile_;
};

// The configuration file of a main script: the file name's extension (from
// its last '.', unless that starts the name) replaced by ".ini", or ".ini"
// appended.
std::string ConfigFileForScript(std::string_view scriptPath);

// Converts a script's argument to text: a missing argument (or Empty) is "",
// arrays and plain IUnknown values are TYPE_E_TYPEMISMATCH, anything else
// goes through the standard conversion to text.
HRESULT ArgumentText(const VARIANT& value, std::u16string* text);

// Makes a new System object the process's one (replacing an earlier one) and
// registers the pseudo-classes and the library classes.
// The path of a component or package a script names: a leading '/' is a
// disk path and stays as given; any other path is virtual, joined to the
// folder of the calling script's file unless it starts with '\', then
// normalised (and lower-cased when `lower`).
HRESULT ResolveScriptPath(std::u16string_view given, bool lower, std::string* out);
// The text a failed component load reports: "File not found : " and the
// path, or the place and description of the error.
std::u16string ComponentFailureText(const std::string& path, int status,
                                    const ScriptErrorFields& error);

ComPtr<CKemSystem> CreateSystemObject();
// The process's System object, or null before CreateSystemObject.
ComPtr<CKemSystem> SystemObject();
// Drops the process's System object and unregisters the pseudo-classes.
void ReleaseSystemObject();
// The process's System object as IDispatch with a new reference, or null:
// the form SetSystemObjectSource (script/script.h) takes.
IDispatch* SystemObjectDispatch();

}  // namespace tarnix
