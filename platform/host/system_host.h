// The host of the shipped programs, as the build picked it: the Unix terminal
// host or the Windows console host. The one place a main() gets its host.
#pragma once

#include "platform/host/host.h"

namespace kelvane {

// The host for this process, made at the first call (later calls return the
// same one). `argv` are the process arguments, argv[0] first.
Host SystemHost(int argc, char** argv);

}  // namespace kelvane
