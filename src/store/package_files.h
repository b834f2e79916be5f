#pragma once
// Packages and folders on disk: collecting a folder into package inputs
// (for `tarnix pack`), writing a package file atomically, and extracting
// a package into a folder (for `tarnix unpack`).

#include <string>
#include <vector>

#include "store/package_format.h"

namespace tarnix {

// The files and sub-folders below `folder`, as package inputs with
// lower-case names, the main script first, then folders and files in name
// order (a folder before what it holds). `mainScript` names the main script
// relative to `folder` ("" picks main.kem, or the only .kem file at the top).
// Files at `skip` (the package being written) are left out. Symbolic links
// to files are read; links to folders, and anything but files and folders,
// are left out. Two names that differ only in case are an error.
HRESULT CollectPackageFolder(const std::string& folder, const std::string& mainScript,
                             const std::vector<std::string>& skip,
                             std::vector<PackageInput>* inputs, std::string* error);

// Writes `bytes` to `path` through a temporary file in the same folder and
// a rename, so that no half-written file is left under that name.
// `executable` makes it mode 0755 (less the umask).
HRESULT WriteFileAtomically(const std::string& path, const std::string& bytes, bool executable,
                            std::string* error);

// Reads a whole disk file.
HRESULT ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// Extracts every entry of the package `image` below `folder` (made when
// missing). Names never leave the folder (the virtual path rule stops at its
// root), and a symbolic link met on the way is an error.
HRESULT ExtractPackage(const std::string& image, const std::string& folder, std::string* error);

}  // namespace tarnix
