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

TEST_F(WindowsHostTest, NamesBeyondAsciiAreCodePage437ForTheProgram) {
  auto put = [](const wchar_t* name, const std::string& bytes) {
    HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
  };
  // Removed with the wide calls whatever the test's outcome: the fixture's
  // own clean-up goes by the ANSI code page.
  struct Cleanup {
    const std::string& dir;
    ~Cleanup() {
      SetCurrentDirectoryA(dir.c_str());
      for (const wchar_t* name :
           {L"M\u00fcller\\b\u00fcro.kvc", L"M\u00fcller\\\u20acuro.kvc", L"M\u00fcller\\NEU\u00f6.KVC"})
        DeleteFileW(name);
      RemoveDirectoryW(L"M\u00fcller");
    }
  } cleanup{dir_};
  ASSERT_TRUE(CreateDirectoryW(L"M\u00fcller", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  put(L"M\u00fcller\\b\u00fcro.kvc", "b\u00fcro");
  put(L"M\u00fcller\\\u20acuro.kvc", "euro");  // a character code page 437 lacks
  ASSERT_TRUE(SetCurrentDirectoryW(L"M\u00fcller"));
  const std::string cwd = host().process.CurrentDirectory();
  EXPECT_EQ(cwd.substr(cwd.size() - 7), "\\M\x81ller") << cwd;
  EXPECT_EQ(ReadAll("B\x81RO.KVC"), "b\u00fcro");
  EXPECT_EQ(ReadAll(cwd + "\\b\x81ro.kvc"), "b\u00fcro");
  EXPECT_EQ(ReadAll("\u20acURO.KVC"), "euro");  // kept in UTF-8, as it stands
  EXPECT_EQ(host().files.FindFirst("B\x81RO.KVC"), 0);
  EXPECT_EQ(host().files.FindFirst("?\x81*.KVC"), 0);
  EXPECT_EQ(host().files.FindFirst("\x81*.KVC"), 18);
  EXPECT_EQ(Save("NEU\x94.KVC", "new"), 0);
  EXPECT_NE(GetFileAttributesW(L"NEU\u00f6.KVC"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(host().process.DosName("C:\\x\\M\u00fcller\\w.kvc"), "C:\\x\\M\x81ller\\w.kvc");
  EXPECT_EQ(host().process.DosText("Gr\u00f6\u00dfe \u20ac"),
            "Gr\x94\xE1"
            "e \u20ac");
  SetEnvironmentVariableW(L"KV_NAMES_TEST", L"C:\\M\u00fcller");
  EXPECT_EQ(host().process.GetEnv("KV_NAMES_TEST"), "C:\\M\x81ller");
  SetEnvironmentVariableW(L"KV_NAMES_TEST", nullptr);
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
    // clang-format off
  } const cases[] = {
      {"plain.txt", 0},   {"PLAIN.TXT", 0},  {"*.TXT", 0},     {"p?ain.*", 0},
      {"locked.txt", 0},  {"hidden.hid", 2}, {"*.HID", 18},    {"system.sys", 2},
      {"*.sys", 18},      {"sub.dir", 2},    {"*.dir", 18},    {"missing.txt", 2},
      {"*.none", 18},     {"nodir\\x.txt", 3},
      // Windows also matches the short name A~1.KVC; the long name decides.
      {"*.kvc", 18},
  };
  // clang-format on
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
