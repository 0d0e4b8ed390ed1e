#pragma once

namespace qvl {

// The body of the process entry: calls run and nothing else.
void launcher_main();

// Starts the launcher: assembles the window shell, builds the application
// context on its own thread and hands the main thread to the event loop. It
// does not return; the process ends with the loop's exit code, or with 101
// when start-up stops fatally.
[[noreturn]] void run();

}  // namespace qvl
