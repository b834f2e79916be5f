#pragma once
// Registration of the creatable stream classes: "Tarnix.Stream" (memory),
// "Tarnix.File", "Tarnix.Comm" and "Tarnix.PipeLine", under their CLSIDs,
// each marked as one of the system's own classes for the value format.

namespace tarnix {

// Registers the classes once; later calls do nothing.
void RegisterStreamClasses();

}  // namespace tarnix
