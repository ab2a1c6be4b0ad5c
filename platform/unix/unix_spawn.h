// Running the backup program on a Unix host: spawned with every signal at
// its default, waited for with Ctrl-C and Ctrl-\\ left to it, the terminal
// handed over and taken back.
#pragma once

#include <string>
#include <vector>

#include "platform/host/host.h"

namespace kelvane {

class UnixTerminal;

// Runs `program` with `args` (argv[1] on) and waits for it; 0 when it was
// started, else the errno of the failed start. `terminal`, when not null
// and open, is handed to the program for its run; *end is set when an
// ending signal came meanwhile, *exit (when given) to how it ended.
int SpawnAndWait(std::string program, std::vector<std::string> args, UnixTerminal* terminal, EndEvent* end,
                 ChildExit* exit = nullptr);

}  // namespace kelvane
