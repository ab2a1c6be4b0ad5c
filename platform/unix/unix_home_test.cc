#include "platform/unix/unix_home.h"

#include "platform/unix/unix_files.h"
#include "platform/unix/unix_host_test.h"

namespace kelvane {
namespace {

// --- Which copy is installed, and where its user's folder is -------------------

TEST_F(UnixHostTest, OnlyTheBuildsOwnInstallFoldersCountAsInstalled) {
  MakeDir("bin");
  MakeDir("portable");
  ASSERT_EQ(symlink(Host("bin").c_str(), Host("bin-link").c_str()), 0);
  const std::vector<std::string> system = {"/nonexistent/bin", Host("bin")};
  struct {
    std::string dir;
    bool installed;
    // clang-format off
  } cases[] = {
      {Host("bin"), true},
      {Host("bin-link"), true},    // the same folder reached through a link
      {Host("bin/../bin"), true},  // and under another spelling
      {Host("portable"), false},
      {dir_, false},
      {Host("missing"), false},
      {"/nonexistent", false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(IsSystemProgramFolder(c.dir, system), c.installed) << c.dir;
  // Writable or not, a folder of its own stays portable.
  ASSERT_EQ(chmod(Host("portable").c_str(), 0555), 0);
  EXPECT_FALSE(IsSystemProgramFolder(Host("portable"), system));
  EXPECT_FALSE(IsSystemProgramFolder(Host("bin"), {}));
  // Real paths on both sides: the name decides, and no folder is looked at.
  EXPECT_TRUE(IsSystemProgramFolder(Host("bin"), system, /*names_suffice=*/true));
  EXPECT_FALSE(IsSystemProgramFolder(Host("bin-link"), system, /*names_suffice=*/true));
}

struct FakeEnv {
  static inline const char* xdg = nullptr;
  static inline const char* home = nullptr;
  static const char* Get(const char* name) {
    if (std::string_view(name) == "XDG_CONFIG_HOME") return xdg;
    if (std::string_view(name) == "HOME") return home;
    return nullptr;
  }
};

TEST(UserConfigFolderTest, FromTheBaseDirectoryVariablesThenThePasswdHome) {
  const std::string no_home = "no home folder can be told (HOME is not set, and /etc/passwd gives none for user " +
                              std::to_string(getuid()) + ")";
  const std::string separator = " holds a backslash, which Kelvane's DOS names take for a separator";
  struct {
    const char* xdg;
    const char* home;
    const char* passwd_home;
    const char* folder;
    std::string why;  // when there is no folder
  } cases[] = {
      {nullptr, "/home/ann", "/passwd/ann", "/home/ann/.config/kelvane", ""},
      {"/srv/cfg", "/home/ann", "", "/srv/cfg/kelvane", ""},
      {"/srv/cfg/", "/home/ann", "", "/srv/cfg/kelvane", ""},
      {"cfg", "/home/ann", "", "/home/ann/.config/kelvane", ""},  // relative: no value
      {"", "/home/ann", "", "/home/ann/.config/kelvane", ""},
      {nullptr, "/", "", "/.config/kelvane", ""},  // root's home may be /
      {nullptr, "", "/passwd/ann", "/passwd/ann/.config/kelvane", ""},
      {nullptr, nullptr, "/root", "/root/.config/kelvane", ""},
      {nullptr, nullptr, "", "", no_home},
      {nullptr, "", "", "", no_home},
      {nullptr, "relative/home", "/passwd/ann", "",
       "no home folder can be told (HOME, relative/home, is not an absolute path)"},
      // A backslash would split the folder's DOS name in two: no folder, and
      // never the one the split name names (nor another base instead).
      {"/home/u/c\\fg", "/home/ann", "", "", "XDG_CONFIG_HOME (/home/u/c\\fg)" + separator},
      {nullptr, "/home/a\\nn", "", "", "the home folder /home/a\\nn" + separator},
      {nullptr, nullptr, "/home/a\\nn", "", "the home folder /home/a\\nn" + separator},
      {"cfg\\x", "/home/ann", "", "/home/ann/.config/kelvane", ""},  // relative, so no value at all
  };
  for (const auto& c : cases) {
    FakeEnv::xdg = c.xdg;
    FakeEnv::home = c.home;
    std::string why;
    EXPECT_EQ(UserConfigFolder(FakeEnv::Get, c.passwd_home, &why), c.folder)
        << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-") << " " << c.passwd_home;
    EXPECT_EQ(why, c.why) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
}

TEST(UserConfigFolderTest, HomeInPasswdFindsTheUsersLine) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "broken line\n"
      "ann:x:1000:1000:Ann,,,:/home/ann:/bin/bash\n"
      "bob:x:10000:10000::/srv/bob:/bin/sh";  // no closing line end
  EXPECT_EQ(HomeInPasswd(passwd, 0), "/root");
  EXPECT_EQ(HomeInPasswd(passwd, 1000), "/home/ann");
  EXPECT_EQ(HomeInPasswd(passwd, 10000), "/srv/bob");
  EXPECT_EQ(HomeInPasswd(passwd, 100), "");  // no prefix match of 1000 or 10000
  EXPECT_EQ(HomeInPasswd("", 0), "");
}

TEST_F(UnixHostTest, AnInstalledCopyPresentsTheUsersFolder) {
  MakeDir("bin");
  const std::vector<std::string> system = {Host("bin")};
  int asked = 0;
  auto folder = [&](std::string*) {
    ++asked;
    return std::string("/home/ann/.config/kelvane");
  };
  std::string own, why;
  EXPECT_EQ(PresentedProgramPath(Host("kelvane"), system, folder, &own, &why), Host("kelvane"));
  EXPECT_EQ(own, "");
  EXPECT_EQ(asked, 0);  // a portable run never looks for a home
  EXPECT_EQ(PresentedProgramPath(Host("bin/kvconfig"), system, folder, &own, &why),
            "/home/ann/.config/kelvane/kvconfig");
  EXPECT_EQ(own, "/home/ann/.config/kelvane");
  EXPECT_EQ(why, "");
  auto none = [](std::string* why) {
    *why = "no home";
    return std::string();
  };
  EXPECT_EQ(PresentedProgramPath(Host("bin/kelvane"), system, none, &own, &why), "");
  EXPECT_EQ(why, "no home");
}

TEST_F(UnixHostTest, AProgramPathHoldingABackslashHasNoFolder) {
  MakeDir("bin");
  const std::vector<std::string> system = {Host("bin")};
  const std::string separator = " holds a backslash, which Kelvane's DOS names take for a separator";
  auto folder = [](std::string*) { return std::string("/home/ann/.config/kelvane"); };
  struct {
    std::string program;
    std::string why;
  } cases[] = {
      {Host("x\\y/kelvane"), "the program's path " + Host("x\\y/kelvane") + separator},
      {Host("x/kel\\vane"), "the program's path " + Host("x/kel\\vane") + separator},
      // Installed: only the presented path counts, in the user's folder.
      {Host("bin/kel\\vane"), "the program's path /home/ann/.config/kelvane/kel\\vane" + separator},
  };
  for (const auto& c : cases) {
    std::string own = "stale", why;
    EXPECT_EQ(PresentedProgramPath(c.program, system, folder, &own, &why), "") << c.program;
    EXPECT_EQ(own, "") << c.program;
    EXPECT_EQ(why, c.why);
  }
}

// --- The user's folder made at the first file created in it --------------------

TEST_F(UnixHostTest, TheUsersFolderIsMadeWhenTheFirstFileIsCreatedInIt) {
  UnixHost host(1, argv_);
  UnixFiles& files = host.files;
  files.own_folder = Host("home/.config/kelvane");
  const std::string name = Dos("home/.config/kelvane") + "\\Kelvane.KVC";
  int handle = -1;
  // Reading, or a file in another missing folder, makes nothing.
  EXPECT_EQ(files.OpenFile(name, OpenMode::kRead, &handle), kPathNotFound);
  EXPECT_EQ(files.OpenFile(name, OpenMode::kUpdate, &handle), kPathNotFound);
  EXPECT_EQ(files.OpenFile(Dos("other/Kelvane.KVC"), OpenMode::kCreate, &handle), kPathNotFound);
  EXPECT_EQ(files.OpenFile(Dos("home/.config/kelvane/sub") + "\\Kelvane.KVC", OpenMode::kCreate, &handle),
            kPathNotFound);
  EXPECT_EQ(List(), std::vector<std::string>{});

  ASSERT_EQ(files.OpenFile(name, OpenMode::kCreate, &handle), 0);
  size_t written = 0;
  ASSERT_EQ(files.WriteFile(handle, reinterpret_cast<const uint8_t*>("data"), 4, &written), 0);
  ASSERT_EQ(files.CloseFile(handle), 0);
  EXPECT_EQ(Read("home/.config/kelvane/Kelvane.KVC"), "data");
  for (const char* dir : {"home", "home/.config", "home/.config/kelvane"}) {
    struct stat st;
    ASSERT_EQ(stat(Host(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;  // private to the user, as the base directory rules ask
  }
  // Without an own folder, nothing is ever made.
  UnixHost portable(1, argv_);
  EXPECT_EQ(portable.files.OpenFile(Dos("new/Kelvane.KVC"), OpenMode::kCreate, &handle), kPathNotFound);
  EXPECT_FALSE(Read("new/Kelvane.KVC"));
}

TEST_F(UnixHostTest, MakeFoldersStopsAtWhatIsInTheWay) {
  Write("file", "");
  EXPECT_EQ(MakeFolders(Host("a/b/c")), 0);
  EXPECT_EQ(MakeFolders(Host("a/b/c")), 0);  // already there
  EXPECT_EQ(MakeFolders(Host("file")), ENOTDIR);
  EXPECT_EQ(MakeFolders(Host("file/sub")), ENOTDIR);
  EXPECT_EQ(List("a"), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace kelvane
