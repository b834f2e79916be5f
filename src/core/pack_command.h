#pragma once
// The package commands of the executable:
//
//   tarnix pack FOLDER [-o FILE.pkg] [--exe FILE] [--main NAME]
//       writes a package of FOLDER (lower-case names, the main script
//       first); --exe writes a copy of this executable with the package
//       appended: a single-file application that runs its main script.
//   tarnix unpack PACKAGE [-l | -o FOLDER]
//       lists a package (or an executable carrying one) or extracts it.

namespace tarnix {

// argv[1] is "pack" or "unpack"; true when `command` is one of them.
bool IsPackageCommand(const char* command);
// Runs the command; returns the process exit status (0 done, 1 failed,
// 2 usage error).
int RunPackageCommand(int argc, char** argv);

}  // namespace tarnix
