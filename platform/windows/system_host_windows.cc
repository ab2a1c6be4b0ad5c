/*
 * Builds one WindowsHost from the first call's arguments; later arguments are ignored.
 */
#include "platform/host/system_host.h"
#include "platform/windows/windows_host.h"

namespace kelvane {

Host SystemHost(int argc, char** argv) {
  static WindowsHost host(argc, argv);
  return host;
}

}  // namespace kelvane
