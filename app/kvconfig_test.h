// For the whole runs of kvconfig: the in-memory machine it runs on, with
// the program in C:\UTIL and the user in C:\WORK, shared by its test files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kvconfig.h"
#include "app/test_config.h"
#include "platform/memory/memory_host.h"

namespace kelvane {

const char* const kDefault = "C:\\UTIL\\Kelvane.KVC";

class Kvconfig : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetProgramPath("C:\\UTIL\\KVCONFIG");
    host.SetCurrentDirectory("C:\\WORK");
    host.AddDirectory("C:\\WORK");
    host.AddDirectory("C:\\UTIL");
    host.SetClock(DosDate{1991, 3, 8, 5}, DosTime{9, 30, 0, 0});
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "kvconfig");
    host.SetArguments(args);
    host.console.clear();
    host.errors.clear();
    return host.Run(+[] { KvconfigMain(); });
  }
  std::string File(const std::string& name = kDefault) const { return host.FileData(name).value_or("<none>"); }
  MemoryHost host;
};

}  // namespace kelvane
