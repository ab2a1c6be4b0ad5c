#include "support/envir.h"

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

TEST(InitEnvirTest, CurrentAndProgramDirectories) {
  struct Case {
    const char* current;
    std::string program;
    const char* currdir;
    const char* progdir;
  } cases[] = {
      {"C:\\WORK", "C:\\UTIL\\KELVANE.EXE", "C:\\WORK\\", "C:\\UTIL\\"},
      {"C:\\", "C:\\KELVANE.EXE", "C:\\", "C:\\"},  // the root keeps one backslash
      {"c:\\work\\sub", "c:\\util\\kelvane.exe", "C:\\WORK\\SUB\\", "C:\\UTIL\\"},
      {"C:\\WORK", "KELVANE.EXE", "C:\\WORK\\", "C:\\WORK\\"},  // no backslash
      {"C:\\WORK", "C:KELVANE.EXE", "C:\\WORK\\", "C:\\WORK\\"},
      {"C:\\WORK", "", "C:\\WORK\\", "C:\\WORK\\"},                     // no program path at all
      {"C:\\WORK", "\\UTIL\\KELVANE.EXE", "C:\\WORK\\", "C:\\UTIL\\"},  // no drive
      {"D:\\", "UTIL\\KELVANE.EXE", "D:\\", "D:UTIL\\"},
      {"C:\\WORK", "C:\\A\\B\\C\\K.EXE", "C:\\WORK\\", "C:\\A\\B\\C\\"},
      {"C:\\WORK", std::string("C:\\UTIL\\K.EXE\0C:\\JUNK\\X", 23), "C:\\WORK\\", "C:\\UTIL\\"},
      {"C:\\\x84t\\x", "C:\\\x84u\\k", "C:\\\x84T\\X\\", "C:\\\x84U\\"},  // a-z only
  };
  for (const Case& c : cases) {
    MemoryHost host;
    host.SetCurrentDirectory(c.current);
    host.SetProgramPath(c.program);
    StartRuntime(host);
    InitEnvir();
    EXPECT_EQ(CURRDIR, c.currdir) << c.current << " / " << c.program;
    EXPECT_EQ(PROGDIR, c.progdir) << c.current << " / " << c.program;
  }
}

TEST(InitEnvirTest, StartsAfreshEachRun) {
  MemoryHost first;
  first.SetCurrentDirectory("C:\\ONE");
  first.SetProgramPath("C:\\ONE\\K.EXE");
  StartRuntime(first);
  InitEnvir();
  MemoryHost second;
  second.SetCurrentDirectory("C:\\");
  second.SetProgramPath("K.EXE");
  StartRuntime(second);
  InitEnvir();
  EXPECT_EQ(CURRDIR, "C:\\");
  EXPECT_EQ(PROGDIR, "C:\\");
}

TEST(SelfTest, ProgramPathUpToItsEnd) {
  MemoryHost host;
  host.SetProgramPath("C:\\util\\Kelvane.exe");
  StartRuntime(host);
  EXPECT_EQ(SELF(), "C:\\util\\Kelvane.exe");  // as recorded, case kept

  host.SetProgramPath(std::string("C:\\K.EXE\0MORE", 13));
  EXPECT_EQ(SELF(), "C:\\K.EXE");

  host.SetProgramPath("C:\\" + std::string(300, 'D') + "\\K.EXE");
  EXPECT_EQ(SELF(), "C:\\" + std::string(252, 'D'));
}

class PathSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetCurrentDirectory("C:\\WORK");
    host.AddFile("C:\\BIN\\TOOL.EXE", "bin");
    host.AddFile("D:\\BIN\\TOOL.EXE", "d");
    host.AddFile("C:\\UTIL\\ONLY.EXE", "util");
    host.AddFile("C:\\WORK\\HERE.EXE", "here");
    host.AddFile("C:\\WORK\\SECRET.EXE", "x", false, /*hidden=*/true);
    host.AddFile("C:\\BIN\\SECRET.EXE", "bin");
    host.AddFile("A:\\DISK.EXE", "a");
    host.AddDirectory("C:\\DOS\\TOOL.EXE");  // a directory of that name
  }
  std::string Search(const std::string& name, const char* path) {
    if (path == nullptr) {
      host.UnsetEnv("PATH");
    } else {
      host.SetEnv("PATH", path);
    }
    StartRuntime(host);
    InitEnvir();
    return PATHSEARCH(name);
  }
  MemoryHost host;
};

