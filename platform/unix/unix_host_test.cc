/*
 * Exercises UnixHost on real files, processes, pipes and environment variables, giving it DOS
 * names and checking both the error numbers it returns and what then stands on disk. Each test
 * runs in a fresh directory that is also the current one, so relative DOS names resolve there.
 * Checks that need fewer rights, a lock rival or an end of the run are made in forked children,
 * which report by pipe or exit code. The save tests install a table of file operations through
 * SetUnixFsOps that fails, kills or records single calls; it is global and has to be taken out
 * again before the next test.
 */
#include "platform/unix/unix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/unix/unix_fs_faults.h"

namespace kelvane {
namespace {

constexpr uid_t kNobody = 65534;

// Changes separators only: "/tmp/Ab" becomes "C:\tmp\Ab". The case is kept, since the host is
// expected to hand out names in their real case.
std::string HostToDosForTest(const std::string& path) {
  std::string dos = "C:";
  for (char c : path) dos += c == '/' ? '\\' : c;
  return dos;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because the pointer from getenv may not survive the setenv below.
    // old_ stays empty when the variable was unset, and the destructor then unsets it again
    // instead of leaving an empty string.
    if (const char* old = getenv(name)) old_ = old;
    // A null value means the test wants the variable absent, which is a different case from an
    // empty one.
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Each test works in a fresh directory of its own, which is also the
// current directory.
class UnixHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv_unix_host_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);  // reachable by the unprivileged runs
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    // Many tests pass bare names such as "WORK.KVC"; they reach the test's files only because of
    // this change of directory.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    dos_ = HostToDosForTest(dir_);
  }

  void TearDown() override {
    // Comes first because an assertion that returned early may have left a faulty or recording
    // table installed, and it would carry over into the next test.
    SetUnixFsOps(nullptr);
    (void)chdir(old_cwd_.c_str());
    // Contents are visited before their directory, and links are removed without being followed,
    // so nothing outside the tree is touched.
    nftw(dir_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }

  std::string Host(const std::string& rel) const { return dir_ + "/" + rel; }
  // The DOS name of a file of the test directory, in upper case as the
  // program writes its names.
  std::string Dos(const std::string& rel) const {
    std::string name = dos_ + "\\" + rel;
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    std::string upper = name;
    // The whole path is upper-cased, including the temporary directory's mixed-case suffix, so
    // each part of it has to be found without regard to case. Subtracting 32 turns 'a' (97) into
    // 'A' (65).
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c -= 32;
    return upper;
  }

  void Write(const std::string& rel, const std::string& data, mode_t mode = 0644) {
    std::string path = Host(rel);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);
    // The mode given to open would be cut by the umask and ignored for an existing file; chmod
    // sets it exactly in both cases.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  void MakeDir(const std::string& rel, mode_t mode = 0755) {
    ASSERT_EQ(mkdir(Host(rel).c_str(), mode), 0);
    // mkdir's mode is cut by the umask, so it is set again in full.
    chmod(Host(rel).c_str(), mode);
  }

  // Looks at the disk directly, not through the host, so that a test can tell what was really
  // stored. An absent or unreadable file gives nullopt, which differs from an empty one.
  std::optional<std::string> Read(const std::string& rel) const {
    int fd = ::open(Host(rel).c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return data;
  }

  // The names in a directory of the test, sorted.
  std::vector<std::string> List(const std::string& rel = ".") const {
    std::vector<std::string> names;
    DIR* d = opendir(Host(rel).c_str());
    // A directory that cannot be opened gives an empty list, the same as an empty directory.
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Reads a file whole through the host.
  std::string ReadThrough(UnixHost& host, const std::string& name, int* error,
                          OpenMode mode = OpenMode::kReadWrite) {
    int handle = -1;
    *error = host.OpenFile(name, mode, &handle);
    if (*error != 0) return "";
    std::string data;
    // Deliberately small, so that longer contents take several reads: the 12 bytes of "the real
    // one" arrive as 7 and then 5.
    uint8_t buffer[7];
    while (host.Remaining(handle) > 0) {
      size_t got = 0;
      EXPECT_EQ(host.ReadFile(handle, buffer, sizeof buffer, &got), 0);
      // Without this, a host that reports bytes remaining but delivers none would keep the loop
      // going for ever.
      if (got == 0) break;
      data.append(reinterpret_cast<char*>(buffer), got);
    }
    EXPECT_EQ(host.CloseFile(handle), 0);
    return data;
  }

  std::string ReadThroughReadOnly(UnixHost& host, const std::string& name, int* error) {
    return ReadThrough(host, name, error, OpenMode::kRead);
  }

  // Saves `data` as `name` through the host: the open, write and close
  // results, the count written.
  struct SaveResult {
    // -1 marks a step that was not reached, which no successful call returns: after a failed open,
    // write and close still read -1.
    int open = -1, write = -1, close = -1;
    size_t written = 0;
  };
  SaveResult Save(UnixHost& host, const std::string& name, const std::string& data) {
    SaveResult r;
    int handle = -1;
    r.open = host.OpenFile(name, OpenMode::kCreate, &handle);
    if (r.open != 0) return r;
    r.write = host.WriteFile(handle, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &r.written);
    // Closed whatever the write returned, because the close is where a save is committed or given
    // up, and the tests judge both results.
    r.close = host.CloseFile(handle);
    return r;
  }

  // Runs `check` in a child process without root's privileges (where the
  // tests run as root, which ignores file permissions); the text it returns
  // is empty when all held.
  std::string Unprivileged(const std::function<std::string()>& check) {
    // The pipe carries the child's verdict back. Test assertions that fail inside the child do not
    // count in the parent, so `check` has to put what went wrong into its returned text.
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::string failure;
      // The group has to be dropped first, as the right to change it goes with the user id. A run
      // that did not start as root skips this and makes the check as it is.
      if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        failure = "could not drop privileges";
      } else {
        failure = check();
      }
      (void)::write(fds[1], failure.data(), failure.size());
      // Ends the child without running the test framework's remaining code or flushing stdio
      // buffers copied from the parent.
      _exit(0);
    }
    ::close(fds[1]);
    // Read up to the end of the pipe before waiting, so a long message cannot block the child. The
    // end is only seen because the parent has closed its own write end above.
    std::string failure;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) failure.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A crash would leave the pipe empty, which reads like success, so the way the child ended is
    // checked as well.
    if (!WIFEXITED(status)) return "the child ended abnormally";
    return failure;
  }

  std::string dir_, old_cwd_, dos_;
  char arg0_[8] = "kelvane";
  char* argv_[2] = {arg0_, nullptr};
};

// --- Names ------------------------------------------------------------------

