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
  host.SetEnv("PATH", "C:\\BIN;C:\\TOOLS");
  StartRuntime(host);
  InitEnvir();
  struct Case {
    const char* name;
    const char* found;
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
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(FINDFILE(c.name), c.found) << c.name;
}

}  // namespace
}  // namespace kelvane
