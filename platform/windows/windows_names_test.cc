// Names and the lookup of the Windows host: the file system's own names,
// the directory search, the identity of an open file.
#include "platform/windows/windows_host_test.h"

namespace kelvane {
namespace {

TEST_F(WindowsHostTest, NamesAreTheFileSystemsOwn) {
  Put("Work.kvc", "config");
  EXPECT_EQ(ReadAll("WORK.KVC"), "config");
  EXPECT_EQ(ReadAll(dir_ + "\\work.KVC"), "config");
  EXPECT_EQ(host().files.FindFirst("WORK.KVC"), 0);
  std::string cwd = host().process.CurrentDirectory();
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
  for (const Case& c : cases) EXPECT_EQ(host().files.FindFirst(c.pattern), c.result) << c.pattern;
}

TEST_F(WindowsHostTest, FileIdentityIsTheFilesOwnFullName) {
  Put("Work.Kvc", "x");
  CreateDirectoryA("Sub", nullptr);
  int h = -1;
  ASSERT_EQ(host().files.OpenFile("sub\\..\\WORK.KVC", OpenMode::kRead, &h), 0);
  const std::string identity = host().files.FileIdentity(h);
  EXPECT_EQ(host().files.CloseFile(h), 0);
  // Full, in the letter case the directory holds, and a name that leads back.
  EXPECT_TRUE(EqualsIgnoreCaseForTest(identity, dir_ + "\\Work.Kvc")) << identity;
  EXPECT_EQ(identity.substr(identity.size() - 9), "\\Work.Kvc");
  EXPECT_EQ(ReadAll(host().process.DosName(identity)), "x");
  // A file yet to be made: its directory's full name and the name as given.
  ASSERT_EQ(host().files.OpenFile("sub\\New.Kvc", OpenMode::kCreate, &h), 0);
  const std::string made = host().files.FileIdentity(h);
  EXPECT_TRUE(EqualsIgnoreCaseForTest(made, dir_ + "\\Sub\\New.Kvc")) << made;
  EXPECT_EQ(host().files.CloseFile(h), 0);
  ASSERT_EQ(host().files.OpenFile("SUB\\NEW.KVC", OpenMode::kUpdate, &h), 0);
  EXPECT_EQ(host().files.FileIdentity(h), made);
  EXPECT_EQ(host().files.CloseFile(h), 0);
}

}  // namespace
}  // namespace kelvane
