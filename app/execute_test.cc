#include "app/execute.h"

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"
#include "support/envir.h"

namespace kelvane {
namespace {

TEST(FindFile, ExtensionRulesAndSearchOrder) {
  MemoryHost host;
  host.SetCurrentDirectory("C:\\WORK");
  host.AddFile("C:\\WORK\\LOCAL.BAT", "");
  host.AddFile("C:\\BIN\\LOCAL.COM", "");
  host.AddFile("C:\\BIN\\BOTH.EXE", "");
  host.AddFile("C:\\BIN\\BOTH.COM", "");
  host.AddFile("C:\\BIN\\ONLY.BAT", "");
  host.AddFile("C:\\TOOLS\\T.EXE", "");
  // 253 characters: each name searched with its extension passes 255, and
  // cut at 255 the first would be that of the file BACKUP.C.
  const std::string deep = "C:\\" + std::string(243, 'D') + "\\BACKUP";
  host.AddFile(deep + ".C", "not the program");
  host.SetEnv("PATH", "C:\\BIN;C:\\TOOLS");
  StartRuntime(host);
  InitEnvir();
  struct Case {
    std::string name;
    std::string found;
    // clang-format off
  } cases[] = {
      {"BOTH", "C:\\BIN\\BOTH.COM"},        // .COM before .EXE
      {"ONLY", "C:\\BIN\\ONLY.BAT"},        // then .BAT
      {"LOCAL", "C:\\BIN\\LOCAL.COM"},      // each extension along the whole PATH first
      {"local.bat", "C:\\WORK\\LOCAL.BAT"}, // a full name: the current directory first
      {"T.EXE", "C:\\TOOLS\\T.EXE"},
      {"C:\\TOOLS\\T.EXE", "C:\\TOOLS\\T.EXE"},
      {"C:\\BIN\\T.EXE", ""},               // a directory: PATH is not searched
      {"NOWHERE", ""},
      {"NOTE.TXT", " not executable"},
      {"NOTE. TXT", " not executable"},
      {"NAME.", ""},                        // only dots: no extension, so .COM/.EXE/.BAT
      {deep, ""},                           // searched whole, never cut
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(FINDFILE(c.name), c.found) << c.name.substr(0, 40);
}

}  // namespace
}  // namespace kelvane
