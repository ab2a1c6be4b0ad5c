/*
 * Answers a DOS program's questions about its arguments, environment, clock and screen from
 * Windows calls, and runs and ends programs for it. The arguments are split once, at construction,
 * and served from that list; the environment, directories and time are asked of the system at each
 * call. Names and values come from the system as UTF-16 and are converted before they leave.
 * Console text goes through the shared stdio part, which is flushed before a child starts and
 * again at the end. At the end the flush comes before the look for an output fault, since the
 * flush itself may meet one.
 */
#include "platform/windows/windows_host.h"

#include <windows.h>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos_path.h"
#include "platform/host/console_fault.h"
#include "platform/terminal/colour_mode.h"
#include "platform/windows/command_line.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_spawn.h"
#include "platform/windows/windows_stdio.h"

namespace kelvane {

WindowsProcess::WindowsProcess(int argc, char** argv, WindowsFiles& files, WindowsStdio& stdio,
                               WindowsScreen& screen)
    : files_(files), stdio_(stdio), screen_(screen) {
  const wchar_t* line = GetCommandLineW();
  if (line != nullptr) {
    std::wstring_view w(line);
    // On Windows wchar_t is a 16-bit UTF-16 unit, so copying unit by unit loses nothing, surrogate
    // pairs included.
    std::u16string u(w.begin(), w.end());
    for (const std::u16string& arg : SplitCommandLine(u))
      args_.push_back(Narrow(std::wstring(arg.begin(), arg.end())));
  } else {
    for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i]);
  }
}

std::string WindowsProcess::CommandTail() {
  std::string tail;
  // Starts at 1 to leave out the program's own name. An argument that held blanks comes apart into
  // words here, and no quotes are put back.
  for (size_t i = 1; i < args_.size(); ++i) {
    for (const std::string& word : SplitBlanks(args_[i])) {
      if (!tail.empty()) tail += ' ';
      tail += Cp437FromHostName(DosFormOfPath(word, true));
    }
  }
  return tail;
}

namespace {

std::string EnvironmentValue(std::string_view name) {
  std::wstring key = Wide(name);
  // Without a buffer the call returns the size with the closing zero, with one the length without
  // it, so the second resize drops the zero. An unset variable and an empty one both give "".
  DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(n);
  return DosFromWide(value);
}

}  // namespace

std::string WindowsProcess::GetEnv(std::string_view name) { return EnvironmentValue(name); }

std::string WindowsProcess::CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n);
  if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return DosFromWide(dir);
}

std::string WindowsProcess::ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    // A path that does not fit is cut and the full buffer size returned, so only a smaller result
    // is a whole path. The buffer grows from 260 to 520, 1040 and so on.
    if (n < path.size()) {
      path.resize(n);
      return DosFromWide(path);
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> WindowsProcess::Arguments() { return args_; }

std::string WindowsProcess::DosName(std::string_view host_path) {
  return Cp437FromHostName(DosFormOfPath(host_path, false));
}

std::string WindowsProcess::DosText(std::string_view host_text) { return Cp437FromHostName(host_text); }

DosDate WindowsClock::GetDate() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DosDate{t.wYear, t.wMonth, t.wDay, t.wDayOfWeek};
}

