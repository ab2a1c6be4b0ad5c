// kvconfig: the reminder's configuration program, on the host the build picked.
#include "app/kvconfig.h"
#include "platform/dos/dos.h"
#include "platform/host/system_host.h"

int main(int argc, char** argv) {
  kelvane::StartRuntime(kelvane::SystemHost(argc, argv));
  kelvane::KvconfigMain();
}
