// kvconfig: the reminder's configuration program, on the Unix host.
#include "app/kvconfig.h"
#include "platform/dos.h"
#include "platform/unix_host.h"

int main(int argc, char** argv) {
  static kelvane::UnixHost host(argc, argv);
  kelvane::StartRuntime(host);
  kelvane::KvconfigMain();
}
