// kelvane: the backup reminder, on the host the build picked.
#include "app/kelvane.h"
#include "platform/dos/dos.h"
#include "platform/host/system_host.h"

int main(int argc, char** argv) {
  kelvane::StartRuntime(kelvane::SystemHost(argc, argv));
  kelvane::KelvaneMain();
}
