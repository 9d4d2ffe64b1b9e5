// Whether the program runs as a console program. Diagnostic lines of some
// units (the morphology binding, the index description reader) go to
// standard output only then. Every program on this platform has a console,
// so the flag starts true; a program that runs detached may turn it off once
// at start. Thread-safe (an atomic flag).
#pragma once

namespace core {

[[nodiscard]] bool IsConsoleProgram();
void SetConsoleProgram(bool on);

}  // namespace core
