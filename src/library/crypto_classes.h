#pragma once
// Registration of the creatable cryptography classes: "Tarnix.Hash",
// "Tarnix.RSA", "Tarnix.Cipher", "Tarnix.Random" and "Tarnix.Identity",
// under their CLSIDs, each marked as one of the system's own classes.

namespace tarnix {

// Registers the classes once; later calls do nothing.
void RegisterCryptoClasses();

}  // namespace tarnix
