#pragma once
// File-backed IStreams for Save targets and Load sources given as paths.
//
// A script's path is a disk path: '\' and '/' both separate; a leading '/'
// is an absolute path; a leading '\' is relative to the application folder;
// anything else is relative to the current directory. Names are looked up
// without regard to letter case when the exact spelling does not exist.
//
// The save stream writes into a temporary file next to the target; Commit
// renames it over the target (keeping the permission bits of a file it
// replaces). A stream released without Commit removes the temporary file, so
// a Save that fails midway leaves the target as it was. The load stream opens
// the file read-only. Both buffer their I/O, answer IUnknown,
// ISequentialStream and IStream, and take no lock (one thread at a time).

#include <string>
#include <string_view>

#include "automation/interfaces.h"

namespace tarnix {

// The folder a leading '\' refers to, ending with '/': the application
// folder (AppPath) unless a folder is set here (the empty text unsets it).
void SetScriptPathAppFolder(std::string folder);
std::string ScriptPathAppFolder();

// The disk path (as given, before any case-insensitive lookup) of a
// script's path. A path in the application folder is normalised as a
// virtual path first ("." and ".." resolved without leaving the folder);
// one that cannot be (longer than a virtual path may be) gives "".
std::string ScriptDiskPath(std::u16string_view path);

// `diskPath` is used as it is apart from the case-insensitive lookup.
HRESULT CreateFileSaveStream(const std::string& diskPath, IStream** out);
HRESULT OpenFileLoadStream(const std::string& diskPath, IStream** out);

}  // namespace tarnix
