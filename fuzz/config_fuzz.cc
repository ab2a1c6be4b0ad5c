// The input is a configuration and history file. Each input runs the whole
// reminder three times on it: a new backup (after a refused key), a forced
// redo, and a backup cancelled at the prepare message and then declined.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "app/kelvane.h"
#include "fuzz/fuzz_machine.h"
#include "platform/dos/pc_keys.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

struct Script {
  const char* tail;
  const char* keys;
};

constexpr Script kScripts[] = {
    {"", "qy\r"},
    {"/F", "r\r"},
    {"", "y\x1bn"},
};

// A recorded backup rewrites the whole record: the command, its 0, and 58
// bytes of set count, limit and history.
void CheckSavedRecord(const std::string& file) {
  size_t end = file.find('\0');
  if (end == std::string::npos || end > 255) FuzzFailure("saved record has no command of 0-255 characters");
  if (file.size() != end + 59)
    FuzzFailure("saved record is " + std::to_string(file.size()) + " bytes for a command of " +
                std::to_string(end));
}

void RunOnce(const std::string& config, const Script& script) {
  MemoryHost host;
  SetUpFuzzMachine(host);
  host.AddFile(kFuzzConfigName, config);
  host.SetCommandTail(script.tail);
  for (const char* c = script.keys; *c != 0; ++c) host.QueueKey(KeyForChar(static_cast<uint8_t>(*c)));
  int code;
  try {
    code = host.Run(+[] { KelvaneMain(); });
  } catch (const KeysExhausted&) {
    return;  // the run wanted more keys than the script has
  }
  // The file exists and the backup programs start, so only the two reports
  // about the configured command can end a run with an error, and the
  // refusal of a program path ("Path not found") or command line too long to
  // run uncut, which runs nothing.
  const bool refused = host.console.find("\"Command line longer than 255 characters\"") != std::string::npos ||
                       host.console.find("\"Path not found\"") != std::string::npos;
  if (code == 5 && !host.exec_calls.empty()) FuzzFailure("error 5 though the backup program started");
  if (code != 0 && code != 3 && code != 4 && !(code == 5 && refused))
    FuzzFailure("exit code " + std::to_string(code));
  if (host.console.find("The backup history file has been updated") != std::string::npos) {
    if (host.exec_calls.size() != 1) FuzzFailure("history updated without one backup run");
    std::optional<std::string> saved = host.FileData(kFuzzConfigName);
    if (!saved) FuzzFailure("configuration file gone after the save");
    CheckSavedRecord(*saved);
  }
  if (host.screen_open) FuzzFailure("the full screen is still open after the end");
}

}  // namespace
}  // namespace kelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string config(reinterpret_cast<const char*>(data), size);
  for (const kelvane::Script& script : kelvane::kScripts) kelvane::RunOnce(config, script);
  return 0;
}
