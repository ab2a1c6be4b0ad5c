#include "platform/unix/unix_host_test.h"

namespace kelvane {
namespace {

// --- Programs -----------------------------------------------------------------------

TEST_F(UnixHostTest, RunsProgramsWithTheirWords) {
  const std::string show = "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + Host("out") + "'\nexit 3\n";
  Write("show", show, 0755);
  Write("show.exe", "#!/bin/sh\necho exe > '" + Host("out") + "'\n", 0755);
  Write("lister", show, 0755);
  Write("run.bat", "printf '%s|' \"$@\" > '" + Host("out") + "'\n", 0644);  // no #!, not executable
  UnixHost host(1, argv_);
  ScopedEnv comspec("COMSPEC", nullptr);
  struct {
    std::string path, params, out;
  } cases[] = {
      {"LISTER.EXE", "a  b\tc ", Host("lister") + "|a|b|c|"},  // exit code ignored
      {Dos("lister.exe"), "", Host("lister") + "|"},
      {"SHOW.EXE", "x", "exe\n"},  // the file of that very name
      {"RUN.BAT", "C:\\ A:", "C:\\|A:|"},
      {"C:\\bin\\sh", "/C " + Dos("run.bat") + " x y", "x|y|"},
      {"C:\\BIN\\SH", "/c RUN.BAT ", "|"},
  };
  for (const auto& c : cases) {
    ::unlink(Host("out").c_str());
    EXPECT_EQ(host.process.Exec(c.path, c.params), 0) << c.path << " " << c.params;
    EXPECT_EQ(Read("out").value_or("(none)"), c.out) << c.path << " " << c.params;
  }

  // The host's own interpreter, named in DOS form; and one of the user's,
  // named as a host path, absolute or relative, or in DOS form.
  MakeDir("cs");
  Write("cs/wrap", "#!/bin/sh\nexec /bin/sh \"$@\"\n", 0755);
  for (const std::string& comspec :
       {std::string("/bin/sh"), Host("cs/wrap"), std::string("cs/wrap"), std::string("cs\\wrap")}) {
    ScopedEnv sh("COMSPEC", comspec.c_str());
    ::unlink(Host("out").c_str());
    EXPECT_EQ(host.process.Exec(host.process.GetEnv("COMSPEC"), "/C RUN.BAT one"), 0) << comspec;
    EXPECT_EQ(Read("out").value_or("(none)"), "one|") << comspec;
  }
  ScopedEnv sh("COMSPEC", "/bin/sh");
  EXPECT_EQ(host.process.GetEnv("COMSPEC"), "C:\\bin\\sh");
}

TEST_F(UnixHostTest, ProgramsThatCannotStart) {
  Write("data.com", "#!/bin/sh\n", 0644);        // not executable
  Write("junk.com", "\x01\x02\x03 junk", 0755);  // no format the host can run
  Write("file", "x", 0644);
  Write("run.bat", "exit 0\n", 0644);
  UnixHost host(1, argv_);
  const std::string in_dos = dos_ + "\\nodir\\sh";
  struct {
    std::string path, params;
    int error;
    std::string comspec = "";  // "": not set; the path "": the command interpreter
    // clang-format off
  } cases[] = {
      {"NOPE.EXE", "", 2},
      {"NODIR\\X.EXE", "", 3},
      {"FILE\\X.EXE", "", 3},
      {"DATA.COM", "", 5},
      {"JUNK.COM", "", 11},
      {"C:\\bin\\sh", "/C MISSING.BAT", 2},   // a batch file that is not there
      {"D:\\X.EXE", "", 3},
      // A command interpreter in a directory that is not there, in every form.
      {"", "/C RUN.BAT", 3, Host("nodir/sh")},
      {"", "/C RUN.BAT", 3, "nodir/sh"},
      {"", "/C RUN.BAT", 3, in_dos},
      {"RUN.BAT", "", 3, Host("nodir/sh")},
      {"", "/C RUN.BAT", 2, Host("nosuch")},    // its directory there, the file not
      {"", "/C RUN.BAT", 2, "nosuch"},
  };
  // clang-format on
  for (const auto& c : cases) {
    ScopedEnv comspec("COMSPEC", c.comspec.empty() ? nullptr : c.comspec.c_str());
    const std::string path = c.path.empty() ? host.process.GetEnv("COMSPEC") : c.path;
    EXPECT_EQ(host.process.Exec(path, c.params), c.error) << path << " " << c.comspec;
  }
}

TEST_F(UnixHostTest, BatchFileInADirectoryWithBlanks) {
  MakeDir("my  backups");
  Write("my  backups/run.bat", "printf '%s|' \"$@\" > '" + Host("out") + "'\n", 0644);
  UnixHost host(1, argv_);
  ScopedEnv comspec("COMSPEC", nullptr);
  // Blanks within the host path must not split it, while those after it only separate words.
  ASSERT_EQ(host.process.Exec("C:\\bin\\sh", "/C " + Dos("my  backups/run.bat") + " Two  words"), 0);
  EXPECT_EQ(Read("out"), "Two|words|");
}

TEST_F(UnixHostTest, SavesLeaveTheFileSizeSignalAlone) {
  Write("work.kvc", "old");
  UnixHost host(1, argv_);
  int handle = -1;
  ASSERT_EQ(host.files.OpenFile("WORK.KVC", OpenMode::kCreate, &handle), 0);
  size_t written = 0;
  ASSERT_EQ(host.files.WriteFile(handle, reinterpret_cast<const uint8_t*>("new"), 3, &written), 0);
  ASSERT_EQ(host.files.CloseFile(handle), 0);
  struct sigaction now;
  // A null new action only reads the current one. An ignored signal would stay ignored in a
  // program started later.
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// What the backup program did to a directory is seen afterwards: the host
// forgets the directories it had read.
TEST_F(UnixHostTest, DirectoriesAreReadAgainAfterAProgramRan) {
  Write("make", "#!/bin/sh\n: > '" + Host("made.kvc") + "'\n", 0755);
  UnixHost host(1, argv_);
  // This miss makes the host read the directory before the program adds to it; without it the last
  // check could not reveal a stale listing.
  EXPECT_EQ(host.files.FindFirst("MADE.KVC"), 2);
  ASSERT_EQ(host.process.Exec("MAKE.EXE", ""), 0);
  EXPECT_EQ(host.files.FindFirst("MADE.KVC"), 0);
}

}  // namespace
}  // namespace kelvane
