#include "support/inout.h"

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

class ExistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetCurrentDirectory("C:\\WORK");
    host.AddFile("C:\\WORK\\PLAIN.TXT", "x");
    host.AddFile("C:\\WORK\\LOCKED.TXT", "x", /*read_only=*/true);
    host.AddFile("C:\\WORK\\SECRET.TXT", "x", false, /*hidden=*/true);
    host.AddFile("C:\\WORK\\IO.SYS", "x", false, false, /*system=*/true);
    host.AddDirectory("C:\\WORK\\SUB");
    host.AddDirectory("C:\\EMPTY");
    StartRuntime(host);
  }
  MemoryHost host;
};

TEST_F(ExistTest, OrdinaryFilesOnly) {
  struct Case {
    const char* name;
    bool want;
    // clang-format off
  } cases[] = {
      {"C:\\WORK\\PLAIN.TXT", true},
      {"PLAIN.TXT", true},  // relative to the current directory
      {"C:\\WORK\\LOCKED.TXT", true},
      {"C:\\WORK\\SECRET.TXT", false},
      {"C:\\WORK\\IO.SYS", false},
      {"C:\\WORK\\SUB", false},
      {"C:\\WORK\\MISSING.TXT", false},
      {"C:\\NOWHERE\\PLAIN.TXT", false},
      {"D:\\PLAIN.TXT", false},
      {"", false},
      {"C:\\WORK\\*.TXT", true},
      {"C:\\WORK\\PL??N.*", true},
      {"C:\\WORK\\*.SYS", false},  // only a system file matches
      {"C:\\EMPTY\\*.*", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(EXIST(c.name), c.want) << c.name;
  }
}

// A pending I/O error makes a found file count as absent, and is cleared.
TEST_F(ExistTest, PendingIoErrorIsTakenWhenFound) {
  INOUTRES = 5;
  EXPECT_FALSE(EXIST("C:\\WORK\\PLAIN.TXT"));
  EXPECT_EQ(INOUTRES, 0);
  EXPECT_TRUE(EXIST("C:\\WORK\\PLAIN.TXT"));
}

// A failed search leaves a pending error alone.
TEST_F(ExistTest, PendingIoErrorStaysWhenNotFound) {
  INOUTRES = 5;
  EXPECT_FALSE(EXIST("C:\\WORK\\MISSING.TXT"));
  EXPECT_EQ(INOUTRES, 5);
  EXPECT_NE(DOSERROR, 0);
}

}  // namespace
}  // namespace kelvane
