// The fixture of the Windows host's tests: a fresh directory of its own for
// each test, which is also the current directory, a host on it, and the
// file calls the tests check the host's work with. Runs under wine here;
// where wine is known to answer differently from Windows, a test says so and
// takes both answers.
#pragma once

#include "platform/windows/windows_host.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kelvane {

inline std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline void Put(const std::string& name, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE f = CreateFileW(W(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  SetFileAttributesW(W(name).c_str(), attributes);
}

inline std::string Get(const std::string& name) {
  HANDLE f = CreateFileW(W(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(f);
  return bytes;
}

// The names in the current directory, as the directory holds them.
inline std::vector<std::string> Listing() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE f = FindFirstFileA("*", &found);
  if (f == INVALID_HANDLE_VALUE) return names;
  do {
    std::string n = found.cFileName;
    if (n != "." && n != "..") names.push_back(n);
  } while (FindNextFileA(f, &found));
  FindClose(f);
  return names;
}

inline void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA found;
  HANDLE f = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (f != INVALID_HANDLE_VALUE) {
    do {
      std::string n = found.cFileName;
      if (n == "." || n == "..") continue;
      std::string path = dir + "\\" + n;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(f, &found));
    FindClose(f);
  }
  RemoveDirectoryA(dir.c_str());
}

inline bool EqualsIgnoreCaseForTest(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

// Each test works in a fresh directory of its own, the current directory.
class WindowsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "kvwt" + std::to_string(GetCurrentProcessId()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CreateDirectoryA(dir_.c_str(), nullptr);
    GetCurrentDirectoryA(MAX_PATH, old_);
    SetCurrentDirectoryA(dir_.c_str());
  }
  void TearDown() override {
    host_.reset();
    SetCurrentDirectoryA(old_);
    RemoveTree(dir_);
  }
  WindowsHost& host() {
    if (!host_) {
      static char arg0[] = "kelvane.exe";
      static char* argv[] = {arg0, nullptr};
      host_ = std::make_unique<WindowsHost>(1, argv);
    }
    return *host_;
  }
  std::string ReadAll(const std::string& name) {
    int h = -1;
    if (host().files.OpenFile(name, OpenMode::kRead, &h) != 0) return "<refused>";
    std::string bytes(4096, '\0');
    size_t got = 0;
    EXPECT_EQ(host().files.ReadFile(h, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), &got), 0);
    EXPECT_EQ(host().files.CloseFile(h), 0);
    bytes.resize(got);
    return bytes;
  }
  int Save(const std::string& name, const std::string& bytes) {
    int h = -1;
    if (int r = host().files.OpenFile(name, OpenMode::kCreate, &h); r != 0) return r;
    size_t written = 0;
    EXPECT_EQ(host().files.WriteFile(h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &written),
              0);
    EXPECT_EQ(written, bytes.size());
    return host().files.CloseFile(h);
  }

  std::string dir_;
  char old_[MAX_PATH] = {};
  std::unique_ptr<WindowsHost> host_;
};

}  // namespace kelvane
