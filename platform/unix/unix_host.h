// The Unix host: the machine as a DOS program sees it, on Linux and Unix.
// The full screen is shown in the user's terminal. Each of the five parts
// implements its interface itself; UnixHost only holds them together.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host/device_screen.h"
#include "platform/unix/unix_console.h"
#include "platform/unix/unix_desktop.h"
#include "platform/unix/unix_files.h"
#include "platform/unix/unix_lookup.h"
#include "platform/unix/unix_zone.h"

namespace kelvane {

class UnixTerminal;
class UnixProcess;

// The screen part: the terminal, made at the first OpenScreen.
class UnixScreen : public DeviceScreen {
 public:
  explicit UnixScreen(UnixConsole& console) : console_(console) {}
  int VideoMode() override;
  // With no terminal on a desktop, the run goes on in a terminal window of
  // its own, through `process` (which must outlive this screen).
  FullScreen OpenScreen() override;
  void CloseScreen() override;
  void set_process(UnixProcess* process) { process_ = process; }
  // Whether the run leaves text to read in its terminal: it never showed the
  // full screen, or wrote after putting the user's screen back.
  bool LeftTextToRead() const { return !shown_ || console_.sent > sent_at_close_; }
  // The screen device is always the terminal (null before the first open).
  UnixTerminal* terminal() const;

 private:
  std::unique_ptr<ScreenDevice> MakeScreenDevice() override;
  void FlushConsoleText() override;
  void BellWithoutScreen() override;
  void WaitWithoutScreen(uint16_t milliseconds) override;

  UnixConsole& console_;
  UnixProcess* process_ = nullptr;
  int video_mode_ = -1;  // asked once: the answer may mean reading terminfo
  bool shown_ = false;   // the full screen was shown and put away
  uint64_t sent_at_close_ = 0;
};

// The clock part: the local zone, read once; left to the C library when TZ is
// set or the file is one the reader does not take.
class UnixClock : public DeviceClock {
 public:
  using DeviceClock::DeviceClock;
  DosDate GetDate() override;
  DosTime GetTime() override;
  int64_t UnixTime(const DosDate& date, const DosTime& time) override;

 private:
  void LocalTime(time_t t, struct tm* out);

  enum class Zone { kUnread, kOwn, kLibrary } zone_state_ = Zone::kUnread;
  TzifZone zone_;
};

// The process part: arguments, environment, the programs it runs, its end.
class UnixProcess : public HostProcess {
 public:
  UnixProcess(int argc, char** argv, UnixNameLookup& names, UnixFiles& files, UnixConsole& console,
              UnixScreen& screen)
      : argc_(argc), argv_(argv), names_(names), files_(files), console_(console), screen_(screen) {}

  std::string CommandTail() override;
  std::vector<std::string> Arguments() override;
  std::string GetEnv(std::string_view name) override;
  std::string CurrentDirectory() override;
  std::string ProgramPath() override;
  OwnFolder ProgramFolder() override;
  std::string DosName(std::string_view host_path) override;
  std::string DosText(std::string_view host_text) override;
  std::string ProgramName(std::string_view word, std::string* why) override;
  int Exec(std::string_view path, std::string_view params, EndEvent* end = nullptr,
           ChildExit* exit = nullptr) override;
  [[noreturn]] void Terminate(int code) override;
  // Inside a graphical session with no terminal: opens a terminal window
  // running the program again with the same arguments; true once the run
  // there has reported, false where none could be opened (the user told).
  bool ContinueInTerminalWindow();
  // What this run is to a terminal window (see ReportFromWindow); asked once,
  // at the start.
  WindowRun window_run = WindowRun::kOrdinary;

 private:
  // The command interpreter in DOS form.
  std::string Comspec();
  // The host program of the command interpreter; "" with *error when the
  // host COMSPEC names nothing that can be found.
  std::string HostShell(int* error);
  // A host name (a word typed, a path) in DOS form, remembered so that the
  // program's upper-casing of it leads back to the same parts.
  std::string HandOut(std::string_view host_path);

  int argc_;
  char** argv_;
  UnixNameLookup& names_;
  UnixFiles& files_;
  UnixConsole& console_;
  UnixScreen& screen_;
  bool program_known_ = false;
  std::string program_dos_;
  std::string program_host_;  // the program's real host path, "" when unknown
  OwnFolder folder_;          // learnt with the program's path
};

class UnixHost {
 public:
  // `argv` are the process arguments (argv[0] first). Does no work beyond
  // keeping them and, in a terminal window opened for the run, reporting
  // there: the within-limit run must cost no more than it needs.
  UnixHost(int argc, char** argv);
  UnixHost(const UnixHost&) = delete;
  UnixHost& operator=(const UnixHost&) = delete;

  operator Host() { return Host{files, process, clock, console, screen}; }

  // The name lookup with its caches, shared by the files and the process.
  UnixNameLookup names;
  UnixConsole console;
  UnixFiles files{names};
  UnixScreen screen{console};
  UnixClock clock{screen};
  UnixProcess process;
};

}  // namespace kelvane
