// The Windows host's files: open modes, the crash-safe save and the locked
// update, with each Windows call of a save made to fail in turn.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/windows/windows_host_test.h"

namespace kelvane {
namespace {

// The save's calls, the `step`th of which fails with `error`.
struct Faults {
  int step = 0, calls = 0;
  DWORD error = 0;
  const char* hit = nullptr;
  bool moved = false, hit_after_move = false;  // the new content already in place
  std::vector<HANDLE> looks;                   // opened only to look at a file
} faults;

bool Fails(const char* name) {
  if (++faults.calls != faults.step) return false;
  faults.hit = name;
  faults.hit_after_move = faults.moved;
  SetLastError(faults.error);
  return true;
}

// The Windows functions a save calls, failed from outside the host's code:
// every call this program makes of one goes through its slot in the
// program's import table, which FailingCalls points at a function that
// fails the `step`th call of any of them and passes the others on.
#define KV_IMPORT(name)                                  \
  extern "C" void* kv_import_##name asm("__imp_" #name); \
  decltype(&::name) real_##name;
KV_IMPORT(CreateFileW)
KV_IMPORT(WriteFile)
KV_IMPORT(FlushFileBuffers)
KV_IMPORT(CloseHandle)
KV_IMPORT(SetEndOfFile)
KV_IMPORT(SetFileAttributesW)
KV_IMPORT(MoveFileExW)
KV_IMPORT(DeleteFileW)
KV_IMPORT(ReplaceFileW)

HANDLE WINAPI FailingCreateFileW(LPCWSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f,
                                 HANDLE g) {
  // Opened with no access, only to look at the file; made anew, a save's
  // temporary.
  if (Fails(b == 0 ? "CreateFileW to look" : e == CREATE_NEW ? "CreateFileW anew" : "CreateFileW"))
    return INVALID_HANDLE_VALUE;
  HANDLE h = real_CreateFileW(a, b, c, d, e, f, g);
  if (b == 0) faults.looks.push_back(h);
  return h;
}
BOOL WINAPI FailingWriteFile(HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) {
  return Fails("WriteFile") ? FALSE : real_WriteFile(a, b, c, d, e);
}
BOOL WINAPI FailingFlushFileBuffers(HANDLE a) {
  return Fails("FlushFileBuffers") ? FALSE : real_FlushFileBuffers(a);
}
BOOL WINAPI FailingCloseHandle(HANDLE a) {
  // Handles are given again once closed.
  const auto at = std::find(faults.looks.begin(), faults.looks.end(), a);
  const bool look = at != faults.looks.end();
  if (look) faults.looks.erase(at);
  // A failed close still closes, as on Windows.
  BOOL r = real_CloseHandle(a);
  return Fails(look ? "CloseHandle of a look" : "CloseHandle") ? FALSE : r;
}
BOOL WINAPI FailingSetEndOfFile(HANDLE a) { return Fails("SetEndOfFile") ? FALSE : real_SetEndOfFile(a); }
BOOL WINAPI FailingSetFileAttributesW(LPCWSTR a, DWORD b) {
  return Fails("SetFileAttributesW") ? FALSE : real_SetFileAttributesW(a, b);
}
BOOL WINAPI FailingMoveFileExW(LPCWSTR a, LPCWSTR b, DWORD c) {
  if (Fails("MoveFileExW")) return FALSE;
  faults.moved = real_MoveFileExW(a, b, c);
  return faults.moved;
}
// The clean-up itself does not fail here: a temporary it leaves is what the
// listing check would then show.
BOOL WINAPI FailingDeleteFileW(LPCWSTR a) { return real_DeleteFileW(a); }
BOOL WINAPI FailingReplaceFileW(LPCWSTR a, LPCWSTR b, LPCWSTR c, DWORD d, LPVOID e, LPVOID f) {
  if (Fails("ReplaceFileW")) return FALSE;
  faults.moved = real_ReplaceFileW(a, b, c, d, e, f);
  return faults.moved;
}

// Between its construction and its end, the calls above fail as `faults`
// says; the real ones are back afterwards.
class FailingCalls {
 public:
  FailingCalls() {
    Swap(kv_import_CreateFileW, FailingCreateFileW, &real_CreateFileW);
    Swap(kv_import_WriteFile, FailingWriteFile, &real_WriteFile);
    Swap(kv_import_FlushFileBuffers, FailingFlushFileBuffers, &real_FlushFileBuffers);
    Swap(kv_import_CloseHandle, FailingCloseHandle, &real_CloseHandle);
    Swap(kv_import_SetEndOfFile, FailingSetEndOfFile, &real_SetEndOfFile);
    Swap(kv_import_SetFileAttributesW, FailingSetFileAttributesW, &real_SetFileAttributesW);
    Swap(kv_import_MoveFileExW, FailingMoveFileExW, &real_MoveFileExW);
    Swap(kv_import_DeleteFileW, FailingDeleteFileW, &real_DeleteFileW);
    Swap(kv_import_ReplaceFileW, FailingReplaceFileW, &real_ReplaceFileW);
  }
  ~FailingCalls() {
    for (auto& [slot, real] : swapped_) Put(*slot, real);
  }
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;

