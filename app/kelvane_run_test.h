// For the whole runs of the reminder: the start-up fixture on the in-memory
// host (keys scripted, clock fixed, files and program runs recorded) and the
// fixture of the prompt and backup program, shared by the run test files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kelvane.h"
#include "app/test_config.h"
#include "platform/dos/pc_keys.h"
#include "platform/memory/memory_host.h"

namespace kelvane {

const char* const kProgramDir = "C:\\UTIL";
const char* const kDefaultFile = "C:\\UTIL\\KELVANE.KVC";

const std::string kBanner =
    "\n"
    " \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB7\n"
    " \xB3 Kelvane 2.03 \xBA  A backup reminder for your hard disk. Shareware.\n"
    " \xB3              \xBA  If Kelvane ever saves your data, please register.\n"
    " \xB3              \xBA  Copy it freely for friends, clubs and bulletin boards.\n"
    " \xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC  \n"
    "\n";

inline KeyStroke Key(char c) { return KeyForChar(static_cast<uint8_t>(c)); }

class KelvaneRun : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetProgramPath(std::string(kProgramDir) + "\\KELVANE.EXE");
    host.SetCurrentDirectory("C:\\WORK");
    host.AddDirectory("C:\\WORK");
    host.SetClock(DosDate{1991, 3, 8, 5}, DosTime{9, 30, 15, 0});
  }
  int Run(const std::string& tail = "") {
    host.SetCommandTail(tail);
    return host.Run(+[] { KelvaneMain(); });
  }
  void Config(const std::string& name, uint8_t cycles, uint16_t maxdays, const std::vector<TestEntry>& history,
              const std::string& command = "BACKUP") {
    host.AddFile(name, ConfigFileBytes(command, cycles, maxdays, history));
  }
  MemoryHost host;
};

// The prompt and the backup run, on a history due for its next backup.
class PromptRun : public KelvaneRun {
 protected:
  void SetUp() override {
    KelvaneRun::SetUp();
    host.AddFile("C:\\UTIL\\BACKUP.EXE", "program");
    host.SetEnv("PATH", "C:\\DOS;C:\\UTIL");
    host.SetEnv("COMSPEC", "C:\\COMMAND.COM");
    host.SetClock(DosDate{1991, 3, 20, 3}, DosTime{9, 30, 0, 0});
  }
  void Keys(const std::string& typed) {
    for (char c : typed) host.QueueKey(Key(c));
  }
  std::string File() const { return *host.FileData(kDefaultFile); }
};

// Screen legends for ExpectScreen: one letter per attribute of the colour
// scheme and of the monochrome one.
const char* const kColours = "0Fb 07s 1Fn 1Ey";
const char* const kMono = "0FW 07g";

// Compares `frame` with the expected screen testdata/NAME.screen, its
// attributes written as the letters of `legend`; with KELVANE_UPDATE_SCREENS
// set, writes the screen there instead.
void ExpectScreen(const MemoryHost::Frame& frame, const std::string& legend, const std::string& name);

}  // namespace kelvane
