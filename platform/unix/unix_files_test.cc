#include "platform/unix/unix_host_test.h"
#include "platform/unix/unix_names.h"

namespace kelvane {
namespace {

// --- Saving ---------------------------------------------------------------------

TEST_F(UnixHostTest, SaveReplacesTheFileUnderItsOwnName) {
  Write("work.kvc", "old content", 0640);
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
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten

  // A file created new gets the name as given.
  r = Save(host, "New.Kvc", "fresh");
  EXPECT_EQ(r.close, 0);
  EXPECT_EQ(Read("New.Kvc"), "fresh");
  EXPECT_EQ(host.files.FindFirst("NEW.KVC"), 0);  // seen at once by a search
}

TEST_F(UnixHostTest, SaveThroughALinkKeepsTheLink) {
  MakeDir("real");
  Write("real/target.kvc", "old", 0600);
  ASSERT_EQ(symlink("real/target.kvc", Host("link.kvc").c_str()), 0);
  UnixHost host(1, argv_);
  SaveResult r = Save(host, "LINK.KVC", "new content");
  EXPECT_EQ(r.close, 0);
  struct stat st;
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
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Host("locked/work.kvc").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(Host("locked").c_str(), 0555), 0);
  EXPECT_EQ(Unprivileged([this] {
              UnixHost host(1, argv_);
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
  chmod(Host("locked").c_str(), 0755);
}

// Fault injection: the n-th call of a save fails, or the process dies there.
struct Faults {
  int fail_at = 0;
  int calls = 0;
  int error = EIO;
  bool die = false;           // end the process instead of failing the call
  const char* hit = nullptr;  // the call that failed
};
Faults faults;

bool Hit(const char* call) {
  if (++faults.calls != faults.fail_at) return false;
  if (faults.die) _exit(0);
  faults.hit = call;
  errno = faults.error;
  return true;
}

const UnixFsOps kFaultyOps = {
    [](const char* p, int f, mode_t m) {
      return Hit((f & O_DIRECTORY) ? "open dir" : "open") ? -1 : RealUnixFsOps().open(p, f, m);
    },
    [](int fd, const void* d, size_t n, off_t at) -> ssize_t {
      if (Hit("write")) return -1;
      // A full disk also shows as a short write before the failing one.
      return RealUnixFsOps().pwrite(fd, d, faults.error == ENOSPC && n > 1 ? n / 2 : n, at);
    },
    [](int fd) {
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

TEST_F(UnixHostTest, AFailedSaveKeepsTheOldContent) {
  const std::string old_content = "old history";
  const std::string new_content(5000, 'n');
  for (bool linked : {false, true}) {
    for (int error : {EIO, ENOSPC}) {
      for (int step = 1;; ++step) {
        // Through a link the file it points to takes the content, and the
        // link stays a link.
        const char* real = linked ? "real.kvc" : "work.kvc";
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
        SetUnixFsOps(nullptr);
        std::string at = std::string(linked ? "linked, " : "") + "errno " + std::to_string(error) + ", step " +
                         std::to_string(step) + " (" + (faults.hit ? faults.hit : "none") + ")";
        std::optional<std::string> content = Read("work.kvc");
        bool ok = r.open == 0 && r.write == 0 && r.written == new_content.size() && r.close == 0;
        if (ok) {
          EXPECT_EQ(content, new_content) << at;
        } else {
          EXPECT_TRUE(content == old_content || content == new_content) << at;
        }
        // No temporary left.
        const std::vector<std::string> names = linked ? std::vector<std::string>{"real.kvc", "work.kvc"}
                                                      : std::vector<std::string>{"work.kvc"};
        EXPECT_EQ(List(), names) << at;
        struct stat st;
        ASSERT_EQ(stat(Host(real).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << at;
        ASSERT_EQ(lstat(Host("work.kvc").c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), linked) << at;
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
          EXPECT_NE(call, "fchown") << at;
        }
      }
    }
  }
}

TEST_F(UnixHostTest, ASaveCutShortAtAnyStepLeavesOldOrNewWhole) {
  const std::string old_content = "old history";
  const std::string new_content(3000, 'n');
  for (int step = 1; step < 40; ++step) {
    Write("work.kvc", old_content);
    pid_t pid = fork();
    if (pid == 0) {
      faults = Faults{step, 0, EIO, true, nullptr};
      SetUnixFsOps(&kFaultyOps);
      UnixHost host(1, argv_);
      Save(host, "WORK.KVC", new_content);
      _exit(faults.calls < step ? 3 : 0);  // 3: the save ended before this step
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::optional<std::string> content = Read("work.kvc");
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
    if (host.files.OpenFile("WORK.KVC", OpenMode::kCreate, &handle) != 0) _exit(1);
    size_t written = 0;
    if (host.files.WriteFile(handle, reinterpret_cast<const uint8_t*>("new"), 3, &written) != 0 || written != 3)
      _exit(2);
    host.process.Terminate(7);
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
const UnixFsOps kRecordingOps = {
    [](const char* p, int f, mode_t m) {
      calls_seen.push_back((f & O_DIRECTORY) ? "open dir" : "open");
      return RealUnixFsOps().open(p, f, m);
    },
    [](int fd, const void* d, size_t n, off_t at) { return RealUnixFsOps().pwrite(fd, d, n, at); },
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
// open, write and close results.
struct UpdateResult {
  int open = -1, write = -1, close = -1;
  size_t written = 0;
  std::string read;
};
UpdateResult Update(UnixHost& host, const std::string& name, const std::string& data) {
  UpdateResult r;
  int handle = -1;
  r.open = host.files.OpenFile(name, OpenMode::kUpdate, &handle);
  if (r.open != 0) return r;
  uint8_t buffer[64];
  size_t got = 0;
  while (host.files.ReadFile(handle, buffer, sizeof buffer, &got) == 0 && got > 0)
    r.read.append(reinterpret_cast<char*>(buffer), got);
  r.write = host.files.WriteFile(handle, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &r.written);
  r.close = host.files.CloseFile(handle);
  return r;
}

TEST_F(UnixHostTest, SaveFlushesTheDirectoryAfterTheRename) {
  Write("work.kvc", "old");
  for (bool update : {false, true}) {
    calls_seen.clear();
    SetUnixFsOps(&kRecordingOps);
    UnixHost host(1, argv_);
    if (update) {
      UpdateResult u = Update(host, "WORK.KVC", "newer");
      EXPECT_EQ(u.write, 0);
      EXPECT_EQ(u.close, 0);
    } else {
      EXPECT_EQ(Save(host, "WORK.KVC", "new").close, 0);
    }
    SetUnixFsOps(nullptr);
    auto rename = std::find(calls_seen.begin(), calls_seen.end(), "rename");
    ASSERT_NE(rename, calls_seen.end());
    EXPECT_EQ(std::count(calls_seen.begin(), rename, "fsync"), 1) << "the file's content first";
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
    umask(old);
    EXPECT_EQ(r.close, 0);
    struct stat st;
    ASSERT_EQ(stat(Host("NEW.KVC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.umask;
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
              if (u.open != 0 || u.write != 0 || u.close != 0 || u.read != "new")
                return "update gave " + std::to_string(u.open) + "/" + std::to_string(u.write) + "/" +
                       std::to_string(u.close);
              return std::string();
            }),
            "");
  chmod(Host("dark").c_str(), 0755);
  EXPECT_EQ(Read("dark/work.kvc"), "newer");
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
  ASSERT_EQ(host.files.OpenFile("CFG\\W.KVC", OpenMode::kRead, &read), 0);
  ASSERT_EQ(host.files.OpenFile("CFG\\W.KVC", OpenMode::kCreate, &create), 0);
  EXPECT_EQ(host.files.FileIdentity(read), host.files.FileIdentity(create));
  char* real = realpath(Host("real/data/w.kvc").c_str(), nullptr);
  EXPECT_EQ(host.files.FileIdentity(read), real);
  // The name a person is told is the file's own, whichever way it was reached;
  // a file not there is named in its directory, links resolved.
  EXPECT_EQ(host.files.HostPath("CFG\\W.KVC"), real);
  EXPECT_EQ(host.files.HostPath("cfg\\..\\REAL\\DATA\\W.KVC"), real);
  const std::string real_dir = HostDirOf(real);
  EXPECT_EQ(host.files.HostPath("CFG\\NEW.KVC"), HostDirOf(real_dir) + "/cfg/NEW.KVC");
  EXPECT_EQ(host.files.HostPath("NOWHERE\\X.KVC"), HostDirOf(HostDirOf(real_dir)) + "/NOWHERE/X.KVC");
  std::free(real);
  EXPECT_EQ(host.files.CloseFile(read), 0);
}

TEST_F(UnixHostTest, PipesAndDevicesAreNeverWaitedOn) {
  ASSERT_EQ(mkfifo(Host("f.kvc").c_str(), 0644), 0);
  ASSERT_EQ(symlink("f.kvc", Host("l.kvc").c_str()), 0);
  UnixHost host(1, argv_);
  for (const char* name : {"F.KVC", "L.KVC"}) {
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kUpdate, OpenMode::kCreate}) {
      int handle = -1;
      EXPECT_EQ(host.files.OpenFile(name, mode, &handle), 5) << name << " " << static_cast<int>(mode);
    }
    EXPECT_NE(host.files.FindFirst(name), 0);
  }
  int handle = -1;
  EXPECT_EQ(host.files.OpenFile("C:\\dev\\zero", OpenMode::kRead, &handle), 5);
}

// The program upper-cases the names of the current directory and of its
// own: they lead back to those directories, without a look for entries of
// the upper-cased names, even where one stands beside them. That one is
// reached by a name typed on the command line.
TEST_F(UnixHostTest, TheProgramsUpperCasingLeadsBackToTheCurrentDirectory) {
  MakeDir("x");
  MakeDir("X");
  Write("x/w.kvc", "beside the program");
  Write("X/w.kvc", "the one named");
  ASSERT_EQ(chdir(Host("x").c_str()), 0);
  {
    UnixHost host(1, argv_);
    EXPECT_EQ(host.process.CurrentDirectory(), dos_ + "\\x");
    int error = -1;
    EXPECT_EQ(ReadThrough(host, Dos("X/w.kvc"), &error, OpenMode::kRead), "beside the program");
    EXPECT_EQ(Save(host, Dos("X/w.kvc"), "saved").close, 0);
    EXPECT_EQ(Read("x/w.kvc"), "saved");
    EXPECT_EQ(Read("X/w.kvc"), "the one named");
  }
  std::string typed = "../X/w.kvc";
  char* argv[3] = {arg0_, typed.data(), nullptr};
  UnixHost host(2, argv);
  (void)host.process.CommandTail();
  int error = -1;
  EXPECT_EQ(ReadThrough(host, Dos("X/w.kvc"), &error, OpenMode::kRead), "the one named");
}

}  // namespace
}  // namespace kelvane
