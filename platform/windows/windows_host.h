// The Windows console host: the machine as a DOS program sees it on Windows,
// where names, attributes, PATH, COMSPEC and error numbers are the system's
// own, with the full screen shown in the console's own cells.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/device_screen.h"

namespace kelvane {

class WindowsConsole;

class WindowsHost : public DeviceScreenHost {
 public:
  // The arguments are taken from the process's own (UTF-16) command line,
  // so that no name is lost to the ANSI code page; `argv` serves only when
  // there is none.
  WindowsHost(int argc, char** argv);
  ~WindowsHost() override;

  std::string CommandTail() override;
  std::string GetEnv(std::string_view name) override;
  std::string CurrentDirectory() override;
  std::string ProgramPath() override;
  DosDate GetDate() override;
  DosTime GetTime() override;
  int64_t UnixTime(const DosDate& date, const DosTime& time) override;
  std::vector<std::string> Arguments() override;
  std::string DosName(std::string_view host_path) override;
  int FindFirst(std::string_view pattern) override;
  int OpenFile(std::string_view name, OpenMode mode, int* handle) override;
  int ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) override;
  uint64_t Remaining(int handle) override;
  int WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) override;
  int CloseFile(int handle) override;
  std::string FileIdentity(int handle) override;
  std::string HostPath(std::string_view dos_name) override;
  int Exec(std::string_view path, std::string_view params, EndEvent* end = nullptr) override;
  int WriteConsole(std::string_view text) override;
  int WriteHostText(std::string_view text) override;
  int FlushConsole() override;
  void WriteError(std::string_view text) override;
  LineEvent ReadLine() override;
  bool InputIsTerminal() override;
  int VideoMode() override;
  [[noreturn]] void Terminate(int code) override;

 private:
  std::unique_ptr<ScreenDevice> MakeScreenDevice() override;
  void FlushConsoleText() override;
  void BellWithoutScreen() override;
  void WaitWithoutScreen(uint16_t milliseconds) override;
  // The screen device is always the console.
  WindowsConsole* console() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvane
