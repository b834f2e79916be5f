#pragma once
// The program's caption, "Tarnix Version 1.0 Build 1": the title of message
// dialogs and of the console, and the console's first line. Filled from the
// version numbers fixed at build time (major and minor as one digit each,
// then the build number in decimal).

#include <string>

namespace tarnix {

// UTF-8; the same text for the whole process.
const std::string& ProgramCaption();
const std::u16string& ProgramCaption16();

}  // namespace tarnix