 private:
  template <class F>
  void Swap(void*& slot, F failing, F* real) {
    *real = reinterpret_cast<F>(slot);
    swapped_.emplace_back(&slot, slot);
    Put(slot, reinterpret_cast<void*>(failing));
  }
  static void Put(void*& slot, void* to) {
    DWORD was = 0;
    VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &was);
    slot = to;
    VirtualProtect(&slot, sizeof slot, was, &was);
  }
  std::vector<std::pair<void**, void*>> swapped_;
};

TEST_F(WindowsHostTest, OpenModes) {
  Put("data.bin", "0123456789");
  Put("locked.bin", "old", FILE_ATTRIBUTE_READONLY);
  Put("hidden.bin", "secret", FILE_ATTRIBUTE_HIDDEN);
  int h = -1;
  // A read-write handle reads and writes in place.
  ASSERT_EQ(host().files.OpenFile("DATA.BIN", OpenMode::kReadWrite, &h), 0);
  uint8_t buffer[4];
  size_t got = 0;
  ASSERT_EQ(host().files.ReadFile(h, buffer, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(host().files.Remaining(h), 6u);
  size_t written = 0;
  ASSERT_EQ(host().files.WriteFile(h, reinterpret_cast<const uint8_t*>("ab"), 2, &written), 0);
  EXPECT_EQ(written, 2u);
  ASSERT_EQ(host().files.CloseFile(h), 0);
  EXPECT_EQ(Get("data.bin"), "0123ab6789");
  // A read-only handle is refused writes; reads past the end give 0 bytes.
  ASSERT_EQ(host().files.OpenFile("data.bin", OpenMode::kRead, &h), 0);
  EXPECT_EQ(host().files.WriteFile(h, reinterpret_cast<const uint8_t*>("zz"), 2, &written), 5);
  uint8_t all[32];
  ASSERT_EQ(host().files.ReadFile(h, all, sizeof all, &got), 0);
  EXPECT_EQ(got, 10u);
  ASSERT_EQ(host().files.ReadFile(h, all, sizeof all, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(host().files.CloseFile(h), 0);
  EXPECT_EQ(host().files.CloseFile(h), 6);
  // The read-only attribute refuses writing, not reading.
  EXPECT_EQ(host().files.OpenFile("locked.bin", OpenMode::kReadWrite, &h), 5);
  EXPECT_EQ(Save("locked.bin", "new"), 5);
  EXPECT_EQ(Get("locked.bin"), "old");
  EXPECT_EQ(ReadAll("locked.bin"), "old");
  // A hidden file is opened by its name, as on DOS.
  EXPECT_EQ(ReadAll("hidden.bin"), "secret");
  // Nothing there; a directory; a directory part that is not there.
  EXPECT_EQ(host().files.OpenFile("missing.bin", OpenMode::kRead, &h), 2);
  CreateDirectoryA("sub", nullptr);
  EXPECT_EQ(host().files.OpenFile("sub", OpenMode::kReadWrite, &h), 5);
  EXPECT_EQ(host().files.OpenFile("sub", OpenMode::kCreate, &h), 5);
  EXPECT_EQ(host().files.OpenFile("nodir\\x.bin", OpenMode::kRead, &h), 3);
  EXPECT_EQ(host().files.OpenFile("nodir\\x.bin", OpenMode::kCreate, &h), 3);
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
  ASSERT_EQ(host().files.OpenFile("work.kvc", OpenMode::kCreate, &h), 0);
  size_t written = 0;
  ASSERT_EQ(host().files.WriteFile(h, reinterpret_cast<const uint8_t*>("new"), 3, &written), 0);
  // Another program holds the file without sharing it: the replacement fails.
  HANDLE held = CreateFileA("work.kvc", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int r = host().files.CloseFile(h);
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
      faults = Faults{step, 0, error, nullptr, false, false, {}};
      int h = -1, open = -1, write = -1, close = -1;
      size_t written = 0;
      {
        FailingCalls failing;
        open = host().files.OpenFile("WORK.KVC", OpenMode::kCreate, &h);
        if (open == 0) {
          write = host().files.WriteFile(h, reinterpret_cast<const uint8_t*>(new_content.data()),
                                         new_content.size(), &written);
          close = host().files.CloseFile(h);
        }
      }
      std::string at = "error " + std::to_string(error) + ", step " + std::to_string(step) + " (" +
                       (faults.hit ? faults.hit : "none") + "): open " + std::to_string(open) + ", write " +
                       std::to_string(write) + ", written " + std::to_string(written) + ", close " +
                       std::to_string(close);
      bool ok = open == 0 && write == 0 && written == new_content.size() && close == 0;
      std::string content = Get("work.kvc");
      EXPECT_TRUE(content == (ok ? new_content : old_content)) << at;
      // No failure passes unnoticed, except a directory that takes no new
      // file, where the file is rewritten in place, and a look at the file
      // the save can do without.
      const std::string hit = faults.hit ? faults.hit : "";
      const bool in_place = hit == "CreateFileW anew" && error == ERROR_DISK_FULL;
      if (!hit.empty() && !in_place && hit.find("look") == std::string::npos) {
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

TEST_F(WindowsHostTest, AnUpdateKeepsNameAttributesAndReaders) {
  Put("Work.Kvc", "old", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  int h = -1;
  ASSERT_EQ(host().files.OpenFile("WORK.KVC", OpenMode::kUpdate, &h), 0);
  // The lock holds up writers only: another program still reads the file.
  EXPECT_EQ(Get("Work.Kvc"), "old");
  size_t written = 0;
  ASSERT_EQ(host().files.WriteFile(h, reinterpret_cast<const uint8_t*>("newer"), 5, &written), 0);
  EXPECT_EQ(Get("Work.Kvc"), "old");
  ASSERT_EQ(host().files.CloseFile(h), 0);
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
      faults = Faults{step, 0, error, nullptr, false, false, {}};
      int h = -1, open = -1, write = -1, close = -1;
      size_t written = 0;
      std::string read(64, '\0');
      size_t got = 0;
      {
        FailingCalls failing;
        open = host().files.OpenFile("WORK.KVC", OpenMode::kUpdate, &h);
        if (open == 0) {
          host().files.ReadFile(h, reinterpret_cast<uint8_t*>(read.data()), read.size(), &got);
          write = host().files.WriteFile(h, reinterpret_cast<const uint8_t*>(new_content.data()),
                                         new_content.size(), &written);
          close = host().files.CloseFile(h);
        }
      }
      std::string hit = faults.hit ? faults.hit : "none";
      std::string at = "error " + std::to_string(error) + ", step " + std::to_string(step) + " (" + hit +
                       "): open " + std::to_string(open) + ", close " + std::to_string(close);
      if (open == 0) {
        EXPECT_EQ(read.substr(0, got), old_content) << at;
      }
      bool ok = open == 0 && write == 0 && written == new_content.size() && close == 0;
      EXPECT_TRUE(Get("work.kvc") == (ok ? new_content : old_content)) << at;
      // A failure is reported, except where the commit has another way:
      // in place where the directory takes no new file, the replacement
      // call where the rename is refused; and a look at the file the save
      // can do without.
      const bool other_way = (hit == "CreateFileW anew" && error != ERROR_WRITE_FAULT) ||
                             (hit == "MoveFileExW" && error == ERROR_ACCESS_DENIED) ||
                             (hit == "CloseHandle" && faults.hit_after_move);  // the lock's own handle
      if (faults.hit != nullptr && hit.find("look") == std::string::npos) {
        EXPECT_EQ(ok, other_way) << at;
      }
      EXPECT_EQ(Listing(), std::vector<std::string>{"work.kvc"}) << at;
      EXPECT_TRUE(GetFileAttributesA("work.kvc") & FILE_ATTRIBUTE_HIDDEN) << at;
      if (faults.hit == nullptr) break;
    }
  }
}

}  // namespace
}  // namespace kelvane
