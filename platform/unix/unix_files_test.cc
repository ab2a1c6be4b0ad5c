/*
 * Runs saves, updates and name lookups of the Unix host on a real directory and checks what they
 * leave on disk. A test lays out files, links or pipes under host names, builds a UnixHost and
 * reaches the same files by DOS names through its file table. Plain system calls then check
 * content, mode, owner and leftovers. Where permissions decide the outcome, the work runs inside
 * Unprivileged, since mode bits do not hold root back.
 */
#include "platform/unix/unix_host_test.h"
#include "platform/unix/unix_names.h"

namespace kelvane {
namespace {

// --- Saving ---------------------------------------------------------------------

TEST_F(UnixHostTest, SaveReplacesTheFileUnderItsOwnName) {
  Write("work.kvc", "old content", 0640);
  // As root the file goes to kNobody, so the owner check below would catch a replacement left
  // owned by root. An ordinary user cannot give files away, so the call then names the owner the
  // file already has.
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
  // lstat looks at the link itself: a save that renamed its temporary onto link.kvc would leave a
  // regular file here.
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read("real/target.kvc"), "new content");
  ASSERT_EQ(stat(Host("real/target.kvc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(List(), (std::vector<std::string>{"link.kvc", "real"}));
  EXPECT_EQ(List("real"), std::vector<std::string>{"target.kvc"});
}

TEST_F(UnixHostTest, SaveWhereTheDirectoryTakesNoNewFile) {
  MakeDir("locked");
  // The old content is the longer one on purpose: a rewrite in place that did not cut the file
  // would leave "new and longer content".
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
              // The refusal comes at the open, before any data is written: a name that does not
              // exist has no old file to rewrite in place.
              if (r.open != 5) return "new file gave " + std::to_string(r.open);
              return std::string();
            }),
            "");
  EXPECT_EQ(Read("locked/work.kvc"), "new");
  EXPECT_EQ(List("locked"), std::vector<std::string>{"work.kvc"});
  chmod(Host("locked").c_str(), 0755);
}

TEST_F(UnixHostTest, EndingTheRunRemovesAnUnfinishedSave) {
  Write("work.kvc", "old");
  pid_t pid = fork();
  if (pid == 0) {
    UnixHost host(1, argv_);
    int handle = -1;
    // Statuses 1 and 2 tell a failed step from the expected 7, and _exit keeps the child from
    // running the exit handlers it shares with the test program.
    if (host.files.OpenFile("WORK.KVC", OpenMode::kCreate, &handle) != 0) _exit(1);
    size_t written = 0;
    if (host.files.WriteFile(handle, reinterpret_cast<const uint8_t*>("new"), 3, &written) != 0 || written != 3)
      _exit(2);
    // The handle is still open here, so the three bytes written must not have reached work.kvc.
    host.process.Terminate(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(Read("work.kvc"), "old");
  EXPECT_EQ(List(), std::vector<std::string>{"work.kvc"});
}

// Writes `data` through a read-modify-write open: what it read, and the
// open, write and close results.
struct UpdateResult {
  int open = -1, write = -1, close = -1;
  size_t written = 0;
  std::string read;
};
// Reads to the end, then writes without seeking. The data is still expected to become the whole
// content: "newer" written over "new" gives "newer", not "newnewer". When the open fails, the
// later results keep their -1.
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

TEST_F(UnixHostTest, NewFilesGetEveryoneModeLessTheUmask) {
  // Each mode is 0666 with the umask's bits taken out: 0666 less 027 leaves 0640.
  struct Case {
    mode_t umask, mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
  for (const Case& c : cases) {
    // The umask belongs to the whole process, so it is put back before the ASSERT below can leave
    // the test.
    mode_t old = umask(c.umask);
    UnixHost host(1, argv_);
    SaveResult r = Save(host, "NEW.KVC", "fresh");
    umask(old);
    EXPECT_EQ(r.close, 0);
    struct stat st;
    ASSERT_EQ(stat(Host("NEW.KVC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.umask;
    // The next case must create the file anew, because a save over an existing file keeps that
    // file's mode.
    unlink(Host("NEW.KVC").c_str());
  }
}

TEST_F(UnixHostTest, NewContentInPlaceIsSuccessWhereTheDirectoryCannotBeRead) {
  // Write and search, no read: the rename works, the directory cannot be
  // opened for its flush.
  MakeDir("dark");
  Write("dark/work.kvc", "old");
  if (geteuid() == 0) {
    // Mode 0300 below gives rights to the owner alone, so the unprivileged user has to own the
    // directory as well as the file.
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
  // Joining the link's text to the name it was reached by would give cfg/../data/w.kvc, which
  // shortens to this decoy. The kernel starts from the link's real directory, real/cfg, and so
  // arrives at real/data/w.kvc.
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
  // In a DOS name ".." cancels the part before it as text, so cfg\.. is the starting directory.
  // Had it followed the link, it would have led to real, which holds no REAL.
  EXPECT_EQ(host.files.HostPath("cfg\\..\\REAL\\DATA\\W.KVC"), real);
  // real_dir ends in real/data, so one step up is real, where cfg leads, and two steps up is the
  // test's own directory.
  const std::string real_dir = HostDirOf(real);
  EXPECT_EQ(host.files.HostPath("CFG\\NEW.KVC"), HostDirOf(real_dir) + "/cfg/NEW.KVC");
  EXPECT_EQ(host.files.HostPath("NOWHERE\\X.KVC"), HostDirOf(HostDirOf(real_dir)) + "/NOWHERE/X.KVC");
  std::free(real);
  EXPECT_EQ(host.files.CloseFile(read), 0);
}

TEST_F(UnixHostTest, PipesAndDevicesAreNeverWaitedOn) {
  // Opening a pipe for reading normally blocks until a writer comes, and none ever does here, so a
  // plain open would hang the test.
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
  // The host is built after this, with x as the current directory, so the DOS name of X/w.kvc has
  // two candidates: the entry X and the upper-cased current directory.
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
  // The same DOS name now leads to X, because the command line names it: ../X/w.kvc, seen from x.
  // The command tail is asked for before the file is opened.
  UnixHost host(2, argv);
  (void)host.process.CommandTail();
  int error = -1;
  EXPECT_EQ(ReadThrough(host, Dos("X/w.kvc"), &error, OpenMode::kRead), "the one named");
}

}  // namespace
}  // namespace kelvane
