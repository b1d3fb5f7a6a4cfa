#pragma once
// The machine's lines on standard output, as a terminal program prints them: buffered, and
// handed to the system once a frame, so that a flood of lines costs no write call per line.

namespace ConsoleLog {

// Gives standard output a large buffer and makes it the machine's log sink (call before anything
// is printed).
void use_stdout();

} // namespace ConsoleLog
