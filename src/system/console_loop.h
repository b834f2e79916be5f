#pragma once
// The console's command loop: a person types a command and its arguments,
// the script "<command>.kem" at the root of the file store runs with them,
// and the loop asks again until "exit" or the end of input.
//
// Ctrl+C while a command's script runs interrupts that script (it ends with
// a script error) and the loop goes on; at the prompt it keeps its usual
// meaning.

namespace tarnix {

class CKemShellApp;

// Runs the loop on the calling thread over the console and the Arguments of
// `shell` (the process's ShellApp(); another one in tests), which each
// command's script sees as "Shell".
void RunConsoleLoop(CKemShellApp& shell);

}  // namespace tarnix
