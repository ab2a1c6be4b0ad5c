#include "platform/unix/unix_host_test.h"
#include "platform/unix/unix_lookup.h"

namespace kelvane {
namespace {

// --- Names ------------------------------------------------------------------

TEST_F(UnixHostTest, NamesAreFoundWithoutRegardToCase) {
  MakeDir("Sub");
  Write("Sub/Work.kvc", "work");
  Write("Data", "title");
  Write("data", "lower");
  UnixHost host(1, argv_);
  int error = 0;
  struct {
    std::string name, content;
    // clang-format off
  } cases[] = {
      {Dos("Sub/Work.kvc"), "work"},
      {dos_ + "\\sub\\WORK.KVC", "work"},
      {"sub\\work.kvc", "work"},                   // relative to the current directory
      {"SUB\\..\\SUB\\.\\WORK.KVC", "work"},
      {"C:SUB\\WORK.KVC", "work"},                 // drive without root: relative too
      {"data", "lower"},                           // the exact name wins
      {"Data", "title"},
      {"DATA", "title"},                           // else the first in byte order
      {"dAtA", "title"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ReadThrough(host, c.name, &error), c.content) << c.name;
    EXPECT_EQ(error, 0) << c.name;
  }
}

// The program upper-cases the names it was given: under a directory this
// host handed out (the current one), such a name is found by reading the
// directory, with what the status of the exact name would have told.
TEST_F(UnixHostTest, UpperCasedNamesUnderAKnownDirectory) {
  MakeDir("real");
  Write("real/x", "x");
  Write("plain", "p");
  Write("PLAIN", "P");
  Write("Mixed", "m");
  ASSERT_EQ(symlink("real", Host("LINK").c_str()), 0);
  ASSERT_EQ(symlink("plain", Host("TOFILE").c_str()), 0);
  ASSERT_EQ(symlink("real", Host("ld").c_str()), 0);
  struct {
    std::string name, found;
    unsigned char type;
    bool no_links;
    // clang-format off
  } cases[] = {
      {"PLAIN", "PLAIN", DT_REG, true},  // the exact name wins
      {"MIXED", "Mixed", DT_REG, true},
      {"LINK", "LINK", DT_LNK, false},    // a link, as its directory shows it
      {"TOFILE", "TOFILE", DT_LNK, false},
      {"LD\\X", "x", DT_REG, false},      // a link on the way
      {"REAL\\X", "x", DT_REG, true},
  };
  // clang-format on
  UnixNameLookup names;
  for (const auto& c : cases) {
    Lookup l = names.Find(Upper(dos_) + "\\" + c.name, false);
    ASSERT_EQ(l.error, 0) << c.name;
    EXPECT_EQ(l.name, c.found) << c.name;
    EXPECT_EQ(l.type, c.type) << c.name;
    EXPECT_EQ(l.no_links, c.no_links) << c.name;
  }
  // A name that stands exactly so is what it leads to, whether its status
  // was asked part by part (under the current directory) or at once (under
  // a directory not handed out).
  MakeDir("Sub");
  ASSERT_EQ(symlink("../real", Host("Sub/LINK").c_str()), 0);
  for (const std::string& name : {dos_ + "\\LINK", dos_ + "\\Sub\\LINK"}) {
    UnixNameLookup fresh;
    Lookup l = fresh.Find(name, false);
    ASSERT_EQ(l.error, 0) << name;
    EXPECT_EQ(l.type, DT_DIR) << name;
    EXPECT_FALSE(l.no_links) << name;
  }
}

// The program's own directory, as the kernel names it, is where its
// upper-cased name leads, though a folder of the upper-cased name stands
// beside it: the default file beside the program, in whatever case.
TEST_F(UnixHostTest, TheProgramsOwnDirectoryLeadsBackToItself) {
  MakeDir("prog");
  MakeDir("PROG");
  Write("prog/kelvane.kvc", "own");
  Write("PROG/Kelvane.KVC", "other");
  ASSERT_EQ(chdir("/"), 0);  // the current directory hands out nothing
  UnixNameLookup names;
  names.RememberDirectory(Host("prog"), true);
  Lookup l = names.Find(Dos("prog") + "\\Kelvane.KVC", false);
  ASSERT_EQ(l.error, 0);
  EXPECT_EQ(l.path(), Host("prog/kelvane.kvc"));
  EXPECT_TRUE(l.no_links);
  // Under a parent handed out in two cases, the folder itself, met by the
  // status of the whole name, keeps its own name.
  MakeDir("d");
  MakeDir("d/prog");
  MakeDir("D");
  names.RememberDirectory(Host("d/prog"), true);
  names.RememberTyped(Host("D/f"));
  l = names.Find(dos_ + "\\d\\PROG", false);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_EQ(l.error, 0);
  EXPECT_EQ(l.path(), Host("d/prog"));
  EXPECT_EQ(l.type, DT_DIR);
}

// A name typed on the command line reaches the program upper-cased: that
// form leads back to the parts as typed, even where other entries match the
// upper case exactly. Two typed names that differ only in case could each be
// meant, and leave the ordinary rule.
TEST_F(UnixHostTest, TypedNamesLeadBackToTheTypedParts) {
  for (const char* dir : {"d", "d/x", "D", "D/X", "d/X", "e"}) MakeDir(dir);
  for (const char* file : {"d/x/ok.kvc", "D/X/OK.KVC", "d/x/other", "D/X/OTHER", "d/X/OK.KVC", "D/X/NEW.KVC"})
    Write(file, file);
  const std::string abs = Host("d/x/ok.kvc");
  struct {
    std::vector<std::string> words;
    std::string cwd;    // relative to the test directory
    std::string asked;  // upper-cased by the program
    std::string found;  // the content, which is the file's name; "" not found
    // clang-format off
  } cases[] = {
      {{abs}, "", "d/x/ok.kvc", "d/x/ok.kvc"},
      {{"d/x/ok.kvc"}, "", "d/x/ok.kvc", "d/x/ok.kvc"},
      {{"./d/../d/x/ok.kvc"}, "", "d/x/ok.kvc", "d/x/ok.kvc"},
      {{"./ok.kvc"}, "d/x", "d/x/ok.kvc", "d/x/ok.kvc"},  // under the current directory
      {{abs}, "e", "d/x/other", "d/x/other"},             // beside it: its directory as typed
      {{Host("d/x/new.kvc")}, "", "d/x/new.kvc", ""},     // typed but missing: not the other one
      {{Host("d/X/ok.kvc")}, "", "d/x/ok.kvc", "d/X/OK.KVC"},  // the case typed, then any case
      {{}, "", "d/x/ok.kvc", "D/X/OK.KVC"},               // nothing typed: the exact name
      {{}, "d/x", "d/x/ok.kvc", "d/x/ok.kvc"},            // the current directory's own parts
      {{abs, Host("D/X/OK.KVC")}, "", "d/x/ok.kvc", "D/X/OK.KVC"},  // both typed: the exact name
      {{Host("D/X/OK.KVC"), abs}, "", "d/x/ok.kvc", "D/X/OK.KVC"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string where = c.asked + " after " + (c.words.empty() ? "" : c.words[0]);
    ASSERT_EQ(chdir(Host(c.cwd).c_str()), 0);
    std::vector<std::string> words = c.words;
    std::vector<char*> argv = {arg0_};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    UnixHost host(static_cast<int>(words.size()) + 1, argv.data());
    (void)host.process.CommandTail();
    int error = -1;
    EXPECT_EQ(ReadThrough(host, Dos(c.asked), &error, OpenMode::kRead), c.found) << where;
    EXPECT_EQ(error, c.found.empty() ? 2 : 0) << where;
  }
  // A new file is made under the name as typed; a search looks in the
  // directory typed.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string typed = Host("d/x/new.kvc");
  char* argv[3] = {arg0_, typed.data(), nullptr};
  UnixHost host(2, argv);
  (void)host.process.CommandTail();
  EXPECT_EQ(host.files.FindFirst(Dos("d/x/NEW*")), 18);
  EXPECT_EQ(host.files.FindFirst(Dos("d/x/OTH*")), 0);
  EXPECT_EQ(Save(host, Dos("d/x/new.kvc"), "new").close, 0);
  EXPECT_EQ(Read("d/x/new.kvc"), "new");
  EXPECT_EQ(Read("D/X/NEW.KVC"), "D/X/NEW.KVC");
}

TEST_F(UnixHostTest, NamesThatLeadNowhere) {
  MakeDir("sub");
  Write("sub/file", "x");
  Write("plain", "x");
  UnixHost host(1, argv_);
  struct {
    std::string name;
    int error;
    // clang-format off
  } cases[] = {
      {"D:\\FILE", 3},              // no drive but C:
      {"NODIR\\FILE", 3},
      {"PLAIN\\FILE", 3},           // a file is no directory
      {"SUB\\MISSING", 2},
      {"SUB\\FI*", 2},              // no wildcards in an open
      {"SUB\\a/b", 3},
      {"SUB", 5},                   // a directory is no file
  };
  // clang-format on
  for (const auto& c : cases) {
    int handle = -1;
    EXPECT_EQ(host.files.OpenFile(c.name, OpenMode::kReadWrite, &handle), c.error) << c.name;
  }
  int handle = -1;
  EXPECT_EQ(host.files.OpenFile("NODIR\\NEW", OpenMode::kCreate, &handle), 3);
  EXPECT_EQ(host.files.OpenFile("D:\\NEW", OpenMode::kCreate, &handle), 3);
  EXPECT_EQ(host.files.OpenFile("SUB\\N*", OpenMode::kCreate, &handle), 3);
  EXPECT_EQ(host.files.OpenFile("SUB", OpenMode::kCreate, &handle), 5);
  EXPECT_EQ(host.files.OpenFile("SUB\\NEW/FILE", OpenMode::kCreate, &handle), 3);
  EXPECT_EQ(List("sub"), std::vector<std::string>{"file"});
}

// A name a person gave in the host's terms is made exactly as written:
// never over an entry that differs from it only in case, never in a folder
// of another case.
TEST_F(UnixHostTest, CreatedAsWrittenIsTheNameWritten) {
  MakeDir("out");
  Write("KELVANE.PROM", "another tool's");
  UnixHost host(1, argv_);
  const std::string lower = host.process.DosName(Host("kelvane.prom"));
  const std::string folder = host.process.DosName(Host("OUT/k.prom"));
  EXPECT_EQ(Save(host, lower, "new", OpenMode::kCreateAsWritten).close, 0);
  EXPECT_EQ(Read("kelvane.prom"), "new");
  EXPECT_EQ(Read("KELVANE.PROM"), "another tool's");
  EXPECT_EQ(Save(host, folder, "new", OpenMode::kCreateAsWritten).open, 3);
  EXPECT_EQ(List("out"), std::vector<std::string>{});
  // The DOS look-up, for contrast, takes the entry of another case.
  EXPECT_EQ(Save(host, folder, "dos", OpenMode::kCreate).close, 0);
  EXPECT_EQ(Read("out/k.prom"), "dos");
}

TEST_F(UnixHostTest, ReadWriteOpenReadsAndWritesInPlace) {
  Write("work.kvc", "0123456789");
  UnixHost host(1, argv_);
  int handle = -1;
  ASSERT_EQ(host.files.OpenFile("WORK.KVC", OpenMode::kReadWrite, &handle), 0);
  EXPECT_EQ(host.files.Remaining(handle), 10u);
  uint8_t buffer[4];
  size_t got = 0;
  ASSERT_EQ(host.files.ReadFile(handle, buffer, 4, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "0123");
  EXPECT_EQ(host.files.Remaining(handle), 6u);
  size_t written = 0;
  ASSERT_EQ(host.files.WriteFile(handle, reinterpret_cast<const uint8_t*>("ab"), 2, &written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(host.files.Remaining(handle), 4u);
  EXPECT_EQ(host.files.CloseFile(handle), 0);
  EXPECT_EQ(Read("work.kvc"), "0123ab6789");
  EXPECT_EQ(host.files.CloseFile(handle), 6);  // closed already
  EXPECT_EQ(host.files.ReadFile(99, buffer, 1, &got), 6);
}

// --- Directory search ---------------------------------------------------------

TEST_F(UnixHostTest, SearchFindsOrdinaryFilesOnly) {
  MakeDir("sub");
  Write("work.kvc", "x");
  Write(".hidden", "x");
  Write("locked", "x", 0444);
  ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("work.kvc", Host("link").c_str()), 0);
  ASSERT_EQ(symlink("missing", Host("dangling").c_str()), 0);
  ASSERT_EQ(symlink("sub", Host("dirlink").c_str()), 0);
  UnixHost host(1, argv_);
  struct {
    std::string name;
    int error;
    // clang-format off
  } cases[] = {
      {"WORK.KVC", 0},
      {Dos("work.kvc"), 0},
      {"LOCKED", 0},        // read-only files count as present
      {"LINK", 0},          // a link to a file is that file
      {".HIDDEN", 2},
      {"SUB", 2},
      {"DIRLINK", 2},
      {"PIPE", 2},
      {"DANGLING", 2},
      {"MISSING", 2},
      {"NODIR\\WORK.KVC", 3},
      {"D:\\WORK.KVC", 3},
      {"C:\\", 2},
      {"*.KVC", 0},
      {"W?RK.*", 0},
      {"w*", 0},
      {"*.XYZ", 18},
      {"*.HIDDEN", 18},     // hidden files are not matched either
      {".H*", 18},
      {"SU*", 18},          // nor directories
      {"PI*", 18},
      {"S*\\WORK.KVC", 3},  // wildcards only in the last part
      {"NODIR\\*.*", 3},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(host.files.FindFirst(c.name), c.error) << c.name;
  // The rule by name, there or not: a leading dot in the last part.
  for (const char* name : {".HIDDEN", ".NEW.KVC", "SUB\\.X"}) EXPECT_TRUE(host.files.HidesByName(name)) << name;
  for (const char* name : {"WORK.KVC", ".\\WORK.KVC", "..\\X.KVC", "A.B"})
    EXPECT_FALSE(host.files.HidesByName(name)) << name;
}

TEST_F(UnixHostTest, ReadOnlyFilesAreFoundButRefusedForWriting) {
  Write("locked", "old", 0444);
  EXPECT_EQ(Unprivileged([this] {
              UnixHost host(1, argv_);
              int handle = -1;
              if (host.files.FindFirst("LOCKED") != 0) return std::string("not found");
              if (int e = host.files.OpenFile("LOCKED", OpenMode::kReadWrite, &handle); e != 5)
                return "read/write open gave " + std::to_string(e);
              if (int e = host.files.OpenFile("LOCKED", OpenMode::kCreate, &handle); e != 5)
                return "create gave " + std::to_string(e);
              int error = -1;
              std::string data = ReadThroughReadOnly(host, "LOCKED", &error);
              if (error != 0 || data != "old") return "read-only open gave " + std::to_string(error);
              if (host.files.OpenFile("LOCKED", OpenMode::kRead, &handle) != 0) return std::string("no open");
              size_t written = 9;
              if (host.files.WriteFile(handle, reinterpret_cast<const uint8_t*>("x"), 1, &written) != 5 ||
                  written != 0)
                return std::string("written through a read-only open");
              if (int e = host.files.CloseFile(handle); e != 0) return "close gave " + std::to_string(e);
              return std::string();
            }),
            "");
  EXPECT_EQ(Read("locked"), "old");
}

TEST_F(UnixHostTest, ProgramFilesAreAlsoFoundWithExe) {
  Write("backup", "#!/bin/sh\n", 0755);
  Write("notes", "text", 0644);
  Write("my.prog", "#!/bin/sh\n", 0755);
  Write("tool", "#!/bin/sh\n", 0755);
  MakeDir("tool.exe");  // a file of that very name hides the rule
  MakeDir("bin");
  Write("bin/runner", "#!/bin/sh\n", 0755);
  UnixHost host(1, argv_);
  struct {
    std::string name;
    int error;
    // clang-format off
  } cases[] = {
      {"BACKUP.EXE", 0},
      {Dos("backup.exe"), 0},
      {"backup.exe", 0},
      {"BACKUP", 0},
      {"BACKUP.COM", 2},
      {"NOTES.EXE", 2},      // not executable
      {"MY.PROG.EXE", 2},    // the program's name has a dot
      {"TOOL.EXE", 2},
      {"BIN\\*.EXE", 0},
      {"BIN\\R?NNER.EXE", 0},
      {"BIN\\*.COM", 18},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(host.files.FindFirst(c.name), c.error) << c.name;
  int handle = -1;
  EXPECT_EQ(host.files.OpenFile("BACKUP.EXE", OpenMode::kReadWrite, &handle), 2);  // only for programs
}

}  // namespace
}  // namespace kelvane
