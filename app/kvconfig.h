// kvconfig, the configuration program: writes, shows and checks the file.
// It is the file the reminder reads, handled through the reminder's own record
// and file code.
#pragma once

namespace kelvane {

// The whole program; parses the process arguments. Exit codes: 0 done (or
// --check within the limit), 1 --check finds a backup due or the dialogue's
// input ended, 2 bad usage or input, 3 the file cannot be read or is not a
// configuration file; a save that fails ends as the reminder's does.
[[noreturn]] void KvconfigMain();

}  // namespace kelvane
