// The Unix host: the machine as a DOS program sees it, on Linux and Unix.
// The full screen is shown in the user's terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/device_screen.h"

namespace kelvane {

class UnixTerminal;

class UnixHost : public DeviceScreenHost {
 public:
  // `argv` are the process arguments (argv[0] first). Does no work beyond
  // keeping them: the within-limit run must cost no more than it needs.
  UnixHost(int argc, char** argv);
  ~UnixHost() override;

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
  // The screen device is always the terminal.
  UnixTerminal* terminal() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvane
