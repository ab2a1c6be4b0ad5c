#include "platform/windows/windows_errors.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Windows error numbers (winerror.h) and the DOS error a program that could
// not be started gives.
TEST(WindowsErrors, ProgramsThatCannotStart) {
  struct Case {
    uint32_t windows;
    int dos;
    // clang-format off
  } const cases[] = {
      {2, 2},     // ERROR_FILE_NOT_FOUND
      {3, 3},     // ERROR_PATH_NOT_FOUND
      {123, 3},   // ERROR_INVALID_NAME
      {206, 3},   // ERROR_FILENAME_EXCED_RANGE
      {267, 3},   // ERROR_DIRECTORY
      {15, 3},    // ERROR_INVALID_DRIVE
      {53, 3},    // ERROR_BAD_NETPATH
      {67, 3},    // ERROR_BAD_NET_NAME: a network share that is not there
      {1921, 3},  // ERROR_CANT_RESOLVE_FILENAME: a loop of links
      {5, 5},     // ERROR_ACCESS_DENIED (a directory, on Windows)
      {6, 6},     // ERROR_INVALID_HANDLE (a directory, under wine)
      {32, 5},    // ERROR_SHARING_VIOLATION: a program still being written
      {740, 5},   // ERROR_ELEVATION_REQUIRED
      {8, 8},     // ERROR_NOT_ENOUGH_MEMORY
      {14, 8},    // ERROR_OUTOFMEMORY
      {1455, 8},  // ERROR_COMMITMENT_LIMIT
      {10, 10},   // ERROR_BAD_ENVIRONMENT
      {11, 11},   // ERROR_BAD_FORMAT
      {193, 11},  // ERROR_BAD_EXE_FORMAT: not a program
      {216, 11},  // ERROR_EXE_MACHINE_TYPE_MISMATCH
      {191, 11},  // ERROR_INVALID_EXE_SIGNATURE
      {1, 31},    // ERROR_INVALID_FUNCTION: no text of its own
      {87, 31},   // ERROR_INVALID_PARAMETER
      {1392, 31}, // ERROR_FILE_CORRUPT
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(ExecErrorOfWindows(c.windows), c.dos) << c.windows;
}

TEST(WindowsErrors, FileCalls) {
  EXPECT_EQ(DosErrorOfWindows(2, 99), 2);
  EXPECT_EQ(DosErrorOfWindows(3, 99), 3);
  EXPECT_EQ(DosErrorOfWindows(4, 99), 4);  // too many open files
  EXPECT_EQ(DosErrorOfWindows(5, 99), 5);
  EXPECT_EQ(DosErrorOfWindows(32, 99), 32);   // sharing violation: a DOS number
  EXPECT_EQ(DosErrorOfWindows(29, 99), 29);   // write fault
  EXPECT_EQ(DosErrorOfWindows(123, 99), 3);   // a name no file can have
  EXPECT_EQ(DosErrorOfWindows(1921, 99), 3);  // a loop of links
  EXPECT_EQ(DosErrorOfWindows(67, 99), 67);   // network name not found: a DOS number
  EXPECT_EQ(DosErrorOfWindows(112, 99), 39);  // disk full, in DOS's number
  EXPECT_EQ(DosErrorOfWindows(1392, 99), 99);
  EXPECT_EQ(DosErrorOfWindows(0x80000000u, 99), 99);
}

TEST(WindowsErrors, DiskFull) {
  EXPECT_TRUE(IsDiskFullWindows(112));  // ERROR_DISK_FULL
  EXPECT_TRUE(IsDiskFullWindows(39));   // ERROR_HANDLE_DISK_FULL
  EXPECT_FALSE(IsDiskFullWindows(5));
}

}  // namespace
}  // namespace kelvane
