#pragma once
// Opening disk files with the file store behind them.
//
// The program's own file openers (file streams, load sources, shared
// libraries of RegisterServer) open paths through OpenFileOrStore. When the
// system call fails because the file is missing, and the path lies below the
// application folder, the file store may still hold it (a file of a loaded
// package): the store's fallback then serves it. Libraries the program calls
// open files themselves and do not see package files.

#include <sys/types.h>

#include <string>

namespace tarnix {

// Called after open(2) failed with ENOENT or ENOTDIR: returns a descriptor
// or -1 (errno is then restored by the caller).
using FileOpenFallback = int (*)(const std::string& path, int flags, mode_t mode);
// Installed by the file store when it is made; nullptr removes it.
void SetFileOpenFallback(FileOpenFallback fallback);

// open(2), then the fallback as above. On failure errno is the system call's.
int OpenFileOrStore(const std::string& path, int flags, mode_t mode = 0666);

}  // namespace tarnix
