// Programs the Windows host runs: through COMSPEC for a batch file, and the
// DOS errors of those that cannot start.
#include "platform/windows/windows_host_test.h"

namespace kelvane {
namespace {

TEST_F(WindowsHostTest, RunsProgramsAndBatchFilesThroughComspec) {
  Put("back.bat", "@echo off\r\necho %1 %2> ran.txt\r\n");
  std::string comspec = host().process.GetEnv("COMSPEC");
  ASSERT_FALSE(comspec.empty());
  EXPECT_EQ(host().process.Exec(comspec, "/C " + dir_ + "\\BACK.BAT A: /S"), 0);
  EXPECT_EQ(Get("ran.txt"), "A: /S\r\n");
  // In a directory whose name holds blanks, which cmd.exe would take for the
  // end of the name.
  CreateDirectoryA("my  dir", nullptr);
  Put("my  dir\\night.bat", "@echo off\r\necho %1> ran2.txt\r\n");
  EXPECT_EQ(host().process.Exec(comspec, "/C " + dir_ + "\\MY  DIR\\NIGHT.BAT HERE"), 0);
  EXPECT_EQ(Get("ran2.txt"), "HERE\r\n");
  // A program's own exit code is not looked at.
  EXPECT_EQ(host().process.Exec(comspec, "/C exit 7"), 0);
}

TEST_F(WindowsHostTest, ProgramsThatCannotStart) {
  Put("notaprog.exe", "this is text");
  CreateDirectoryA("adir.exe", nullptr);
  EXPECT_EQ(host().process.Exec(dir_ + "\\missing.exe", ""), 2);
  EXPECT_EQ(host().process.Exec(dir_ + "\\nodir\\backup.exe", "A:"), 3);
  EXPECT_EQ(host().process.Exec(dir_ + "\\notaprog.exe", ""), 11);
  // A directory: 5 on Windows, 6 under wine.
  int r = host().process.Exec(dir_ + "\\adir.exe", "");
  EXPECT_TRUE(r == 5 || r == 6) << r;
  // COMSPEC not set: the empty name is refused, never run.
  EXPECT_NE(host().process.Exec("", "/C x.bat"), 0);
}

}  // namespace
}  // namespace kelvane
