// The Windows host against the real file system and process calls. Runs
// under wine here; where wine is known to answer differently from Windows,
// the test says so and takes both answers.
#include "platform/windows/windows_host.h"
#include "platform/windows/windows_fs_faults.h"

#include <windows.h>

#include <gtest/gtest.h>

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
