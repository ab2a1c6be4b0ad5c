// The machine the whole-program fuzz targets run on: the reminder installed
// in C:\UTIL beside its backup programs, started from C:\WORK on a fixed day.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/memory/memory_host.h"

namespace kelvane {

inline constexpr const char* kFuzzConfigName = "C:\\UTIL\\KELVANE.KVC";

inline void SetUpFuzzMachine(MemoryHost& host) {
  host.SetProgramPath("C:\\UTIL\\KELVANE.EXE");
  host.SetCurrentDirectory("C:\\WORK");
  host.AddDirectory("C:\\WORK");
  host.SetClock(DosDate{1991, 3, 8, 5}, DosTime{9, 30, 15, 0});
  host.AddFile("C:\\UTIL\\BACKUP.EXE", "MZ");
  host.AddFile("C:\\UTIL\\NIGHTLY.BAT", "@BACKUP C:\\ A: /S\r\n");
  host.AddFile("C:\\COMMAND.COM", "");
  host.SetEnv("PATH", "C:\\UTIL");
  host.SetEnv("COMSPEC", "C:\\COMMAND.COM");
}

// A broken promise: says what and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void FuzzFailure(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace kelvane
