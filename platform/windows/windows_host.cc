#include "platform/windows/windows_host.h"

#include <windows.h>
// The host's own method of that name, not the console call.
#undef WriteConsole

#include "platform/dos/dos_path.h"
#include "platform/windows/command_line.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_spawn.h"
#include "platform/windows/windows_stdio.h"

namespace kelvane {

// The host's parts: the open files and the standard streams; the arguments,
// the environment and the clock are its own.
struct WindowsHost::Impl {
  std::vector<std::string> args;
  WindowsFiles files;
  WindowsStdio stdio;

  Impl(int argc, char** argv) {
    const wchar_t* line = GetCommandLineW();
    if (line != nullptr) {
      std::wstring_view w(line);
      std::u16string u(w.begin(), w.end());
      for (const std::u16string& arg : SplitCommandLine(u))
        args.push_back(Narrow(std::wstring(arg.begin(), arg.end())));
    } else {
      for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    }
  }
};

WindowsHost::WindowsHost(int argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {}

WindowsHost::~WindowsHost() = default;

std::string WindowsHost::CommandTail() {
  std::string tail;
  for (size_t i = 1; i < impl_->args.size(); ++i) {
    for (const std::string& word : SplitBlanks(impl_->args[i])) {
      if (!tail.empty()) tail += ' ';
      tail += DosFormOfPath(word, true);
    }
  }
  return tail;
}

std::string WindowsHost::GetEnv(std::string_view name) {
  std::wstring key = Wide(name);
  DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

std::string WindowsHost::CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n);
  if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return Narrow(dir);
}

std::string WindowsHost::ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> WindowsHost::Arguments() { return impl_->args; }

std::string WindowsHost::DosName(std::string_view host_path) { return DosFormOfPath(host_path, false); }

DosDate WindowsHost::GetDate() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DosDate{t.wYear, t.wMonth, t.wDay, t.wDayOfWeek};
}

int64_t WindowsHost::UnixTime(const DosDate& date, const DosTime& time) {
  // The date and time normalised first (month 13, day 0 ... carry over, as
  // on the other hosts), as a moment of the local clock.
  int64_t year = date.year, month = date.month - 1;
  year += month >= 0 ? month / 12 : -((11 - month) / 12);
  month = ((month % 12) + 12) % 12 + 1;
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
  if (local < -11644473600 || !FileTimeToSystemTime(&as_file, &local_time)) return local;
  // The zone's rule of that year, where the system keeps rules by year.
  // (TzSpecificLocalTimeToSystemTimeEx would do the same, but wine 8 lacks
  // it.)
  TIME_ZONE_INFORMATION zone;
  bool done = GetTimeZoneInformationForYear(local_time.wYear, nullptr, &zone) &&
              TzSpecificLocalTimeToSystemTime(&zone, &local_time, &utc);
  if (!done && !TzSpecificLocalTimeToSystemTime(nullptr, &local_time, &utc)) return local;
  FILETIME utc_file;
  if (!SystemTimeToFileTime(&utc, &utc_file)) return local;
  ticks.LowPart = utc_file.dwLowDateTime;
  ticks.HighPart = utc_file.dwHighDateTime;
  return (static_cast<int64_t>(ticks.QuadPart) - kFileTimeOf1970) / 10000000;
}

DosTime WindowsHost::GetTime() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DosTime{t.wHour, t.wMinute, t.wSecond, static_cast<uint16_t>(t.wMilliseconds / 10)};
}

int WindowsHost::FindFirst(std::string_view pattern) { return WindowsFindFirst(pattern); }

int WindowsHost::OpenFile(std::string_view name, OpenMode mode, int* handle) {
  return impl_->files.Open(name, mode, handle);
}
int WindowsHost::ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) {
  return impl_->files.Read(handle, buffer, n, got);
}
uint64_t WindowsHost::Remaining(int handle) { return impl_->files.Remaining(handle); }
int WindowsHost::WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) {
  return impl_->files.Write(handle, data, n, written);
}
int WindowsHost::CloseFile(int handle) { return impl_->files.Close(handle); }
std::string WindowsHost::FileIdentity(int handle) { return impl_->files.Identity(handle); }

std::string WindowsHost::HostPath(std::string_view dos_name) {
  const std::wstring name = Wide(dos_name);
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return "";
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return "";
  full.resize(n);
  return Narrow(FinalNameOf(full));
}

int WindowsHost::Exec(std::string_view path, std::string_view params, EndEvent* end) {
  impl_->stdio.Flush();
  return RunAndWait(path, params, console(), end);
}

// A failed console write is reported at the end of the run.
int WindowsHost::WriteConsole(std::string_view text) {
  impl_->stdio.Write(text);
  return kNoError;
}

int WindowsHost::WriteHostText(std::string_view text) {
  impl_->stdio.WriteAsIs(text);
  return kNoError;
}

int WindowsHost::FlushConsole() {
  impl_->stdio.Flush();
  return kNoError;
}

void WindowsHost::WriteError(std::string_view text) { impl_->stdio.WriteError(text); }

LineEvent WindowsHost::ReadLine() { return impl_->stdio.ReadLine(); }

bool WindowsHost::InputIsTerminal() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

// A console shows colour.
int WindowsHost::VideoMode() { return 3; }

std::unique_ptr<ScreenDevice> WindowsHost::MakeScreenDevice() { return std::make_unique<WindowsConsole>(); }

WindowsConsole* WindowsHost::console() const { return static_cast<WindowsConsole*>(screen_device()); }

void WindowsHost::FlushConsoleText() { impl_->stdio.Flush(); }

void WindowsHost::BellWithoutScreen() { impl_->stdio.Write("\a"); }

void WindowsHost::WaitWithoutScreen(uint16_t milliseconds) { Sleep(milliseconds); }

void WindowsHost::Terminate(int code) {
  CloseScreen();
  impl_->files.DiscardAll();
  impl_->stdio.Flush();
  if (impl_->stdio.out_failed && code == 0) {
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), "Runtime error 29\n");
    code = kWriteFault;
  }
  WindowsConsole::AwaitControlHandler();
  ExitProcess(static_cast<UINT>(code & 0xFF));
}

}  // namespace kelvane