TEST_F(PathSearchTest, CurrentDirectoryThenPathInOrder) {
  struct Case {
    const char* name;
    const char* path;  // nullptr: PATH not set
    const char* want;
  } cases[] = {
      {"here.exe", "C:\\BIN", "C:\\WORK\\HERE.EXE"},
      {"tool.exe", "C:\\BIN;D:\\BIN", "C:\\BIN\\TOOL.EXE"},
      {"tool.exe", "D:\\BIN;C:\\BIN", "D:\\BIN\\TOOL.EXE"},
      {"tool.exe", "C:\\DOS;C:\\BIN", "C:\\BIN\\TOOL.EXE"},  // a directory is no file
      {"tool.exe", "C:\\BIN;", "C:\\BIN\\TOOL.EXE"},         // a closing ";" does no harm
      {"tool.exe", "c:\\bin", "c:\\bin\\TOOL.EXE"},          // entries are used as written
      {"tool.exe", "C:\\BIN\\", "C:\\BIN\\\\TOOL.EXE"},
      {"only.exe", "C:\\DOS;;C:\\UTIL", ""},  // an empty entry ends the walk
      {"only.exe", ";C:\\UTIL", ""},
      {"only.exe", "", ""},
      {"only.exe", nullptr, ""},
      {"only.exe", "C:\\BIN;C:\\UTIL", "C:\\UTIL\\ONLY.EXE"},
      {"secret.exe", "C:\\BIN", "C:\\BIN\\SECRET.EXE"},  // hidden here, so not found here
      {"nothing.exe", "C:\\BIN;D:\\BIN", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Search(c.name, c.path), c.want) << c.name << " with PATH " << (c.path ? c.path : "unset");
  }
}

// A name with a drive or directory is tried as named, upper-cased, and
// nowhere else.
TEST_F(PathSearchTest, NameWithDriveOrDirectory) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"a:disk.exe", "A:DISK.EXE"},
      {"a:tool.exe", ""},
      {"c:\\bin\\tool.exe", "C:\\BIN\\TOOL.EXE"},
      {"..\\bin\\tool.exe", "..\\BIN\\TOOL.EXE"},
      {"\\work\\here.exe", "\\WORK\\HERE.EXE"},
      {"c:\\util\\tool.exe", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Search(c.name, "C:\\BIN;C:\\UTIL"), c.want) << c.name;
  }
}

// Entries far behind the 255th character of a long PATH are still tried.
TEST_F(PathSearchTest, LongPathIsWalkedToTheEnd) {
  std::string path;
  for (int i = 0; i < 40; ++i) path += "C:\\NONE" + std::to_string(i) + ";";
  path += "C:\\UTIL";
  ASSERT_GT(path.size(), 300u);
  EXPECT_EQ(Search("only.exe", path.c_str()), "C:\\UTIL\\ONLY.EXE");
}

// A candidate longer than 255 characters is looked for whole, never cut
// short (which would name another file, here the decoy ...\TOOL). Found, it
// is the result, for the caller to refuse: the program of that name further
// along PATH is not the one PATH names.
TEST_F(PathSearchTest, OverlongCandidateIsNotCutNorPassedOver) {
  const std::string deep = "C:\\" + std::string(247, 'D');  // 250 characters
  host.AddFile(deep + "\\TOOL", "decoy");
  const std::string path = deep + ";C:\\BIN";
  EXPECT_EQ(Search("tool.exe", path.c_str()), "C:\\BIN\\TOOL.EXE");  // not there: the walk goes on
  host.AddFile(deep + "\\TOOL.EXE", "too long to name");
  EXPECT_EQ(Search("tool.exe", path.c_str()), deep + "\\TOOL.EXE");
}

// The current directory comes first: a file there whose full name is too
// long is still the one found (for the caller to refuse), never the one of
// the same name along PATH.
TEST_F(PathSearchTest, OverlongNameInCurrentDirectoryIsNotPassedOver) {
  const std::string deep = "C:\\" + std::string(247, 'D');
  host.AddFile(deep + "\\TOOL.EXE", "here, but unnameable");
  host.SetCurrentDirectory(deep);
  EXPECT_EQ(Search("tool.exe", "C:\\BIN"), deep + "\\TOOL.EXE");
}

}  // namespace
}  // namespace kelvane
