// Work a library linked into the program does when the process entry starts, after every static
// constructor has run: a library whose own globals may not be made yet at static-construction
// time (GoogleTest's flags, for the gMock bridge) sets itself up here.
#pragma once

namespace vesk::runtime {

/// Registers `hook` to be called by the first run_process of the process, before its entry.
/// Registering is safe from a static constructor; the hooks run in the order they came.
void at_process_start(void (*hook)());

/// Calls the registered hooks the first time it is called (run_process does).
void run_process_start_hooks();

}  // namespace vesk::runtime
