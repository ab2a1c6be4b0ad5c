// The input is the command tail. The default configuration is present and
// within its limit; a second one beside it is due. A run that reaches the
// prompt is answered with N.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/config.h"
#include "app/kelvane.h"
#include "app/test_config.h"
#include "fuzz/fuzz_machine.h"
#include "platform/dos/pc_keys.h"
#include "platform/memory/memory_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvane;
  MemoryHost host;
  SetUpFuzzMachine(host);
  host.AddFile(kFuzzConfigName, ConfigFileBytes("BACKUP C:\\ A: /S", 2, 7, {{1, 1991, 3, 5, 14, 5}}));
  host.AddFile("C:\\UTIL\\WORK.KVC", ConfigFileBytes("NIGHTLY.BAT", 3, 1, {{2, 1991, 2, 1, 18, 0}}));
  host.AddFile("C:\\WORK\\SUB\\WORK.KVC", ConfigFileBytes("BACKUP", 1, 0, {}));
  host.SetCommandTail(std::string(reinterpret_cast<const char*>(data), size));
  host.QueueKey(KeyForChar('n'));
  int code;
  try {
    code = host.Run(+[] { KelvaneMain(); });
  } catch (const KeysExhausted&) {
    return 0;
  }
  // N runs no backup, and the default file exists: only a named file that
  // is missing is an error.
  if (code != 0 && code != 1) FuzzFailure("exit code " + std::to_string(code));
  if (CONFIGNAME.size() > 255) FuzzFailure("CONFIGNAME longer than 255 characters");
  if (!host.exec_calls.empty()) FuzzFailure("a backup ran though the answer was N");
  if (code == 1 && host.console.find(CONFIGNAME) == std::string::npos)
    FuzzFailure("the missing-file report does not name " + CONFIGNAME);
  if (host.screen_open) FuzzFailure("the full screen is still open after the end");
  return 0;
}
