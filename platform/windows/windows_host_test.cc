// The Windows host against the real file system and process calls. Runs
// under wine here; where wine is known to answer differently from Windows,
// the test says so and takes both answers.
#include "platform/windows/windows_host.h"
#include "platform/windows/windows_fs_faults.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelvane {
namespace {

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void Put(const std::string& name, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE f = CreateFileW(W(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << name;
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  SetFileAttributesW(W(name).c_str(), attributes);
}

std::string Get(const std::string& name) {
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
std::vector<std::string> Listing() {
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

void RemoveTree(const std::string& dir) {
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

bool EqualsIgnoreCaseForTest(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The save's calls, the `step`th of which fails with `error`.
struct Faults {
  int step = 0, calls = 0;
  DWORD error = 0;
  const char* hit = nullptr;
} faults;

bool Fails(const char* name) {
  if (++faults.calls != faults.step) return false;
  faults.hit = name;
  SetLastError(faults.error);
  return true;
}

const WindowsFsOps kFaultyOps = {
    [](LPCWSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g) -> HANDLE {
      return Fails("CreateFileW") ? INVALID_HANDLE_VALUE : RealWindowsFsOps().CreateFileW(a, b, c, d, e, f, g);
    },
    [](HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) -> BOOL {
      return Fails("WriteFile") ? FALSE : RealWindowsFsOps().WriteFile(a, b, c, d, e);
    },
    [](HANDLE a) -> BOOL { return Fails("FlushFileBuffers") ? FALSE : RealWindowsFsOps().FlushFileBuffers(a); },
    [](HANDLE a) -> BOOL {
      // A failed close still closes, as on Windows.
      BOOL r = RealWindowsFsOps().CloseHandle(a);
      return Fails("CloseHandle") ? FALSE : r;
    },
    [](HANDLE a) -> BOOL { return Fails("SetEndOfFile") ? FALSE : RealWindowsFsOps().SetEndOfFile(a); },
    [](LPCWSTR a, DWORD b) -> BOOL {
      return Fails("SetFileAttributesW") ? FALSE : RealWindowsFsOps().SetFileAttributesW(a, b);
    },
    [](LPCWSTR a, LPCWSTR b, DWORD c) -> BOOL {
      return Fails("MoveFileExW") ? FALSE : RealWindowsFsOps().MoveFileExW(a, b, c);
    },
    // The clean-up itself does not fail here: a temporary it leaves is
    // what the listing check would then show.
    [](LPCWSTR a) -> BOOL { return RealWindowsFsOps().DeleteFileW(a); },
    [](LPCWSTR a, LPCWSTR b, LPCWSTR c, DWORD d, LPVOID e, LPVOID f) -> BOOL {
      return Fails("ReplaceFileW") ? FALSE : RealWindowsFsOps().ReplaceFileW(a, b, c, d, e, f);
    },
};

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
    if (host().OpenFile(name, OpenMode::kRead, &h) != 0) return "<refused>";
    std::string bytes(4096, '\0');
    size_t got = 0;
    EXPECT_EQ(host().ReadFile(h, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), &got), 0);
    EXPECT_EQ(host().CloseFile(h), 0);
    bytes.resize(got);
    return bytes;
  }
  int Save(const std::string& name, const std::string& bytes) {
    int h = -1;
    if (int r = host().OpenFile(name, OpenMode::kCreate, &h); r != 0) return r;
    size_t written = 0;
    EXPECT_EQ(host().WriteFile(h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &written), 0);
    EXPECT_EQ(written, bytes.size());
    return host().CloseFile(h);
  }

  std::string dir_;
  char old_[MAX_PATH] = {};
  std::unique_ptr<WindowsHost> host_;
};

TEST_F(WindowsHostTest, NamesAreTheFileSystemsOwn) {
  Put("Work.kvc", "config");
  EXPECT_EQ(ReadAll("WORK.KVC"), "config");
  EXPECT_EQ(ReadAll(dir_ + "\\work.KVC"), "config");
  EXPECT_EQ(host().FindFirst("WORK.KVC"), 0);
  std::string cwd = host().CurrentDirectory();
  EXPECT_EQ(cwd.substr(1, 2), ":\\");
  EXPECT_NE(cwd.back(), '\\');
  EXPECT_TRUE(EqualsIgnoreCaseForTest(cwd, dir_));
}

TEST_F(WindowsHostTest, SearchFindsOrdinaryFilesOnly) {
  Put("plain.txt", "x");
  Put("hidden.hid", "x", FILE_ATTRIBUTE_HIDDEN);
  Put("system.sys", "x", FILE_ATTRIBUTE_SYSTEM);
  Put("locked.txt", "x", FILE_ATTRIBUTE_READONLY);
  Put("a.kvcold", "x");
  CreateDirectoryA("sub.dir", nullptr);
  struct Case {
    const char* pattern;
    int result;
  } const cases[] = {
      {"plain.txt", 0},   {"PLAIN.TXT", 0},  {"*.TXT", 0},     {"p?ain.*", 0},
      {"locked.txt", 0},  {"hidden.hid", 2}, {"*.HID", 18},    {"system.sys", 2},
      {"*.sys", 18},      {"sub.dir", 2},    {"*.dir", 18},    {"missing.txt", 2},
      {"*.none", 18},     {"nodir\\x.txt", 3},
      // Windows also matches the short name A~1.KVC; the long name decides.
      {"*.kvc", 18},
  };
  for (const Case& c : cases) EXPECT_EQ(host().FindFirst(c.pattern), c.result) << c.pattern;
}

TEST_F(WindowsHostTest, OpenModes) {
  Put("data.bin", "0123456789");
  Put("locked.bin", "old", FILE_ATTRIBUTE_READONLY);
  Put("hidden.bin", "secret", FILE_ATTRIBUTE_HIDDEN);
  int h = -1;
  // A read-write handle reads and writes in place.
  ASSERT_EQ(host().OpenFile("DATA.BIN", OpenMode::kReadWrite, &h), 0);
  uint8_t buffer[4];
  size_t got = 0;
  ASSERT_EQ(host().ReadFile(h, buffer, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(host().Remaining(h), 6u);
  size_t written = 0;
  ASSERT_EQ(host().WriteFile(h, reinterpret_cast<const uint8_t*>("ab"), 2, &written), 0);
  EXPECT_EQ(written, 2u);
  ASSERT_EQ(host().CloseFile(h), 0);
  EXPECT_EQ(Get("data.bin"), "0123ab6789");
  // A read-only handle is refused writes; reads past the end give 0 bytes.
  ASSERT_EQ(host().OpenFile("data.bin", OpenMode::kRead, &h), 0);
  EXPECT_EQ(host().WriteFile(h, reinterpret_cast<const uint8_t*>("zz"), 2, &written), 5);
  uint8_t all[32];
  ASSERT_EQ(host().ReadFile(h, all, sizeof all, &got), 0);
  EXPECT_EQ(got, 10u);
  ASSERT_EQ(host().ReadFile(h, all, sizeof all, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(host().CloseFile(h), 0);
  EXPECT_EQ(host().CloseFile(h), 6);
  // The read-only attribute refuses writing, not reading.
  EXPECT_EQ(host().OpenFile("locked.bin", OpenMode::kReadWrite, &h), 5);
  EXPECT_EQ(Save("locked.bin", "new"), 5);
  EXPECT_EQ(Get("locked.bin"), "old");
  EXPECT_EQ(ReadAll("locked.bin"), "old");
  // A hidden file is opened by its name, as on DOS.
  EXPECT_EQ(ReadAll("hidden.bin"), "secret");
  // Nothing there; a directory; a directory part that is not there.
  EXPECT_EQ(host().OpenFile("missing.bin", OpenMode::kRead, &h), 2);
  CreateDirectoryA("sub", nullptr);
  EXPECT_EQ(host().OpenFile("sub", OpenMode::kReadWrite, &h), 5);
  EXPECT_EQ(host().OpenFile("sub", OpenMode::kCreate, &h), 5);
  EXPECT_EQ(host().OpenFile("nodir\\x.bin", OpenMode::kRead, &h), 3);
  EXPECT_EQ(host().OpenFile("nodir\\x.bin", OpenMode::kCreate, &h), 3);
}

TEST_F(WindowsHostTest, SaveReplacesTheFileUnderItsOwnNameAndAttributes) {
  Put("Work.Kvc", "old content", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_EQ(Save("WORK.KVC", "new"), 0);
  EXPECT_EQ(Get("Work.Kvc"), "new");
  EXPECT_EQ(Listing(), std::vector<std::string>{"Work.Kvc"});  // no second file, no temporary left
  DWORD attributes = GetFileAttributesA("Work.Kvc");
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_TEMPORARY);
  // A new file gets the name as given.
  ASSERT_EQ(Save("Fresh.KVC", "made"), 0);
  EXPECT_EQ(Get("fresh.kvc"), "made");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Fresh.KVC", "Work.Kvc"}));
  EXPECT_FALSE(GetFileAttributesA("Fresh.KVC") & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(WindowsHostTest, AFailedSaveKeepsTheOldContent) {
  Put("work.kvc", "old content");
  int h = -1;
  ASSERT_EQ(host().OpenFile("work.kvc", OpenMode::kCreate, &h), 0);
  size_t written = 0;
  ASSERT_EQ(host().WriteFile(h, reinterpret_cast<const uint8_t*>("new"), 3, &written), 0);
  // Another program holds the file without sharing it: the replacement fails.
  HANDLE held = CreateFileA("work.kvc", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int r = host().CloseFile(h);
  CloseHandle(held);
  EXPECT_NE(r, 0);
  EXPECT_EQ(Get("work.kvc"), "old content");
  EXPECT_EQ(Listing(), std::vector<std::string>{"work.kvc"});
}

TEST_F(WindowsHostTest, ASaveFailingAtAnyStepKeepsTheOldContent) {
  const std::string old_content = "old history";
  const std::string new_content(5000, 'n');
  for (DWORD error : {DWORD{ERROR_WRITE_FAULT}, DWORD{ERROR_DISK_FULL}}) {
    for (int step = 1;; ++step) {
      SetFileAttributesA("work.kvc", FILE_ATTRIBUTE_NORMAL);
      Put("work.kvc", old_content, FILE_ATTRIBUTE_HIDDEN);
      faults = Faults{step, 0, error, nullptr};
      SetWindowsFsOps(&kFaultyOps);
      int h = -1, open = host().OpenFile("WORK.KVC", OpenMode::kCreate, &h), write = -1, close = -1;
      size_t written = 0;
      if (open == 0) {
        write = host().WriteFile(h, reinterpret_cast<const uint8_t*>(new_content.data()), new_content.size(),
                                 &written);
        close = host().CloseFile(h);
      }
      SetWindowsFsOps(nullptr);
      std::string at = "error " + std::to_string(error) + ", step " + std::to_string(step) + " (" +
                       (faults.hit ? faults.hit : "none") + "): open " + std::to_string(open) + ", write " +
                       std::to_string(write) + ", written " + std::to_string(written) + ", close " +
                       std::to_string(close);
      bool ok = open == 0 && write == 0 && written == new_content.size() && close == 0;
      std::string content = Get("work.kvc");
      EXPECT_TRUE(content == (ok ? new_content : old_content)) << at;
      // No failure passes unnoticed, except a directory that takes no new
      // file, where the file is rewritten in place.
      const bool in_place = faults.hit != nullptr && std::string(faults.hit) == "CreateFileW" &&
                            error == ERROR_DISK_FULL;
      if (faults.hit != nullptr && !in_place) {
        EXPECT_FALSE(ok) << at;
      }
      EXPECT_EQ(Listing(), std::vector<std::string>{"work.kvc"}) << at;
      EXPECT_TRUE(GetFileAttributesA("work.kvc") & FILE_ATTRIBUTE_HIDDEN) << at;
      if (error == ERROR_DISK_FULL && write == 0 && written < new_content.size()) {
        EXPECT_NE(close, 0) << at;  // a short save is never committed
      }
      if (faults.hit == nullptr) break;  // every step has had its failure
    }
  }
}

TEST_F(WindowsHostTest, AnUnfinishedSaveLeavesTheOldContentAndNoTemporary) {
  Put("work.kvc", "old content");
  int h = -1;
  ASSERT_EQ(host().OpenFile("work.kvc", OpenMode::kCreate, &h), 0);
  size_t written = 0;
  ASSERT_EQ(host().WriteFile(h, reinterpret_cast<const uint8_t*>("new"), 3, &written), 0);
  EXPECT_EQ(Get("work.kvc"), "old content");
  host_.reset();  // the run ends without the close
  EXPECT_EQ(Get("work.kvc"), "old content");
  EXPECT_EQ(Listing(), std::vector<std::string>{"work.kvc"});
}

// One of the writers below, run as a program of its own: this test binary
// started again with KV_ADDER set to the number of rounds. Elsewhere it
// does nothing.
TEST(WindowsUpdateWriter, AddsOneToTheNumberInTheFile) {
  char rounds_text[16] = "";
  if (GetEnvironmentVariableA("KV_ADDER", rounds_text, sizeof rounds_text) == 0) return;
  static char arg0[] = "kvconfig.exe";
  static char* argv[] = {arg0, nullptr};
  WindowsHost host(1, argv);
  for (int i = 0, rounds = std::atoi(rounds_text); i < rounds; ++i) {
    int handle = -1;
    int open = host.OpenFile("WORK.KVC", OpenMode::kUpdate, &handle);
    ASSERT_EQ(open, 0) << "round " << i;
    uint8_t buffer[32];
    size_t got = 0;
    host.ReadFile(handle, buffer, sizeof buffer, &got);
    std::string next = std::to_string(std::stoi(std::string(reinterpret_cast<char*>(buffer), got)) + 1);
    size_t written = 0;
    host.WriteFile(handle, reinterpret_cast<const uint8_t*>(next.data()), next.size(), &written);
    ASSERT_EQ(host.CloseFile(handle), 0) << "round " << i;
  }
}

TEST_F(WindowsHostTest, UpdateWaitsForTheLockAndReadsTheFileAsItThenStands) {
  Put("work.kvc", "0");
  // Two programs add one to the number in the file, many times over; each
  // commit puts a new file under the name, which the other, waiting on the
  // old one, must notice.
  wchar_t self[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowsUpdateWriter.*";
  SetEnvironmentVariableA("KV_ADDER", "150");
  PROCESS_INFORMATION writers[2];
  for (PROCESS_INFORMATION& pi : writers) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring line = command;
    ASSERT_TRUE(CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  }
  SetEnvironmentVariableA("KV_ADDER", nullptr);
  for (PROCESS_INFORMATION& pi : writers) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  EXPECT_EQ(Get("work.kvc"), "300");
  EXPECT_EQ(Listing(), std::vector<std::string>{"work.kvc"});
}

TEST_F(WindowsHostTest, AnUpdateKeepsNameAttributesAndReaders) {
  Put("Work.Kvc", "old", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  int h = -1;
  ASSERT_EQ(host().OpenFile("WORK.KVC", OpenMode::kUpdate, &h), 0);
  // The lock holds up writers only: another program still reads the file.
  EXPECT_EQ(Get("Work.Kvc"), "old");
  size_t written = 0;
  ASSERT_EQ(host().WriteFile(h, reinterpret_cast<const uint8_t*>("newer"), 5, &written), 0);
  EXPECT_EQ(Get("Work.Kvc"), "old");
  ASSERT_EQ(host().CloseFile(h), 0);
  EXPECT_EQ(Get("Work.Kvc"), "newer");
  EXPECT_EQ(Listing(), std::vector<std::string>{"Work.Kvc"});
  EXPECT_TRUE(GetFileAttributesA("Work.Kvc") & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(GetFileAttributesA("Work.Kvc") & FILE_ATTRIBUTE_TEMPORARY);
}

TEST_F(WindowsHostTest, AnUpdateFailingAtAnyStepKeepsTheOldContent) {
  const std::string old_content = "old history";
  const std::string new_content(5000, 'n');
  // Access denied at the rename is what a Windows gives that will not rename
  // over a file still open; the replacement call then does the commit.
  for (DWORD error : {DWORD{ERROR_WRITE_FAULT}, DWORD{ERROR_DISK_FULL}, DWORD{ERROR_ACCESS_DENIED}}) {
    for (int step = 1;; ++step) {
      SetFileAttributesA("work.kvc", FILE_ATTRIBUTE_NORMAL);
      Put("work.kvc", old_content, FILE_ATTRIBUTE_HIDDEN);
      faults = Faults{step, 0, error, nullptr};
      SetWindowsFsOps(&kFaultyOps);
      int h = -1, open = host().OpenFile("WORK.KVC", OpenMode::kUpdate, &h), write = -1, close = -1;
      size_t written = 0;
      std::string read(64, '\0');
      size_t got = 0;
      if (open == 0) {
        host().ReadFile(h, reinterpret_cast<uint8_t*>(read.data()), read.size(), &got);
        write = host().WriteFile(h, reinterpret_cast<const uint8_t*>(new_content.data()), new_content.size(),
                                 &written);
        close = host().CloseFile(h);
      }
      SetWindowsFsOps(nullptr);
      std::string hit = faults.hit ? faults.hit : "none";
      std::string at = "error " + std::to_string(error) + ", step " + std::to_string(step) + " (" + hit +
                       "): open " + std::to_string(open) + ", close " + std::to_string(close);
      EXPECT_EQ(read.substr(0, got), old_content) << at;
      bool ok = open == 0 && write == 0 && written == new_content.size() && close == 0;
      EXPECT_TRUE(Get("work.kvc") == (ok ? new_content : old_content)) << at;
      // A failure is reported, except where the commit has another way:
      // in place where the directory takes no new file, the replacement
      // call where the rename is refused.
      const bool other_way = (hit == "CreateFileW" && error != ERROR_WRITE_FAULT) ||
                             (hit == "MoveFileExW" && error == ERROR_ACCESS_DENIED);
      if (faults.hit != nullptr) {
        EXPECT_EQ(ok, other_way) << at;
      }
      EXPECT_EQ(Listing(), std::vector<std::string>{"work.kvc"}) << at;
      EXPECT_TRUE(GetFileAttributesA("work.kvc") & FILE_ATTRIBUTE_HIDDEN) << at;
      if (faults.hit == nullptr) break;
    }
  }
}

TEST_F(WindowsHostTest, FileIdentityIsTheFilesOwnFullName) {
  Put("Work.Kvc", "x");
  CreateDirectoryA("Sub", nullptr);
  int h = -1;
  ASSERT_EQ(host().OpenFile("sub\\..\\WORK.KVC", OpenMode::kRead, &h), 0);
  const std::string identity = host().FileIdentity(h);
  EXPECT_EQ(host().CloseFile(h), 0);
  // Full, in the letter case the directory holds, and a name that leads back.
  EXPECT_TRUE(EqualsIgnoreCaseForTest(identity, dir_ + "\\Work.Kvc")) << identity;
  EXPECT_EQ(identity.substr(identity.size() - 9), "\\Work.Kvc");
  EXPECT_EQ(ReadAll(host().DosName(identity)), "x");
  // A file yet to be made: its directory's full name and the name as given.
  ASSERT_EQ(host().OpenFile("sub\\New.Kvc", OpenMode::kCreate, &h), 0);
  const std::string made = host().FileIdentity(h);
  EXPECT_TRUE(EqualsIgnoreCaseForTest(made, dir_ + "\\Sub\\New.Kvc")) << made;
  EXPECT_EQ(host().CloseFile(h), 0);
  ASSERT_EQ(host().OpenFile("SUB\\NEW.KVC", OpenMode::kUpdate, &h), 0);
  EXPECT_EQ(host().FileIdentity(h), made);
  EXPECT_EQ(host().CloseFile(h), 0);
}

// Seconds since 1970 of a moment given in UTC.
int64_t UtcSeconds(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME t{year, month, 0, day, hour, minute, 0, 0};
  FILETIME f;
  SystemTimeToFileTime(&t, &f);
  ULARGE_INTEGER u{{f.dwLowDateTime, f.dwHighDateTime}};
  return static_cast<int64_t>(u.QuadPart / 10000000) - 11644473600;
}

TEST_F(WindowsHostTest, LocalTimeAsUnixTime) {
  // Whatever the zone: the local clock's reading of a moment leads back to
  // it (away from the hour that summer time repeats).
  for (int64_t moment : {UtcSeconds(1991, 3, 5, 19, 45), UtcSeconds(2026, 7, 1, 10, 0),
                         UtcSeconds(2026, 12, 31, 22, 59), UtcSeconds(1980, 1, 1, 12, 0)}) {
    ULARGE_INTEGER u;
    u.QuadPart = static_cast<ULONGLONG>((moment + 11644473600) * 10000000);
    FILETIME f{u.LowPart, u.HighPart};
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(&f, &utc);
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(host().UnixTime(DosDate{local.wYear, local.wMonth, local.wDay, 0},
                              DosTime{local.wHour, local.wMinute, local.wSecond, 0}),
              moment)
        << moment;
  }
  // Out-of-range fields carry over, as on the other hosts.
  EXPECT_EQ(host().UnixTime({2026, 13, 1, 0}, {0, 0, 0, 0}), host().UnixTime({2027, 1, 1, 0}, {0, 0, 0, 0}));
  EXPECT_EQ(host().UnixTime({2026, 3, 0, 0}, {12, 0, 0, 0}), host().UnixTime({2026, 2, 28, 0}, {12, 0, 0, 0}));

  // In a zone with summer time (the test is run once more with TZ set so):
  // an hour east of UTC in winter, two in summer.
  DYNAMIC_TIME_ZONE_INFORMATION zone;
  GetDynamicTimeZoneInformation(&zone);
  if (std::wstring(zone.TimeZoneKeyName) != L"W. Europe Standard Time") return;
  struct {
    DosDate date;
    DosTime time;
    int64_t unix_time;
  } cases[] = {
      {{1991, 3, 5, 2}, {20, 45, 0, 0}, 668202300},
      {{1991, 7, 1, 1}, {12, 0, 0, 0}, 678362400},
      {{2026, 12, 31, 4}, {23, 59, 0, 0}, 1798757940},
      {{2026, 3, 29, 0}, {1, 30, 0, 0}, UtcSeconds(2026, 3, 29, 0, 30)},  // the last winter hour
      {{2026, 3, 29, 0}, {3, 30, 0, 0}, UtcSeconds(2026, 3, 29, 1, 30)},  // the first summer hour
  };
  for (const auto& c : cases)
    EXPECT_EQ(host().UnixTime(c.date, c.time), c.unix_time) << c.date.year << "-" << c.date.month;
}

TEST_F(WindowsHostTest, RunsProgramsAndBatchFilesThroughComspec) {
  Put("back.bat", "@echo off\r\necho %1 %2> ran.txt\r\n");
  std::string comspec = host().GetEnv("COMSPEC");
  ASSERT_FALSE(comspec.empty());
  EXPECT_EQ(host().Exec(comspec, "/C " + dir_ + "\\BACK.BAT A: /S"), 0);
  EXPECT_EQ(Get("ran.txt"), "A: /S\r\n");
  // A program's own exit code is not looked at.
  EXPECT_EQ(host().Exec(comspec, "/C exit 7"), 0);
}

TEST_F(WindowsHostTest, ProgramsThatCannotStart) {
  Put("notaprog.exe", "this is text");
  CreateDirectoryA("adir.exe", nullptr);
  EXPECT_EQ(host().Exec(dir_ + "\\missing.exe", ""), 2);
  EXPECT_EQ(host().Exec(dir_ + "\\nodir\\backup.exe", "A:"), 3);
  EXPECT_EQ(host().Exec(dir_ + "\\notaprog.exe", ""), 11);
  // A directory: 5 on Windows, 6 under wine.
  int r = host().Exec(dir_ + "\\adir.exe", "");
  EXPECT_TRUE(r == 5 || r == 6) << r;
  // COMSPEC not set: the empty name is refused, never run.
  EXPECT_NE(host().Exec("", "/C x.bat"), 0);
}

TEST_F(WindowsHostTest, EnvironmentAndArgumentsAsTheyAre) {
  SetEnvironmentVariableA("PATH", "C:\\windows\\system32;C:\\Tools;");
  SetEnvironmentVariableA("KV_TEST", "a b");
  EXPECT_EQ(host().GetEnv("PATH"), "C:\\windows\\system32;C:\\Tools;");
  EXPECT_EQ(host().GetEnv("kv_test"), "a b");  // names without regard to case, as Windows has them
  EXPECT_EQ(host().GetEnv("KV_NOT_SET"), "");
  std::string program = host().ProgramPath();
  EXPECT_EQ(program.substr(1, 2), ":\\");
  EXPECT_NE(program.find(".exe"), std::string::npos);
  DosDate d = host().GetDate();
  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_EQ(d.year, t.wYear);
  EXPECT_EQ(host().DosName("C:\\Users\\x\\WORK.KVC"), "C:\\Users\\x\\WORK.KVC");
}

}  // namespace
}  // namespace kelvane
