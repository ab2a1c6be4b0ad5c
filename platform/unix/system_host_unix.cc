/*
 * Builds one UnixHost from the first call's arguments; later calls reuse it.
 */
#include "platform/host/system_host.h"
#include "platform/unix/unix_host.h"

namespace kelvane {

Host SystemHost(int argc, char** argv) {
  static UnixHost host(argc, argv);
  return host;
}

}  // namespace kelvane
