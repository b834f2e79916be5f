#pragma once
// The process's paths: the running executable, the main script, the
// application folder and the main script's virtual path.
//
// Set at start-up and when the main script is chosen; read by every layer
// (the file store maps virtual paths below AppPath, the system object
// reports ScriptName and MapPath). Setting the main script also makes
// AppPath the current directory. Reads and writes are guarded by one lock;
// the accessors return copies.

#include <string>
#include <string_view>

namespace tarnix {

// Full path of the running executable (/proc/self/exe, resolved once).
std::string ExePath();
// Full path of the main script; the executable's until a script is chosen.
std::string ScriptFullPath();
// The folder of ScriptFullPath, ending with '/'.
std::string AppPath();
// '\' followed by the main script's file name; empty while there is none.
std::string MainScript();

// Chooses the main script from a command-line token: the token is made an
// absolute, normalised path (relative to the current directory; '\' read as
// '/'), ScriptFullPath takes it, AppPath becomes its folder, the current
// directory moves there, and MainScript becomes '\' + the file name.
// "." and ".." are resolved by name (symlinks stay as given). False (nothing
// changed) when the folder cannot be entered, or the token is empty or names
// a folder ("dir/").
bool SetMainScriptPath(std::string_view token);

// Without a main script (the console): makes `folder` (relative to the
// current directory) AppPath and the current directory; ScriptFullPath and
// MainScript stay. False (nothing changed) when it cannot be entered.
bool SetApplicationFolder(std::string_view folder);

// For a main script taken from a package: MainScript only.
void SetMainScriptVirtual(std::string_view virtualPath);

// For a script the console runs by name from the application folder:
// ScriptFullPath becomes AppPath + `fileName` and MainScript '\' + it;
// AppPath and the current directory stay.
void SetConsoleScript(std::string_view fileName);

}  // namespace tarnix
