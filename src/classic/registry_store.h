#pragma once
// The registry of WScript.Shell's RegRead, RegWrite and RegDelete: an INI
// file under the user's configuration folder,
//   $XDG_CONFIG_HOME/tarnix/registry.ini   (~/.config/tarnix/registry.ini)
// or the file the TARNIX_REGISTRY setting names.
//
// A key path "HKCU\Software\Maker\App\Name" is the section of its key
// ("HKEY_CURRENT_USER\Software\Maker\App", roots written out in full) and the
// value name "Name"; a path ending in '\' names the key's default value,
// stored under the name "@". Each value is stored as "<type>:<text>" with
// the type REG_SZ, REG_EXPAND_SZ, REG_DWORD (decimal) or REG_BINARY (hex
// bytes separated by blanks).
// Names compare without regard to case. A key exists while its section is
// in the file (RegWrite of a path ending in '\' creates it).

#include <string>
#include <string_view>

#include "automation/variant.h"

namespace tarnix {

// The store's file.
std::string RegistryStorePath();

// A key path split: the section of its key and the value name ("@" for the
// default value, "" when the path names the key itself for deletion).
// False for a path without a known root.
struct RegistryPath {
    std::string section;
    std::string name;
    bool isKey = false;  // ended in '\'
};
bool ParseRegistryPath(std::u16string_view path, RegistryPath* parsed);

// The value at `path` as RegRead gives it (strings, Long for REG_DWORD, an
// array of numbers for REG_BINARY). S_FALSE when there is no such value or key.
HRESULT RegistryRead(const RegistryPath& path, VARIANT* value);
// E_INVALIDARG for an unknown type or a value that the type cannot hold.
HRESULT RegistryWrite(const RegistryPath& path, const VARIANT& value, std::u16string_view type);
// S_FALSE when there was nothing to delete; a key goes with its subkeys.
HRESULT RegistryDelete(const RegistryPath& path);

}  // namespace tarnix