int64_t WindowsClock::UnixTime(const DosDate& date, const DosTime& time) {
  // The date and time normalised first (month 13, day 0 ... carry over, as
  // on the other hosts), as a moment of the local clock.
  int64_t year = date.year, month = date.month - 1;
  // Division rounding down, with months counted from 0: month 13 is 12 here and gives January of
  // the next year, month 0 is -1 and gives December of the year before.
  year += month >= 0 ? month / 12 : -((11 - month) / 12);
  month = ((month % 12) + 12) % 12 + 1;
  // Years are counted from March, so that a leap day comes last. For 1 January 1970, y is 1969,
  // era 4, yoe 369 and doy 306, which makes days 0. The day is only added, so day 0 falls on the
  // last day of the month before.
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  const int64_t local = days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
  constexpr int64_t kFileTimeOf1970 = 116444736000000000;  // 100 ns steps since 1601
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(local * 10000000 + kFileTimeOf1970);
  FILETIME as_file{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME local_time, utc;
  // The limit is the start of 1601, where FILETIME begins. Before it, or where a conversion fails,
  // the local seconds are returned unshifted.
  if (local < -11644473600 || !FileTimeToSystemTime(&as_file, &local_time)) return local;
  // The zone's rule of that year, where the system keeps rules by year.
  // (TzSpecificLocalTimeToSystemTimeEx would do the same, but wine 8 lacks
  // it.)
  TIME_ZONE_INFORMATION zone;
  bool done = GetTimeZoneInformationForYear(local_time.wYear, nullptr, &zone) &&
              TzSpecificLocalTimeToSystemTime(&zone, &local_time, &utc);
  // With no zone given, the system's current zone rule is used.
  if (!done && !TzSpecificLocalTimeToSystemTime(nullptr, &local_time, &utc)) return local;
  FILETIME utc_file;
  if (!SystemTimeToFileTime(&utc, &utc_file)) return local;
  ticks.LowPart = utc_file.dwLowDateTime;
  ticks.HighPart = utc_file.dwHighDateTime;
  return (static_cast<int64_t>(ticks.QuadPart) - kFileTimeOf1970) / 10000000;
}

DosTime WindowsClock::GetTime() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  // Hundredths of a second: 987 milliseconds give 98.
  return DosTime{t.wHour, t.wMinute, t.wSecond, static_cast<uint16_t>(t.wMilliseconds / 10)};
}

int WindowsProcess::Exec(std::string_view path, std::string_view params, EndEvent* end, ChildExit* exit) {
  stdio_.Flush();
  // cmd.exe takes a blank as the end of the batch file's name: one that
  // holds blanks (a directory "My Backups") is given to it quoted.
  std::string quoted;
  if (EqualsIgnoreCase(path, GetEnv("COMSPEC"))) {
    std::optional<BatchRun> batch = SplitBatchRun(params, [](std::string_view name) {
      DWORD attributes = GetFileAttributesW(Wide(name).c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    });
    if (batch && batch->name.find(' ') != std::string_view::npos) {
      quoted.append(params.substr(0, 3)).append(1, '"').append(batch->name).append(1, '"');
      if (!batch->words.empty()) quoted.append(1, ' ').append(batch->words);
      // params is only a view, so `quoted` is declared outside this block to live until RunAndWait
      // returns.
      params = quoted;
    }
  }
  return RunAndWait(path, params, screen_.console(), end, exit);
}

// A console shows colour, unless NO_COLOR asks for none.
int WindowsScreen::VideoMode() {
  return ConsoleColorMode(EnvironmentValue("NO_COLOR")) == ColorMode::kMono ? 7 : 3;
}

std::unique_ptr<ScreenDevice> WindowsScreen::MakeScreenDevice() { return std::make_unique<WindowsConsole>(); }

// The cast is unchecked: it holds as long as MakeScreenDevice makes nothing but a WindowsConsole.
WindowsConsole* WindowsScreen::console() const { return static_cast<WindowsConsole*>(device()); }

void WindowsScreen::FlushConsoleText() { stdio_.Flush(); }

void WindowsScreen::BellWithoutScreen() { stdio_.Write("\a", false); }

void WindowsScreen::WaitWithoutScreen(uint16_t milliseconds) { Sleep(milliseconds); }

void WindowsProcess::Terminate(int code) {
  screen_.CloseScreen();
  files_.DiscardAll();
  stdio_.Flush();
  if (int error = stdio_.out_fault.Untold(); error != kNoError) {
    // The text did not reach standard output: the run-time error, whatever
    // the program meant to end with.
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), RuntimeErrorText(error) + "\n");
    code = error;
  }
  WindowsConsole::AwaitControlHandler();
  // Only the low byte is kept, as in a DOS exit code: 256 ends as 0, -1 as 255.
  ExitProcess(static_cast<UINT>(code & 0xFF));
}

}  // namespace kelvane
