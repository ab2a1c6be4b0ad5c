// The Windows console host: the machine as a DOS program sees it on Windows,
// where names, attributes, PATH, COMSPEC and error numbers are the system's
// own, with the full screen shown in the console's own cells. Each of the
// five parts implements its interface itself; WindowsHost only holds them
// together.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host/device_screen.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/windows_stdio.h"

namespace kelvane {

class WindowsConsole;

// The screen part: the console's own screen buffer, made at the first
// OpenScreen.
class WindowsScreen : public DeviceScreen {
 public:
  explicit WindowsScreen(WindowsStdio& stdio) : stdio_(stdio) {}
  int VideoMode() override;
  // The screen device is always the console (null before the first open).
  WindowsConsole* console() const;

 private:
  std::unique_ptr<ScreenDevice> MakeScreenDevice() override;
  void FlushConsoleText() override;
  void BellWithoutScreen() override;
  void WaitWithoutScreen(uint16_t milliseconds) override;

  WindowsStdio& stdio_;
};

// The clock part: the system's local clock and zone rules.
class WindowsClock : public DeviceClock {
 public:
  using DeviceClock::DeviceClock;
  DosDate GetDate() override;
  DosTime GetTime() override;
  int64_t UnixTime(const DosDate& date, const DosTime& time) override;
};

// The process part: arguments, environment, the programs it runs, its end.
class WindowsProcess : public HostProcess {
 public:
  // The arguments are taken from the process's own (UTF-16) command line,
  // so that no name is lost to the ANSI code page; `argv` serves only when
  // there is none.
  WindowsProcess(int argc, char** argv, WindowsFiles& files, WindowsStdio& stdio, WindowsScreen& screen);

  std::string CommandTail() override;
  std::vector<std::string> Arguments() override;
  std::string GetEnv(std::string_view name) override;
  std::string CurrentDirectory() override;
  std::string ProgramPath() override;
  // A Windows copy keeps its file beside it.
  OwnFolder ProgramFolder() override { return {}; }
  std::string DosName(std::string_view host_path) override;
  std::string DosText(std::string_view host_text) override;
  // Windows names are DOS names ('/' taken as '\\'); a relative one is made
  // absolute by the program itself.
  std::string ProgramName(std::string_view word, std::string*) override { return DosName(word); }
  int Exec(std::string_view path, std::string_view params, EndEvent* end = nullptr,
           ChildExit* exit = nullptr) override;
  [[noreturn]] void Terminate(int code) override;

 private:
  std::vector<std::string> args_;
  WindowsFiles& files_;
  WindowsStdio& stdio_;
  WindowsScreen& screen_;
};

class WindowsHost {
 public:
  WindowsHost(int argc, char** argv) : process(argc, argv, files, stdio, screen) {}
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

  operator Host() { return Host{files, process, clock, stdio, screen}; }

  WindowsFiles files;
  WindowsStdio stdio;
  WindowsScreen screen{stdio};
  WindowsClock clock{screen};
  WindowsProcess process;
};

}  // namespace kelvane