TEST_F(UnixHostTest, NamesAreFoundWithoutRegardToCase) {
  MakeDir("Sub");
  Write("Sub/Work.kvc", "work");
  // Two names that differ only in case. 'D' sorts before 'd' in byte order, so a spelling that
  // matches neither exactly, such as "DATA", has to lead to "Data".
  Write("Data", "title");
  Write("data", "lower");
  UnixHost host(1, argv_);
  int error = 0;
  struct {
    std::string name, content;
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
  // One host serves all the cases, so later names also go through whatever it kept from earlier
  // lookups.
  for (const auto& c : cases) {
    EXPECT_EQ(ReadThrough(host, c.name, &error), c.content) << c.name;
    EXPECT_EQ(error, 0) << c.name;
  }
}

// The numbers are DOS errors: 2 is file not found, 3 path not found and 5 access denied. Which one
// is returned depends on the part that fails: a missing last part gives 2, a missing or unusable
// directory 3.
TEST_F(UnixHostTest, NamesThatLeadNowhere) {
  MakeDir("sub");
  Write("sub/file", "x");
  Write("plain", "x");
  UnixHost host(1, argv_);
  struct {
    std::string name;
    int error;
  } cases[] = {
      {"D:\\FILE", 3},              // no drive but C:
      {"NODIR\\FILE", 3},
      {"PLAIN\\FILE", 3},           // a file is no directory
      {"SUB\\MISSING", 2},
      {"SUB\\FI*", 2},              // no wildcards in an open
      {"SUB\\a/b", 3},
      {"SUB", 5},                   // a directory is no file
  };
  for (const auto& c : cases) {
    int handle = -1;
    EXPECT_EQ(host.OpenFile(c.name, OpenMode::kReadWrite, &handle), c.error) << c.name;
  }
  int handle = -1;
  // Creating differs from opening where the last part is at fault: a wildcard gives 3 here,
  // against 2 above, since no file of that name could be made.
  EXPECT_EQ(host.OpenFile("NODIR\\NEW", OpenMode::kCreate, &handle), 3);
  EXPECT_EQ(host.OpenFile("D:\\NEW", OpenMode::kCreate, &handle), 3);
  EXPECT_EQ(host.OpenFile("SUB\\N*", OpenMode::kCreate, &handle), 3);
  EXPECT_EQ(host.OpenFile("SUB", OpenMode::kCreate, &handle), 5);
  EXPECT_EQ(host.OpenFile("SUB\\NEW/FILE", OpenMode::kCreate, &handle), 3);
  // None of the refused creates may have left a file behind.
  EXPECT_EQ(List("sub"), std::vector<std::string>{"file"});
}

TEST_F(UnixHostTest, ReadWriteOpenReadsAndWritesInPlace) {
  Write("work.kvc", "0123456789");
  UnixHost host(1, argv_);
  int handle = -1;
  ASSERT_EQ(host.OpenFile("WORK.KVC", OpenMode::kReadWrite, &handle), 0);
  EXPECT_EQ(host.Remaining(handle), 10u);
  uint8_t buffer[4];
  size_t got = 0;
  ASSERT_EQ(host.ReadFile(handle, buffer, 4, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "0123");
  EXPECT_EQ(host.Remaining(handle), 6u);
  size_t written = 0;
  // Reading and writing share one position. After four bytes are read the write covers "45",
  // leaving 10 - 4 - 2 = 4 bytes to read and "0123ab6789" on disk.
  ASSERT_EQ(host.WriteFile(handle, reinterpret_cast<const uint8_t*>("ab"), 2, &written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(host.Remaining(handle), 4u);
  EXPECT_EQ(host.CloseFile(handle), 0);
  EXPECT_EQ(Read("work.kvc"), "0123ab6789");
  EXPECT_EQ(host.CloseFile(handle), 6);  // closed already
  // 99 was not handed out by this host; like the handle closed above it gives 6, the DOS error for
  // an invalid handle.
  EXPECT_EQ(host.ReadFile(99, buffer, 1, &got), 6);
}

// --- Directory search ---------------------------------------------------------

TEST_F(UnixHostTest, SearchFindsOrdinaryFilesOnly) {
  MakeDir("sub");
  Write("work.kvc", "x");
  Write(".hidden", "x");
  Write("locked", "x", 0444);
  ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0644), 0);
  // A link is judged by what it leads to: the one to a file is found, while the ones to a
  // directory and to nothing are not.
  ASSERT_EQ(symlink("work.kvc", Host("link").c_str()), 0);
  ASSERT_EQ(symlink("missing", Host("dangling").c_str()), 0);
  ASSERT_EQ(symlink("sub", Host("dirlink").c_str()), 0);
  UnixHost host(1, argv_);
  struct {
    std::string name;
    int error;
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
  // A plain name that finds nothing gives 2, but a pattern without a match gives 18, the DOS error
  // for no more files. A missing directory gives 3 for both.
  for (const auto& c : cases) EXPECT_EQ(host.FindFirst(c.name), c.error) << c.name;
}

TEST_F(UnixHostTest, ReadOnlyFilesAreFoundButRefusedForWriting) {
  Write("locked", "old", 0444);
  // Made without root's rights, because root could open the file for writing in spite of its 0444
  // mode and the refusals would not be seen.
  EXPECT_EQ(Unprivileged([this] {
              UnixHost host(1, argv_);
              int handle = -1;
              if (host.FindFirst("LOCKED") != 0) return std::string("not found");
              if (int e = host.OpenFile("LOCKED", OpenMode::kReadWrite, &handle); e != 5)
                return "read/write open gave " + std::to_string(e);
              if (int e = host.OpenFile("LOCKED", OpenMode::kCreate, &handle); e != 5)
                return "create gave " + std::to_string(e);
              int error = -1;
              std::string data = ReadThroughReadOnly(host, "LOCKED", &error);
              if (error != 0 || data != "old") return "read-only open gave " + std::to_string(error);
              if (host.OpenFile("LOCKED", OpenMode::kRead, &handle) != 0) return std::string("no open");
              // Starts at a value other than 0, so the check below proves that the refused write
              // sets the count itself.
              size_t written = 9;
              if (host.WriteFile(handle, reinterpret_cast<const uint8_t*>("x"), 1, &written) != 5 || written != 0)
                return std::string("written through a read-only open");
              host.CloseFile(handle);
              return std::string();
            }),
            "");
  EXPECT_EQ(Read("locked"), "old");
}

TEST_F(UnixHostTest, ProgramFilesAreAlsoFoundWithExe) {
  Write("backup", "#!/bin/sh\n", 0755);
  Write("notes", "text", 0644);
  Write("my.prog", "#!/bin/sh\n", 0755);
  // Executable and without a dot, so "TOOL.EXE" would find it by the rule; the directory tool.exe
  // made next takes the name instead, and the search gives 2.
  Write("tool", "#!/bin/sh\n", 0755);
  MakeDir("tool.exe");  // a file of that very name hides the rule
  MakeDir("bin");
  Write("bin/runner", "#!/bin/sh\n", 0755);
  UnixHost host(1, argv_);
  struct {
    std::string name;
    int error;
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
  for (const auto& c : cases) EXPECT_EQ(host.FindFirst(c.name), c.error) << c.name;
  int handle = -1;
  // The rule serves searches and running programs. An ordinary open must name the real file, so
  // here the same name gives 2.
  EXPECT_EQ(host.OpenFile("BACKUP.EXE", OpenMode::kReadWrite, &handle), 2);  // only for programs
}

// --- Environment and command line ---------------------------------------------

TEST_F(UnixHostTest, EnvironmentInDosForm) {
  UnixHost host(1, argv_);
  struct {
    const char* path;
    const char* dos;
  } paths[] = {
      {"/usr/local/bin:/usr/bin", "C:\\usr\\local\\bin;C:\\usr\\bin"},
      {"/opt/My Tools::bin", "C:\\opt\\My Tools;.;bin"},
      {":/bin:", ".;C:\\bin;."},
      {"/", "C:\\"},
  };
  // Each ':' becomes ';' and an empty entry becomes ".", its meaning on Unix: ":/bin:" has one at
  // each end and gives ".;C:\bin;.".
  for (const auto& p : paths) {
    ScopedEnv env("PATH", p.path);
    EXPECT_EQ(host.GetEnv("PATH"), p.dos) << p.path;
  }
  {
    ScopedEnv env("PATH", nullptr);
    EXPECT_EQ(host.GetEnv("PATH"), "");
  }
  struct {
    const char* comspec;
    const char* dos;
  } comspecs[] = {
      {nullptr, "C:\\bin\\sh"},
      {"", "C:\\bin\\sh"},
      {"/usr/bin/Bash", "C:\\usr\\bin\\Bash"},
      {"C:\\COMMAND.COM", "C:\\COMMAND.COM"},
  };
  // Unset and empty both fall back to /bin/sh. A host path is put in DOS form with its case kept,
  // and a value already in DOS form passes unchanged.
  for (const auto& c : comspecs) {
    ScopedEnv env("COMSPEC", c.comspec);
    EXPECT_EQ(host.GetEnv("COMSPEC"), c.dos) << (c.comspec ? c.comspec : "unset");
  }
  // Variables other than PATH and COMSPEC are handed on as they are, even when the value looks
  // like a path list.
  ScopedEnv other("KV_TEST_VALUE", "/a/b:c");
  EXPECT_EQ(host.GetEnv("KV_TEST_VALUE"), "/a/b:c");
  EXPECT_EQ(host.GetEnv("KV_TEST_UNSET_VALUE"), "");
}

TEST_F(UnixHostTest, DirectoriesInDosForm) {
  MakeDir("Mixed Case");
  ASSERT_EQ(chdir(Host("Mixed Case").c_str()), 0);
  UnixHost host(1, argv_);
  EXPECT_EQ(host.CurrentDirectory(), dos_ + "\\Mixed Case");
  char exe[4096];
  // readlink writes no terminating null, so the returned length ends the string. The expected path
  // is that of the running test binary, not the "kelvane" in argv_.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  EXPECT_EQ(host.ProgramPath(), HostToDosForTest(std::string(exe, static_cast<size_t>(n))));
  ASSERT_EQ(chdir("/"), 0);
  UnixHost at_root(1, argv_);
  // The root is the one directory whose DOS form ends in a backslash; the others, as checked
  // above, come without it.
  EXPECT_EQ(at_root.CurrentDirectory(), "C:\\");
}

TEST_F(UnixHostTest, UpperCasedOwnDirectoriesLeadBack) {
  // The program upper-cases the directories it is given; they still name
  // the same host directories.
  MakeDir("Mixed");
  Write("Mixed/Kelvane.kvc", "config");
  ASSERT_EQ(chdir(Host("Mixed").c_str()), 0);
  UnixHost host(1, argv_);
  std::string cwd = host.CurrentDirectory() + "\\";
  for (char& c : cwd)
    if (c >= 'a' && c <= 'z') c -= 32;
  // The upper-casing also changed the temporary directory's suffix, so each directory on the way
  // has to be found again from its upper-case form.
  EXPECT_EQ(host.FindFirst(cwd + "KELVANE.KVC"), 0);
  int error = -1;
  EXPECT_EQ(ReadThrough(host, cwd + "Kelvane.KVC", &error), "config");
  EXPECT_EQ(error, 0);
}

TEST_F(UnixHostTest, CommandTailTurnsHostPathsIntoDosNames) {
  struct {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"/F"}, "/F"},
      {{"/f", "work.kvc"}, "/f work.kvc"},
      {{"/home/user/work.kvc"}, "C:\\home\\user\\work.kvc"},
      {{"cfg/work.kvc"}, "cfg\\work.kvc"},
      {{"./work.kvc", "../x//y"}, ".\\work.kvc ..\\x\\y"},
      {{"a b", "  c  "}, "a b c"},           // each argument split at blanks
      {{"/F /tmp/w.kvc"}, "/F C:\\tmp\\w.kvc"},
      {{"/"}, "/"},
      {{"C:\\DOS\\NAME"}, "C:\\DOS\\NAME"},
  };
  for (const auto& c : cases) {
    // UnixHost takes char* arguments and keeps the pointers, so the test needs writable copies
    // that live as long as the host does.
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv{arg0_};
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The closing null pointer is in the array but not in the count.
    UnixHost host(static_cast<int>(argv.size() - 1), argv.data());
    // A leading slash alone does not make a path: "/F" and "/" stay switches, while "/tmp/w.kvc",
    // with a further slash, becomes a DOS name. The conversion is made word by word, so it also
    // applies inside the single argument "/F /tmp/w.kvc".
    EXPECT_EQ(host.CommandTail(), c.tail);
  }
}

TEST_F(UnixHostTest, ArgumentsAsGivenAndHostPathsInDosForm) {
  char a1[] = "--file";
  char a2[] = "a b/c";
  char* argv[] = {arg0_, a1, a2, nullptr};
  UnixHost host(3, argv);
  // Arguments leaves each one untouched, blank and slash included, unlike CommandTail, which
  // splits at blanks and converts. DosName is the separate step that puts a single path in DOS
  // form.
  EXPECT_EQ(host.Arguments(), (std::vector<std::string>{"kelvane", "--file", "a b/c"}));
  EXPECT_EQ(host.DosName("/home/user/w.kvc"), "C:\\home\\user\\w.kvc");
  EXPECT_EQ(host.DosName("cfg/Laptop.kvc"), "cfg\\Laptop.kvc");
  EXPECT_EQ(host.DosName("/"), "C:\\");
}

// The clock in two fixed zones: UTC, and 5 h 45 min ahead of it (minutes
// and the date move with the zone). Asked again when a minute turned over
// between the host's answer and the look at the system clock.
TEST_F(UnixHostTest, ClockIsLocalTime) {
  struct {
    const char* tz;
    int offset_minutes;
  } zones[] = {{"UTC0", 0}, {"KVT-5:45", 5 * 60 + 45}};
  // In a TZ string the sign counts west of Greenwich, so "KVT-5:45" lies ahead of UTC, by 5 * 60 +
  // 45 = 345 minutes.
  for (const auto& zone : zones) {
    ScopedEnv tz("TZ", zone.tz);
    tzset();
    // A new host for each zone, because the clock settles its zone once and keeps it.
    UnixHost host(1, argv_);
    for (int attempt = 0; attempt < 3; ++attempt) {
      time_t before = time(nullptr);
      DosDate d = host.GetDate();
      DosTime t = host.GetTime();
      time_t after = time(nullptr);
      // Date, time and system clock are separate readings. If the minute changed between them they
      // may disagree, so the attempt is dropped and made again.
      if (before / 60 != after / 60) continue;
      // Civil date from the day count (days since 1970-01-01).
      long long local = static_cast<long long>(before) + zone.offset_minutes * 60;
      long long days = local / 86400, second_of_day = local % 86400;
      // Worked out without the C library, so that a mistake there cannot hide one in the host.
      // Years are counted from 1 March, which puts the leap day last. Day 0 gives z = 719468, era
      // 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year 369 + 1600 + 1 =
      // 1970.
      long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
      long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
      int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
      int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
      int year = static_cast<int>(yoe + era * 400 + (month <= 2));
      EXPECT_EQ(d.year, year) << zone.tz;
      EXPECT_EQ(d.month, month) << zone.tz;
      EXPECT_EQ(d.day, day) << zone.tz;
      EXPECT_EQ(d.day_of_week, (days + 4) % 7) << zone.tz;  // 1970-01-01 was a Thursday
      EXPECT_EQ(t.hour, second_of_day / 3600) << zone.tz;
      EXPECT_EQ(t.minute, second_of_day / 60 % 60) << zone.tz;
      break;
    }
  }
  // TZ has its old value again by now; this makes the C library take it up, so later tests do not
  // run in the last zone.
  tzset();
}

// The results are DOS video modes: 3 is colour text and 7 monochrome text. A non-empty NO_COLOR
// wins over a colour terminal's name, and a missing or "dumb" TERM gives 7.
TEST_F(UnixHostTest, VideoModeFromTheEnvironment) {
  struct {
    const char* no_color;
    const char* term;
    int mode;
  } cases[] = {
      {nullptr, "xterm-256color", 3},
      {"", "xterm", 3},       // an empty NO_COLOR does not count
      {"1", "xterm", 7},
      {nullptr, "dumb", 7},
      {nullptr, nullptr, 7},
  };
  for (const auto& c : cases) {
    ScopedEnv no_color("NO_COLOR", c.no_color);
    ScopedEnv term("TERM", c.term);
    UnixHost host(1, argv_);  // a run asks once
    EXPECT_EQ(host.VideoMode(), c.mode) << (c.no_color ? c.no_color : "-") << " " << (c.term ? c.term : "-");
  }
}

// A compiled terminfo entry (legacy format) whose "colors" is `colors`, or
// which has no numbers at all when `colors` is negative.
std::string TerminfoEntry(const std::string& name, int colors) {
  std::string e;
  auto put16 = [&](int v) {
    // The format stores its numbers as 16 bits with the low byte first, whatever the machine's own
    // order.
    e += static_cast<char>(v & 0xFF);
    e += static_cast<char>((v >> 8) & 0xFF);
  };
  // The colour count is the number at index 13, so an entry has to hold at least 14 numbers to
  // state it.
  int numbers = colors < 0 ? 0 : 14;
  // 0432 (octal) marks the legacy format. The sizes that follow cover the names with their null,
  // the flags, the numbers, the string offsets and the string table; flags and strings are left
  // out here.
  put16(0432);
  put16(static_cast<int>(name.size()) + 1);
  put16(0);
  put16(numbers);
  put16(0);
  put16(0);
  e += name + '\0';
  // The numbers must begin at an even offset. For "xterm-r6" the 12 header bytes, 8 letters and a
  // null make 21, so one byte is added.
  if (e.size() % 2) e += '\0';
  // Only index 13 matters to the test; the other places are filled with 80.
  for (int i = 0; i < numbers; ++i) put16(i == 13 ? colors : 80);
  return e;
}

TEST_F(UnixHostTest, VideoModeAsksTerminfoForAllButKnownColourNames) {
  ASSERT_EQ(mkdir(Host("ti").c_str(), 0755), 0);
  // Entries are filed in a subdirectory named after the first letter of the terminal, hence "x"
  // for xterm and "r" for rxvt.
  ASSERT_EQ(mkdir(Host("ti/x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("ti/r").c_str(), 0755), 0);
  Write("ti/x/xterm-r6", TerminfoEntry("xterm-r6", -1));
  Write("ti/x/xterm-r5", TerminfoEntry("xterm-r5", 0));
  Write("ti/r/rxvt-basic", TerminfoEntry("rxvt-basic", -1));
  Write("ti/x/xterm-new", TerminfoEntry("xterm-new", 8));
  Write("ti/x/xterm", TerminfoEntry("xterm", 0));  // never read: the name is known
  struct {
    const char* term;
    int mode;
  } cases[] = {
      {"xterm-r6", 7}, {"xterm-r5", 7}, {"rxvt-basic", 7}, {"xterm-new", 3},
      {"xterm", 3},    {"xterm-nowhere", 3},  // no entry to ask: colour
  };
  ScopedEnv no_color("NO_COLOR", nullptr);
  // Each place that the environment can name for entries is pointed at the test's tree, so the
  // user's own settings do not decide the outcome.
  ScopedEnv terminfo("TERMINFO", Host("ti").c_str());
  ScopedEnv dirs("TERMINFO_DIRS", Host("ti").c_str());
  ScopedEnv home("HOME", Host("ti").c_str());
  for (const auto& c : cases) {
    ScopedEnv term("TERM", c.term);
    UnixHost host(1, argv_);
    EXPECT_EQ(host.VideoMode(), c.mode) << c.term;
  }
}

// --- Saving ---------------------------------------------------------------------

TEST_F(UnixHostTest, SaveReplacesTheFileUnderItsOwnName) {
  Write("work.kvc", "old content", 0640);
  // As root the file is given to another user, so that keeping the owner is really tested;
  // otherwise this sets the owner it already has.
  ASSERT_EQ(chown(Host("work.kvc").c_str(), geteuid() == 0 ? kNobody : geteuid(), getegid()), 0);
  struct stat before;
  ASSERT_EQ(stat(Host("work.kvc").c_str(), &before), 0);
  UnixHost host(1, argv_);
  SaveResult r = Save(host, "WORK.KVC", "new");
  EXPECT_EQ(r.open, 0);
  EXPECT_EQ(r.written, 3u);
  EXPECT_EQ(r.close, 0);
  EXPECT_EQ(Read("work.kvc"), "new");
  EXPECT_EQ(List(), std::vector<std::string>{"work.kvc"});  // no second file, no temporary
  struct stat after;
  ASSERT_EQ(stat(Host("work.kvc").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  // A different inode shows that a new file was renamed into place, so a reader that had the old
  // one open still sees the old content whole.
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten

  // A file created new gets the name as given.
  r = Save(host, "New.Kvc", "fresh");
  EXPECT_EQ(r.close, 0);
  EXPECT_EQ(Read("New.Kvc"), "fresh");
  EXPECT_EQ(host.FindFirst("NEW.KVC"), 0);  // seen at once by a search
}

TEST_F(UnixHostTest, SaveThroughALinkKeepsTheLink) {
  MakeDir("real");
  Write("real/target.kvc", "old", 0600);
  ASSERT_EQ(symlink("real/target.kvc", Host("link.kvc").c_str()), 0);
  UnixHost host(1, argv_);
  SaveResult r = Save(host, "LINK.KVC", "new content");
  EXPECT_EQ(r.close, 0);
  struct stat st;
  // lstat looks at the link itself, while the stat below follows it to the target. Both are needed
  // to show that the link survived and that the target kept its mode.
  ASSERT_EQ(lstat(Host("link.kvc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read("real/target.kvc"), "new content");
  ASSERT_EQ(stat(Host("real/target.kvc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(List(), (std::vector<std::string>{"link.kvc", "real"}));
  EXPECT_EQ(List("real"), std::vector<std::string>{"target.kvc"});
}

TEST_F(UnixHostTest, SaveWhereTheDirectoryTakesNoNewFile) {
  MakeDir("locked");
  Write("locked/work.kvc", "old and longer content", 0644);
  // The file is given to the user the child will run as, so that it can be written although its
  // directory takes no new entries.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Host("locked/work.kvc").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(Host("locked").c_str(), 0555), 0);
  EXPECT_EQ(Unprivileged([this] {
              UnixHost host(1, argv_);
              // Neither a temporary nor a rename is possible here, so the file has to be rewritten
              // in place. The new text has 3 bytes and the old one 22, so anything left of the old
              // tail would show in the final check.
              SaveResult r = Save(host, "LOCKED\\WORK.KVC", "new");
              if (r.open != 0 || r.write != 0 || r.written != 3 || r.close != 0)
                return "save gave " + std::to_string(r.open) + "/" + std::to_string(r.close);
              r = Save(host, "LOCKED\\OTHER.KVC", "x");  // a new file cannot be made there
              if (r.open != 5) return "new file gave " + std::to_string(r.open);
              return std::string();
            }),
            "");
  EXPECT_EQ(Read("locked/work.kvc"), "new");
  EXPECT_EQ(List("locked"), std::vector<std::string>{"work.kvc"});
  // Without write permission on the directory, an ordinary user could not remove its file in
  // TearDown.
  chmod(Host("locked").c_str(), 0755);
}

// Fault injection: the n-th call of a save fails, or the process dies there.
struct Faults {
  // Counted from 1. With 0 no call fails, because the counter is raised before it is compared.
  int fail_at = 0;
  int calls = 0;
  int error = EIO;
  bool die = false;         // end the process instead of failing the call
  const char* hit = nullptr;  // the call that failed
};
// Global because the table holds plain function pointers, which cannot carry state of their own.
Faults faults;

bool Hit(const char* call) {
  // Matches one call exactly; those after it go through again, so the host's clean-up and fallback
  // run for real.
  if (++faults.calls != faults.fail_at) return false;
  if (faults.die) _exit(0);
  faults.hit = call;
  errno = faults.error;
  return true;
}

// The entries stand in the order of UnixFsOps' members. All but unlink pass through Hit first and
// then do the real work.
const UnixFsOps kFaultyOps = {
    [](const char* p, int f, mode_t m) {
      return Hit((f & O_DIRECTORY) ? "open dir" : "open") ? -1 : RealUnixFsOps().open(p, f, m);
    },
    [](int fd, const void* d, size_t n) -> ssize_t {
      if (Hit("write")) return -1;
      // A full disk also shows as a short write before the failing one.
      return RealUnixFsOps().write(fd, d, faults.error == ENOSPC && n > 1 ? n / 2 : n);
    },
    [](int fd) {
      // Files and directories are flushed by the same call; telling them apart matters because
      // only a failed flush of the directory may go without failing the save.
      struct stat st;
      bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
      return Hit(dir ? "fsync dir" : "fsync") ? -1 : RealUnixFsOps().fsync(fd);
    },
    [](int fd) {
      int r = RealUnixFsOps().close(fd);  // a failed close still frees the handle
      return Hit("close") ? -1 : r;
    },
    [](const char* a, const char* b) { return Hit("rename") ? -1 : RealUnixFsOps().rename(a, b); },
    [](const char* p) { return RealUnixFsOps().unlink(p); },  // the clean-up itself works
    [](int fd, mode_t m) { return Hit("fchmod") ? -1 : RealUnixFsOps().fchmod(fd, m); },
    [](int fd, uid_t u, gid_t g) { return Hit("fchown") ? -1 : RealUnixFsOps().fchown(fd, u, g); },
    [](int fd, off_t l) { return Hit("ftruncate") ? -1 : RealUnixFsOps().ftruncate(fd, l); },
};

// Runs the same save again and again, failing its first call, then its second and so on, until a
// round passes in which no call was hit. That covers each step without the test knowing how many
// there are, for a plain file and a link, with an I/O error and a full disk.
TEST_F(UnixHostTest, AFailedSaveKeepsTheOldContent) {
  const std::string old_content = "old history";
  const std::string new_content(5000, 'n');
  for (bool linked : {false, true}) {
  for (int error : {EIO, ENOSPC}) {
    for (int step = 1;; ++step) {
      // Through a link the file it points to takes the content, and the
      // link stays a link.
      const char* real = linked ? "real.kvc" : "work.kvc";
      // Each round starts from the same state, as the one before may have left either content.
      // unlink takes away the link, not the file behind it.
      unlink(Host("work.kvc").c_str());
      unlink(Host("real.kvc").c_str());
      Write(real, old_content, 0640);
      if (linked) {
        ASSERT_EQ(symlink("real.kvc", Host("work.kvc").c_str()), 0);
      }
      faults = Faults{step, 0, error, false, nullptr};
      SetUnixFsOps(&kFaultyOps);
      UnixHost host(1, argv_);
      SaveResult r = Save(host, "WORK.KVC", new_content);
      // Taken out before the result is examined. The checks themselves use the system calls
      // directly and are not counted.
      SetUnixFsOps(nullptr);
      std::string at = std::string(linked ? "linked, " : "") + "errno " + std::to_string(error) + ", step " + std::to_string(step) + " (" +
                       (faults.hit ? faults.hit : "none") + ")";
      std::optional<std::string> content = Read("work.kvc");
      // A short count is no success even when each call returned 0, so the length has to match as
      // well.
      bool ok = r.open == 0 && r.write == 0 && r.written == new_content.size() && r.close == 0;
      if (ok) {
        EXPECT_EQ(content, new_content) << at;
      } else {
        // An error may be reported after the new file is already in place, so both contents are
        // allowed, but no mixture and no missing file.
        EXPECT_TRUE(content == old_content || content == new_content) << at;
      }
      // No temporary left.
      const std::vector<std::string> names =
          linked ? std::vector<std::string>{"real.kvc", "work.kvc"} : std::vector<std::string>{"work.kvc"};
      EXPECT_EQ(List(), names) << at;
      struct stat st;
      ASSERT_EQ(stat(Host(real).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << at;
      ASSERT_EQ(lstat(Host("work.kvc").c_str(), &st), 0);
      EXPECT_EQ(S_ISLNK(st.st_mode), linked) << at;
      // A full disk can show as a write that returns 0 with a count below the 5000 asked for. The
      // caller may overlook that, so the close has to refuse the save and keep the old file.
      if (error == ENOSPC && r.open == 0 && r.write == 0 && r.written < new_content.size()) {
        EXPECT_NE(r.close, 0) << at;  // a short save is never committed
        EXPECT_EQ(content, old_content) << at;
      }
      if (!faults.hit) break;  // every step has had its failure
      // What may fail without failing the save: setting the owner, opening,
      // flushing or closing the directory once the new content is in place,
      // and a full directory, where the file is rewritten in place.
      const std::string call = faults.hit;
      if (ok) {
        EXPECT_TRUE(call == "fchown" || (call == "close" && r.close == 0) || call == "open dir" ||
                    call == "fsync dir" || (call == "open" && error == ENOSPC))
            << at;
      } else {
        // Ownership is kept where possible; failing to set it must not cost the user the save.
        EXPECT_NE(call, "fchown") << at;
      }
    }
  }
  }
}

TEST_F(UnixHostTest, ASaveCutShortAtAnyStepLeavesOldOrNewWhole) {
  const std::string old_content = "old history";
  const std::string new_content(3000, 'n');
  // 40 is only a bound against an endless run; the loop normally ends when a child reports that
  // its save finished before the chosen step.
  for (int step = 1; step < 40; ++step) {
    Write("work.kvc", old_content);
    pid_t pid = fork();
    if (pid == 0) {
      // Here the process ends just before the chosen call instead of seeing it fail, so no
      // clean-up of the host's can run.
      faults = Faults{step, 0, EIO, true, nullptr};
      SetUnixFsOps(&kFaultyOps);
      UnixHost host(1, argv_);
      Save(host, "WORK.KVC", new_content);
      _exit(faults.calls < step ? 3 : 0);  // 3: the save ended before this step
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::optional<std::string> content = Read("work.kvc");
    // Only the content is judged. A process that has died cannot remove its temporary, so the
    // directory is not listed as in the test before.
    EXPECT_TRUE(content == old_content || content == new_content) << "step " << step;
    if (WEXITSTATUS(status) == 3) {
      EXPECT_EQ(content, new_content);
      break;
    }
  }
}

TEST_F(UnixHostTest, EndingTheRunRemovesAnUnfinishedSave) {
  Write("work.kvc", "old");
  pid_t pid = fork();
  if (pid == 0) {
    UnixHost host(1, argv_);
    int handle = -1;
    if (host.OpenFile("WORK.KVC", OpenMode::kCreate, &handle) != 0) _exit(1);
    size_t written = 0;
    host.WriteFile(handle, reinterpret_cast<const uint8_t*>("new"), 3, &written);
    // The handle is still open here, so nothing has been committed. Ending the run must drop the
    // temporary, keep "old" and still hand on the exit code 7.
    host.Terminate(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(Read("work.kvc"), "old");
  EXPECT_EQ(List(), std::vector<std::string>{"work.kvc"});
}

// The calls of a save in order, with the directory's flush told apart.
std::vector<std::string> calls_seen;
// Passes each call on to the real one but notes only opens, flushes and renames, the steps whose
// order the test below depends on.
const UnixFsOps kRecordingOps = {
    [](const char* p, int f, mode_t m) {
      calls_seen.push_back((f & O_DIRECTORY) ? "open dir" : "open");
      return RealUnixFsOps().open(p, f, m);
    },
    [](int fd, const void* d, size_t n) { return RealUnixFsOps().write(fd, d, n); },
    [](int fd) {
      struct stat st;
      calls_seen.push_back(fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "fsync dir" : "fsync");
      return RealUnixFsOps().fsync(fd);
    },
    [](int fd) { return RealUnixFsOps().close(fd); },
    [](const char* a, const char* b) {
      calls_seen.push_back("rename");
      return RealUnixFsOps().rename(a, b);
    },
    [](const char* p) { return RealUnixFsOps().unlink(p); },
    [](int fd, mode_t m) { return RealUnixFsOps().fchmod(fd, m); },
    [](int fd, uid_t u, gid_t g) { return RealUnixFsOps().fchown(fd, u, g); },
    [](int fd, off_t l) { return RealUnixFsOps().ftruncate(fd, l); },
};

// Writes `data` through a read-modify-write open: what it read, and the
// open and close results.
struct UpdateResult {
  int open = -1, close = -1;
  std::string read;
};
UpdateResult Update(UnixHost& host, const std::string& name, const std::string& data) {
  UpdateResult r;
  int handle = -1;
  r.open = host.OpenFile(name, OpenMode::kUpdate, &handle);
  if (r.open != 0) return r;
  uint8_t buffer[64];
  size_t got = 0;
  // Reads to the end before writing. The write then replaces what was read and does not add to it:
  // updating "newer, longer" with "short" leaves just "short".
  while (host.ReadFile(handle, buffer, sizeof buffer, &got) == 0 && got > 0)
    r.read.append(reinterpret_cast<char*>(buffer), got);
  size_t written = 0;
  host.WriteFile(handle, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &written);
  r.close = host.CloseFile(handle);
  return r;
}

TEST_F(UnixHostTest, SaveFlushesTheDirectoryAfterTheRename) {
  Write("work.kvc", "old");
  for (bool update : {false, true}) {
    calls_seen.clear();
    SetUnixFsOps(&kRecordingOps);
    UnixHost host(1, argv_);
    if (update) {
      EXPECT_EQ(Update(host, "WORK.KVC", "newer").close, 0);
    } else {
      EXPECT_EQ(Save(host, "WORK.KVC", "new").close, 0);
    }
    SetUnixFsOps(nullptr);
    auto rename = std::find(calls_seen.begin(), calls_seen.end(), "rename");
    ASSERT_NE(rename, calls_seen.end());
    // Were the rename first, a crash could leave the name on a file whose content had not reached
    // the disk.
    EXPECT_EQ(std::count(calls_seen.begin(), rename, "fsync"), 1) << "the file's content first";
    // The rename is itself a change to the directory and is only sure to survive a crash once the
    // directory is flushed.
    EXPECT_NE(std::find(rename, calls_seen.end(), "fsync dir"), calls_seen.end()) << "update " << update;
  }
  EXPECT_EQ(Read("work.kvc"), "newer");
}

TEST_F(UnixHostTest, NewFilesGetEveryoneModeLessTheUmask) {
  struct Case {
    mode_t umask, mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  for (const Case& c : cases) {
    mode_t old = umask(c.umask);
    UnixHost host(1, argv_);
    SaveResult r = Save(host, "NEW.KVC", "fresh");
    // Put back straight after the save and before the checks, since an assertion that returned
    // early would leave the umask changed for later tests. The expected mode is 0666 without the
    // umask's bits: 027 leaves 0640.
    umask(old);
    EXPECT_EQ(r.close, 0);
    struct stat st;
    ASSERT_EQ(stat(Host("NEW.KVC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.umask;
    // The next round must create the file anew; an existing one would keep its mode.
    unlink(Host("NEW.KVC").c_str());
  }
}

TEST_F(UnixHostTest, NewContentInPlaceIsSuccessWhereTheDirectoryCannotBeRead) {
  // Write and search, no read: the rename works, the directory cannot be
  // opened for its flush.
  MakeDir("dark");
  Write("dark/work.kvc", "old");
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Host("dark").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(Host("dark/work.kvc").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(Host("dark").c_str(), 0300), 0);
  const std::string name = dos_ + "\\dark\\work.kvc";  // exact: the directory cannot be listed
  EXPECT_EQ(Unprivileged([this, &name] {
              UnixHost host(1, argv_);
              SaveResult r = Save(host, name, "new");
              if (r.close != 0) return "save gave " + std::to_string(r.close);
              UpdateResult u = Update(host, name, "newer");
              // The update has to find "new", which proves that the save before it took effect
              // although the directory could not be flushed.
              if (u.open != 0 || u.close != 0 || u.read != "new")
                return "update gave " + std::to_string(u.open) + "/" + std::to_string(u.close);
              return std::string();
            }),
            "");
  // Read permission is needed again for TearDown to list the directory.
  chmod(Host("dark").c_str(), 0755);
  EXPECT_EQ(Read("dark/work.kvc"), "newer");
}

TEST_F(UnixHostTest, HardLinksAllSeeTheNewContent) {
  Write("work.kvc", "old");
  ASSERT_EQ(link(Host("work.kvc").c_str(), Host("other.kvc").c_str()), 0);
  UnixHost host(1, argv_);
  // A rename would move only one name to the new content and leave the other on the old file. Both
  // names have to show the new text and the link count has to stay 2, so the file is rewritten in
  // place.
  EXPECT_EQ(Save(host, "WORK.KVC", "new").close, 0);
  EXPECT_EQ(Read("other.kvc"), "new");
  EXPECT_EQ(Update(host, "OTHER.KVC", "newer, longer").close, 0);
  EXPECT_EQ(Update(host, "WORK.KVC", "short").read, "newer, longer");
  EXPECT_EQ(Read("other.kvc"), "short");
  struct stat st;
  ASSERT_EQ(stat(Host("work.kvc").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(List(), (std::vector<std::string>{"other.kvc", "work.kvc"}));
}

TEST_F(UnixHostTest, LinksAreResolvedAsTheKernelDoes) {
  // cfg -> real/cfg, and in it w.kvc -> ../data/w.kvc, which is real/data.
  MakeDir("real");
  MakeDir("real/cfg");
  MakeDir("real/data");
  MakeDir("data");
  Write("real/data/w.kvc", "the real one");
  Write("data/w.kvc", "a decoy");
  ASSERT_EQ(symlink("real/cfg", Host("cfg").c_str()), 0);
  // The target is relative to the directory the link really lies in, real/cfg, so ".." means real.
  // Worked out on the text of the path, "cfg/../data" would lead to the decoy instead.
  ASSERT_EQ(symlink("../data/w.kvc", Host("real/cfg/w.kvc").c_str()), 0);
  UnixHost host(1, argv_);
  int error = -1;
  EXPECT_EQ(ReadThrough(host, "CFG\\W.KVC", &error, OpenMode::kRead), "the real one");
  EXPECT_EQ(Save(host, "CFG\\W.KVC", "saved").close, 0);
  EXPECT_EQ(Read("real/data/w.kvc"), "saved");
  EXPECT_EQ(Update(host, "CFG\\W.KVC", "updated").read, "saved");
  EXPECT_EQ(Read("real/data/w.kvc"), "updated");
  EXPECT_EQ(Read("data/w.kvc"), "a decoy");
  struct stat st;
  ASSERT_EQ(lstat(Host("real/cfg/w.kvc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Both opens name the same file.
  int read = -1, create = -1;
  ASSERT_EQ(host.OpenFile("CFG\\W.KVC", OpenMode::kRead, &read), 0);
  ASSERT_EQ(host.OpenFile("CFG\\W.KVC", OpenMode::kCreate, &create), 0);
  // Opened once for reading and once for creating, the file must give one identity, the real path
  // with the links resolved, so the two can be recognised as the same file.
  EXPECT_EQ(host.FileIdentity(read), host.FileIdentity(create));
  char* real = realpath(Host("real/data/w.kvc").c_str(), nullptr);
  EXPECT_EQ(host.FileIdentity(read), real);
  std::free(real);
  host.CloseFile(read);
}

TEST_F(UnixHostTest, PipesAndDevicesAreNeverWaitedOn) {
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a host that
  // tried it would hang the test instead of returning 5.
  ASSERT_EQ(mkfifo(Host("f.kvc").c_str(), 0644), 0);
  ASSERT_EQ(symlink("f.kvc", Host("l.kvc").c_str()), 0);
  UnixHost host(1, argv_);
  for (const char* name : {"F.KVC", "L.KVC"}) {
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kUpdate, OpenMode::kCreate}) {
      int handle = -1;
      EXPECT_EQ(host.OpenFile(name, mode, &handle), 5) << name << " " << static_cast<int>(mode);
    }
    EXPECT_NE(host.FindFirst(name), 0);
  }
  int handle = -1;
  // /dev/zero opens at once but has no end, so reading it whole would not finish; it is refused
  // with the same error.
  EXPECT_EQ(host.OpenFile("C:\\dev\\zero", OpenMode::kRead, &handle), 5);
}

TEST_F(UnixHostTest, UpdateWaitsForTheLockAndReadsTheFileAsItThenStands) {
  Write("work.kvc", "0");
  // Two processes add one to the number in the file, many times over.
  auto adder = [this](int rounds) {
    // Each child makes its own host after the fork, so the two share nothing but the file and its
    // lock.
    UnixHost host(1, argv_);
    for (int i = 0; i < rounds; ++i) {
      int handle = -1;
      if (host.OpenFile("WORK.KVC", OpenMode::kUpdate, &handle) != 0) _exit(1);
      uint8_t buffer[32];
      size_t got = 0;
      host.ReadFile(handle, buffer, sizeof buffer, &got);
      // The value has to be read under the lock. If both read 7 before either wrote, both would
      // store 8 and one addition would be lost; the total of 600 shows that this did not happen.
      std::string next = std::to_string(std::stoi(std::string(reinterpret_cast<char*>(buffer), got)) + 1);
      size_t written = 0;
      host.WriteFile(handle, reinterpret_cast<const uint8_t*>(next.data()), next.size(), &written);
      if (host.CloseFile(handle) != 0) _exit(2);
    }
    _exit(0);
  };
  pid_t a = fork();
  // adder ends in _exit, so a child does not return into the test and fork again.
  if (a == 0) adder(300);
  pid_t b = fork();
  if (b == 0) adder(300);
  int status = 0;
  ASSERT_EQ(waitpid(a, &status, 0), a);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(waitpid(b, &status, 0), b);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read("work.kvc"), "600");
  EXPECT_EQ(List(), std::vector<std::string>{"work.kvc"});
}

TEST_F(UnixHostTest, AnExactDirectoryNameWinsOverTheProgramsOwn) {
  MakeDir("x");
  MakeDir("X");
  Write("x/w.kvc", "beside the program");
  Write("X/w.kvc", "the one named");
  // The current directory is one the host hands out itself, as it does the
  // program's own.
  ASSERT_EQ(chdir(Host("x").c_str()), 0);
  UnixHost host(1, argv_);
  // Has to come before the opens: once the host has handed out x, its upper-case form X may be
  // remembered as leading there, and that is what the real directory X must win against.
  EXPECT_EQ(host.CurrentDirectory(), dos_ + "\\x");
  int error = -1;
  // Upper-cased as the program passes a name on: X is there exactly.
  EXPECT_EQ(ReadThrough(host, Dos("X/w.kvc"), &error, OpenMode::kRead), "the one named");
  EXPECT_EQ(Save(host, Dos("X/w.kvc"), "saved").close, 0);
  EXPECT_EQ(Read("X/w.kvc"), "saved");
  EXPECT_EQ(Read("x/w.kvc"), "beside the program");
}

// --- Programs -----------------------------------------------------------------------

TEST_F(UnixHostTest, RunsProgramsWithTheirWords) {
  // Prints the program's name and each word with a bar after it, so the boundaries between words
  // can be seen. The exit code 3 checks that Exec reports only whether the program could start.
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
      {"SHOW.EXE", "x", "exe\n"},                         // the file of that very name
      {"RUN.BAT", "C:\\ A:", "C:\\|A:|"},
      {"C:\\bin\\sh", "/C " + Dos("run.bat") + " x y", "x|y|"},
      {"C:\\BIN\\SH", "/c RUN.BAT ", "|"},
  };
  for (const auto& c : cases) {
    ::unlink(Host("out").c_str());
    // The parameters are split at blanks and tabs: "a  b\tc " gives three words and no empty one.
    // With no words at all printf still applies its format once, which is why the last case
    // expects a single bar.
    EXPECT_EQ(host.Exec(c.path, c.params), 0) << c.path << " " << c.params;
    // The output is removed before each run, so a program that did not run shows as "(none)" and
    // not as the result of the case before.
    EXPECT_EQ(Read("out").value_or("(none)"), c.out) << c.path << " " << c.params;
  }

  // The host's own interpreter, named in DOS form.
  ScopedEnv sh("COMSPEC", "/bin/sh");
  // The DOS form taken from the environment has to lead back to /bin/sh when it is passed to Exec
  // below.
  ASSERT_EQ(host.GetEnv("COMSPEC"), "C:\\bin\\sh");
  ::unlink(Host("out").c_str());
  EXPECT_EQ(host.Exec(host.GetEnv("COMSPEC"), "/C RUN.BAT one"), 0);
  EXPECT_EQ(Read("out"), "one|");
}

TEST_F(UnixHostTest, ProgramsThatCannotStart) {
  Write("data.com", "#!/bin/sh\n", 0644);      // not executable
  Write("junk.com", "\x01\x02\x03 junk", 0755);  // no format the host can run
  Write("file", "x", 0644);
  UnixHost host(1, argv_);
  struct {
    std::string path, params;
    int error;
  } cases[] = {
      {"NOPE.EXE", "", 2},
      {"NODIR\\X.EXE", "", 3},
      {"FILE\\X.EXE", "", 3},
      {"DATA.COM", "", 5},
      {"JUNK.COM", "", 11},
      {"C:\\bin\\sh", "/C MISSING.BAT", 2},   // a batch file that is not there
      {"D:\\X.EXE", "", 3},
  };
  ScopedEnv comspec("COMSPEC", nullptr);
  // Besides 2, 3 and 5 there is 11, the DOS error for a bad program format: the file may be
  // executed, but the system does not know what it is. For "/C MISSING.BAT" the interpreter
  // exists, so the 2 concerns the batch file.
  for (const auto& c : cases) EXPECT_EQ(host.Exec(c.path, c.params), c.error) << c.path;
}

TEST_F(UnixHostTest, BatchFileInADirectoryWithBlanks) {
  MakeDir("my  backups");
  Write("my  backups/run.bat", "printf '%s|' \"$@\" > '" + Host("out") + "'\n", 0644);
  UnixHost host(1, argv_);
  ScopedEnv comspec("COMSPEC", nullptr);
  // The two blanks in the directory's name must survive, while those between the batch file's
  // words only separate them: "Two  words" arrives as two words.
  ASSERT_EQ(host.Exec("C:\\bin\\sh", "/C " + Dos("my  backups/run.bat") + " Two  words"), 0);
  EXPECT_EQ(Read("out"), "Two|words|");
}

TEST_F(UnixHostTest, SavesLeaveTheFileSizeSignalAlone) {
  Write("work.kvc", "old");
  UnixHost host(1, argv_);
  int handle = -1;
  ASSERT_EQ(host.OpenFile("WORK.KVC", OpenMode::kCreate, &handle), 0);
  size_t written = 0;
  ASSERT_EQ(host.WriteFile(handle, reinterpret_cast<const uint8_t*>("new"), 3, &written), 0);
  ASSERT_EQ(host.CloseFile(handle), 0);
  struct sigaction now;
  // With no new action given, this only reads the current one. The signal has to be back at its
  // default once the save is closed.
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// What the backup program did to a directory is seen afterwards: the host
// forgets the directories it had read.
TEST_F(UnixHostTest, DirectoriesAreReadAgainAfterAProgramRan) {
  Write("make", "#!/bin/sh\n: > '" + Host("made.kvc") + "'\n", 0755);
  UnixHost host(1, argv_);
  // This search matters for more than its result: it makes the host read the directory while the
  // file is absent. Without it the last check would pass even if an old listing were kept.
  EXPECT_EQ(host.FindFirst("MADE.KVC"), 2);
  ASSERT_EQ(host.Exec("MAKE.EXE", ""), 0);
  EXPECT_EQ(host.FindFirst("MADE.KVC"), 0);
}

// --- Console ---------------------------------------------------------------------------

// Runs `body` in a child with standard output and error on pipes; returns
// what each got and the exit code. The pipes are read once the child has
// ended (the texts are small), so that the child may look at what it wrote.
struct Captured {
  std::string out, err;
  int code = -1;
};
Captured Capture(const std::function<void(int out_fd)>& body) {
  int out[2], err[2];
  Captured c;
  if (pipe(out) != 0 || pipe(err) != 0) return c;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    ::close(out[1]);
    ::close(err[1]);
    // The body receives the read end of its own output pipe, so it can check from inside whether
    // something has already been written.
    body(out[0]);
    // Reached only when the body returns instead of ending the run itself, which the tests can
    // tell by the code 100.
    _exit(100);
  }
  ::close(out[1]);
  ::close(err[1]);
  int status = 0;
  // Waits before reading, so a child that wrote more than a pipe holds would block here for good;
  // keep the texts small.
  waitpid(pid, &status, 0);
  c.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) c.out.append(buffer, static_cast<size_t>(n));
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) c.err.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::close(err[0]);
  return c;
}

TEST_F(UnixHostTest, ConsoleTextGoesOutOnceAtTheEnd) {
  Captured c = Capture([this](int out_read) {
    UnixHost host(1, argv_);
    host.WriteConsole("Kelvane \xC4\xB0 \xFF!\r\n");
    host.WriteConsole("\x1B[2J\x01\r");
    host.WriteConsole("\nnext\r");
    // Without this the probe would wait on the empty pipe, since the child holds its write end
    // open itself.
    fcntl(out_read, F_SETFL, O_NONBLOCK);
    char probe;
    if (::read(out_read, &probe, 1) > 0) _exit(99);  // written before the end
    host.Terminate(0);
  });
  EXPECT_EQ(c.code, 0);
  // The bytes are shown as DOS characters, so C4 B0 gives two of them and is not taken as UTF-8,
  // and an escape becomes an arrow the terminal does not act on. A CR before LF disappears even
  // when the two came in separate writes, while the CR after "next" stays.
  EXPECT_EQ(c.out, "Kelvane ─░  !\n←[2J☺\nnext\r");
  EXPECT_EQ(c.err, "");
}

TEST_F(UnixHostTest, ErrorsFollowTheConsoleText) {
  Captured c = Capture([this](int) {
    dup2(1, 2);  // one stream shows the order
    UnixHost host(1, argv_);
    host.WriteConsole("first\r\n");
    // The error text has to push out the console text still held back, or it would overtake it.
    // Its escape is made visible in the same way.
    host.WriteError("Runtime error \x1B[31m5\n");
    host.Terminate(5);
  });
  EXPECT_EQ(c.code, 5);
  EXPECT_EQ(c.out, "first\nRuntime error ←[31m5\n");
}

// Standard output made to fail in each way a user can: the text is lost and
// the run ends with the run-time error of the console's write fault.
struct BrokenOutput {
  const char* what;
  std::function<void()> make;
  int error;
};
std::vector<BrokenOutput> BrokenOutputs() {
  return {
      {"read-only", [] { dup2(::open("/dev/null", O_RDONLY), 1); }, 29},
      {"closed", [] { ::close(1); }, 29},
      {"full", [] { dup2(::open("/dev/full", O_WRONLY), 1); }, 29},
      {"reader gone", [] {
         int fds[2];
         if (pipe(fds) != 0) _exit(98);
         ::close(fds[0]);
         dup2(fds[1], 1);
       }, 29},
  };
}

TEST_F(UnixHostTest, AFailedConsoleWriteIsARunTimeError) {
  for (const BrokenOutput& broken : BrokenOutputs()) {
    Captured c = Capture([&](int) {
      // Standard output is broken before the host exists, as it would be when the program is
      // started that way.
      broken.make();
      UnixHost host(1, argv_);
      host.WriteConsole("lost\r\n");
      // The text is only written now, so the failure is found here, and its 29 has to replace the
      // 1 asked for.
      host.Terminate(1);  // even an end with an error of its own
    });
    EXPECT_EQ(c.code, broken.error) << broken.what;
    EXPECT_EQ(c.err, "Runtime error " + std::to_string(broken.error) + "\n") << broken.what;
  }
}

// The failure ends the run at the flush that finds it: before the screen is
// taken, a key is read or a program runs.
TEST_F(UnixHostTest, AFailedConsoleWriteEndsTheRunThere) {
  Write("say", "#!/bin/sh\ntouch ran\n", 0755);
  // Four calls that have to write out the pending text before doing their own work. Each runs in a
  // child of its own, since the run is expected to end inside it.
  const std::function<void(UnixHost&)> steps[] = {
      [](UnixHost& host) { host.OpenScreen(); },
      [](UnixHost& host) { host.ReadKey(); },
      [](UnixHost& host) { host.Exec("SAY.EXE", ""); },
      [](UnixHost& host) { host.Delay(1); },
  };
  int index = 0;
  for (const auto& step : steps) {
    Captured c = Capture([&](int) {
      // /dev/full opens normally and refuses each write with a full-disk error, so the fault
      // appears at the flush and not at the start.
      dup2(::open("/dev/full", O_WRONLY), 1);
      UnixHost host(1, argv_);
      StartRuntime(host);
      host.WriteConsole("banner\r\n");
      step(host);
      _exit(97);  // went on past the failed write
    });
    EXPECT_EQ(c.code, 29) << "step " << index;
    EXPECT_EQ(c.err, "Runtime error 29\n") << "step " << index;
    ++index;
  }
  // The script would leave its mark in the current directory, which it inherits from the test.
  EXPECT_NE(::access(Host("ran").c_str(), F_OK), 0) << "the program ran after the failed write";
}

TEST_F(UnixHostTest, ChildProgramsFollowTheConsoleText) {
  Write("say", "#!/bin/sh\necho child\n", 0755);
  Captured c = Capture([this](int) {
    UnixHost host(1, argv_);
    host.WriteConsole("Kelvane > SAY\r\n");
    // The program writes to the same standard output directly, so the host's held-back text must
    // be written before it starts; otherwise "child" would come out ahead of the command line.
    if (host.Exec("SAY.EXE", "") != 0) _exit(1);
    host.WriteConsole("done\r\n");
    host.Terminate(0);
  });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out, "Kelvane > SAY\nchild\ndone\n");
}

// The backup program starts as a fresh program would: every signal at its
// default and none blocked, whatever Kelvane ignores or blocks (a save
// ignores SIGXFSZ only while it writes).
TEST_F(UnixHostTest, ProgramsStartWithDefaultSignals) {
  // exec makes grep take the shell's place, so it reports the signal state that was handed down at
  // the start.
  Write("sigs", "#!/bin/sh\nexec grep -E '^Sig(Ign|Blk)' /proc/self/status > '" + Host("out") + "'\n",
        0755);
  Captured c = Capture([this](int) {
    // Ignored and blocked signals are inherited by a started program, so the host has to reset
    // them itself. SIGTERM is both ignored and blocked, which tests the two together.
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1}) signal(sig, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    UnixHost host(1, argv_);
    _exit(host.Exec("SIGS.EXE", "") == 0 ? 0 : 1);
  });
  EXPECT_EQ(c.code, 0);
  std::string out = Read("out").value_or("");
  unsigned long long blocked = 0, ignored = 0;
  // A blank in the format also matches the line break between the two entries.
  ASSERT_EQ(std::sscanf(out.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << out;
  EXPECT_EQ(blocked, 0u) << out;
  // The C library's spawn leaves its own two internal signals (32, 33)
  // ignored; no program can ask for them. Every other one is at its default.
  EXPECT_EQ(ignored & ~0x180000000ull, 0u) << out;
}

TEST_F(UnixHostTest, LinesOfStandardInput) {
  Captured c = Capture([this](int out_read) {
    int in[2];
    if (pipe(in) != 0) _exit(1);
    // Mixes the line ends a user's file may have: CR LF, LF, an empty line, and a last line
    // without any. The empty line has to be returned as one, and "last" must not be lost.
    const char text[] = "one\r\ntwo\n\nlast";
    (void)::write(in[1], text, sizeof text - 1);
    ::close(in[1]);
    dup2(in[0], 0);
    UnixHost host(1, argv_);
    if (host.InputIsTerminal()) _exit(2);
    host.WriteConsole("Command: ");
    std::string line, seen;
    while (host.ReadLine(&line)) seen += "[" + line + "]";
    // The prompt was out before the input was read.
    fcntl(out_read, F_SETFL, O_NONBLOCK);
    char prompt[9] = {};
    // The nine characters of the prompt are taken out of the pipe here, so the parent's capture
    // holds only the lines that were read.
    if (::read(out_read, prompt, sizeof prompt) != 9 || std::string(prompt, 9) != "Command: ") _exit(3);
    host.WriteConsole(seen);
    host.Terminate(0);
  });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out, "[one][two][][last]");
}

}  // namespace
}  // namespace kelvane
