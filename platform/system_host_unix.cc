/*
 * Provides one UnixHost per process, built from the first call's arguments.
 */
#include "platform/system_host.h"
#include "platform/unix_host.h"

namespace kelvane {

Host& SystemHost(int argc, char** argv) {
  static UnixHost host(argc, argv);
  return host;
}

}  // namespace kelvane
