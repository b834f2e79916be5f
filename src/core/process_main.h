#pragma once
// The process from start to end: start-up in order, one script thread (or
// the service dispatcher), the main thread's call loop, and termination.

#include <functional>
#include <string>

namespace tarnix {

// Runs the program for main()'s parameters and returns the exit status.
// `packaged`: the executable carries a package (ExecutableHasPackage), whose
// first file is then the main script; every token is an argument.
int ProcessMain(int argc, char** argv, bool packaged);

// Service mode ("-Dispatch name"): the service layer installs the dispatcher
// that runs the named service; it returns the exit status. Without one the
// process reports that it cannot run as a service.
using ServiceDispatcher = std::function<int(const std::string& serviceName, bool stepDebug)>;
void SetServiceDispatcher(ServiceDispatcher dispatcher);

}  // namespace tarnix
