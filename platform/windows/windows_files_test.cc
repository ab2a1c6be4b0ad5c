// The Windows host's files: open modes, the crash-safe save and the locked
// update, with each call of a save made to fail in turn.
#include "platform/windows/windows_host_test.h"
#include "platform/windows/windows_fs_faults.h"

namespace kelvane {
namespace {

// The save's calls, the `step`th of which fails with `error`.
struct Faults {
  int step = 0, calls = 0;
  DWORD error = 0;
  const char* hit = nullptr;
  bool moved = false, hit_after_move = false;  // the new content already in place
} faults;

bool Fails(const char* name) {
  if (++faults.calls != faults.step) return false;
  faults.hit = name;
  faults.hit_after_move = faults.moved;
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
      if (Fails("MoveFileExW")) return FALSE;
      faults.moved = RealWindowsFsOps().MoveFileExW(a, b, c);
      return faults.moved;
    },
    // The clean-up itself does not fail here: a temporary it leaves is
    // what the listing check would then show.
    [](LPCWSTR a) -> BOOL { return RealWindowsFsOps().DeleteFileW(a); },
    [](LPCWSTR a, LPCWSTR b, LPCWSTR c, DWORD d, LPVOID e, LPVOID f) -> BOOL {
      if (Fails("ReplaceFileW")) return FALSE;
      faults.moved = RealWindowsFsOps().ReplaceFileW(a, b, c, d, e, f);
      return faults.moved;
    },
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
      faults = Faults{step, 0, error, nullptr, false, false};
      SetWindowsFsOps(&kFaultyOps);
      int h = -1, open = host().files.OpenFile("WORK.KVC", OpenMode::kCreate, &h), write = -1, close = -1;
      size_t written = 0;
      if (open == 0) {
        write = host().files.WriteFile(h, reinterpret_cast<const uint8_t*>(new_content.data()), new_content.size(),
                                       &written);
        close = host().files.CloseFile(h);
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
      faults = Faults{step, 0, error, nullptr, false, false};
      SetWindowsFsOps(&kFaultyOps);
      int h = -1, open = host().files.OpenFile("WORK.KVC", OpenMode::kUpdate, &h), write = -1, close = -1;
      size_t written = 0;
      std::string read(64, '\0');
      size_t got = 0;
      if (open == 0) {
        host().files.ReadFile(h, reinterpret_cast<uint8_t*>(read.data()), read.size(), &got);
        write = host().files.WriteFile(h, reinterpret_cast<const uint8_t*>(new_content.data()), new_content.size(),
                                       &written);
        close = host().files.CloseFile(h);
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
                             (hit == "MoveFileExW" && error == ERROR_ACCESS_DENIED) ||
                             (hit == "CloseHandle" && faults.hit_after_move);  // the lock's own handle
      if (faults.hit != nullptr) {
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
