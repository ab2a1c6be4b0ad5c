// Files on Windows: the open handles, the crash-safe save of a created file
// (a hidden temporary renamed over the old one), and the locked
// read-modify-write of an updated one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/host.h"

namespace kelvane {

// The files part of the Windows host, each call as HostFiles has it.
class WindowsFiles : public HostFiles {
 public:
  WindowsFiles() = default;
  WindowsFiles(const WindowsFiles&) = delete;
  WindowsFiles& operator=(const WindowsFiles&) = delete;
  ~WindowsFiles() override { DiscardAll(); }

  int FindFirst(std::string_view pattern) override;
  int OpenFile(std::string_view name, OpenMode mode, int* handle) override;
  int ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) override;
  uint64_t Remaining(int handle) override;
  int WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) override;
  int CloseFile(int handle) override;
  std::string FileIdentity(int handle) override;
  // Drops every open handle without a commit: each file keeps its old content.
  void DiscardAll();

 private:
  struct OpenHandle {
    bool used = false;
    OpenMode mode = OpenMode::kRead;
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t size = 0, position = 0;
    bool failed = false;    // a write went wrong: the close must not commit
    bool in_place = false;  // the directory takes no new file: written over the old
    std::wstring target, temp;
    DWORD attributes = 0;  // the replaced file's, given to the new content
    bool wrote = false;    // an updated file has new content
    std::wstring identity;  // a created file's: the file its commit will write
    std::string pending;
  };

  OpenHandle* Get(int handle);
  int Add(OpenHandle h);
  static void Discard(OpenHandle& h);
  int OpenForCreate(std::string_view name, int* handle);
  int Commit(OpenHandle& h);
  int OpenForUpdate(const std::wstring& path, int* handle);
  int CommitUpdate(OpenHandle& h);

  std::vector<OpenHandle> handles_;
};

}  // namespace kelvane
