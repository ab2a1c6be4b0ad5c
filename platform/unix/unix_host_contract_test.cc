// The host contract on the Unix host, on real files in a fresh directory.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/host/host_contract_test.h"
#include "platform/unix/unix_host.h"

namespace kelvane {
namespace {

// Root may write any file, so a read-only file would mean nothing: where the
// tests start as root, they run as nobody.
[[maybe_unused]] const bool kDroppedRoot = [] {
  // A run that did not start as root keeps its user, and read-only files mean something there
  // already.
  if (geteuid() != 0) return false;
  constexpr uid_t kNobody = 65534;
  // Groups go first and the user last: once setuid has given up root, the process may no longer
  // change its groups.
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
    std::fprintf(stderr, "could not run as nobody; read-only files are not tested\n");
    return false;
  }
  // A change of user id clears the dumpable flag, and the leak check attaches by ptrace, which
  // needs it.
  prctl(PR_SET_DUMPABLE, 1);  // keep the sanitizers' leak check working
  return true;
}();

// Reads from offset 0 by pread, so the descriptor's own offset stays put: the console files share
// theirs with descriptors 1 and 2. A read error ends the data as end of file does.
std::string Slurp(int fd) {
  std::string data;
  char buffer[4096];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, buffer, sizeof buffer, at)) > 0) {
    data.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return data;
}

class UnixHostFixture : public HostFixture {
 public:
  UnixHostFixture() {
    char tmpl[] = "/tmp/kv_contract_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir_ = tmpl;
    dos_ = "C:";
    // The letters keep their case: "/tmp/kv_contract_ab" gives "C:\tmp\kv_contract_ab".
    for (char c : dir_) dos_ += c == '/' ? '\\' : c;
  }

  // Undoes what the test changed in the process, which the next fixture shares. A descriptor still
  // at -1 marks a step that was never set up.
  ~UnixHostFixture() override {
    StopConsole();
    if (saved_in_ >= 0) {
      dup2(saved_in_, 0);
      ::close(saved_in_);
    }
    host_.reset();
    if (old_cwd_ >= 0) {
      if (fchdir(old_cwd_) != 0) std::abort();
      ::close(old_cwd_);
    }
    // FTW_DEPTH hands over a folder's contents before the folder, which can only be removed empty;
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    nftw(
        dir_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  // Made at the first use, after the test's files: the host may keep what it
  // has seen of a directory.
  Host host() override {
    if (!host_) host_ = std::make_unique<UnixHost>(1, argv_);
    return *host_;
  }
  std::string Dir() override { return dos_; }

  // False means that the host cannot hold such a file, and nothing is written.
  bool AddFile(const std::string& name, const std::string& data, FileAttributes a) override {
    if (a.system) return false;                       // no such attribute here
    // The name and the attribute must agree: ".a" needs hidden set, "a" needs it clear.
    if (a.hidden != (name[0] == '.')) return false;   // hidden is a leading dot
    if (a.read_only && geteuid() == 0) return false;  // root writes anyway
    Write(name, data, a.read_only ? 0444 : 0644);
    return true;
  }
  void AddDirectory(const std::string& name) override { mkdir(HostPath(name).c_str(), 0755); }

  std::optional<std::string> FileData(const std::string& name) override {
    int fd = ::open(HostPath(name).c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string data = Slurp(fd);
    ::close(fd);
    return data;
  }

  // The rename puts a new inode under the name, so a descriptor open on the old file still reads
  // the old data.
  void ReplaceFile(const std::string& name, const std::string& data) override {
    Write(name + ".new", data, 0644);
    if (rename(HostPath(name + ".new").c_str(), HostPath(name).c_str()) != 0) std::abort();
  }
  std::vector<std::string> Listing() override {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (struct dirent* e = d != nullptr ? readdir(d) : nullptr)
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    if (d != nullptr) closedir(d);
    return names;
  }
  bool AddLink(const std::string& name, const std::string& existing) override {
    return link(HostPath(existing).c_str(), HostPath(name).c_str()) == 0;
  }
  int Links(const std::string& name) override {
    struct stat st;
    return stat(HostPath(name).c_str(), &st) == 0 ? static_cast<int>(st.st_nlink) : 0;
  }
  std::string Dress(const std::string& name) override {
    chmod(HostPath(name).c_str(), 0640);
    return Dressing(name);
  }
  // The mode is printed in decimal, without the file type bits: 0640 from Dress reads "mode 416".
  std::string Dressing(const std::string& name) override {
    struct stat st;
    if (stat(HostPath(name).c_str(), &st) != 0) return "<none>";
    return "owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ", mode " +
           std::to_string(st.st_mode & 07777);
  }
  // The files stay, and the next host() builds a new UnixHost that remembers nothing of them.
  void EndHost() override { host_.reset(); }
  std::optional<bool> RunWriters(int writers, const std::string& name, int rounds) override {
    std::vector<pid_t> started;
    for (int i = 0; i < writers; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        UnixHost writer(1, argv_);
        // _exit keeps the child from returning into the test, where the fixture's destructor would
        // remove the directory the other writers still use.
        _exit(contract::AddOneEachRound(writer, name, rounds) == 0 ? 0 : 1);
      }
      if (pid < 0) std::abort();
      started.push_back(pid);
    }
    bool all = true;
    for (pid_t pid : started) {
      int status = 0;
      // `all` stands last so that waitpid runs for each child, even after an earlier one has
      // failed.
      all = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
    }
    return all;
  }
  FileSystem& Disk() override {
    host();
    return host_->files.file_system();
  }
  // A save's temporary is held by its writer's flock.
  std::string AddTemp(const std::string& of, const std::string& suffix, bool held) override {
    const std::string name = "." + of + suffix;
    Write(name, "", 0600);
    if (held) {
      int fd = ::open(HostPath(name).c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) std::abort();
      // The lock lasts as long as this open descriptor, so files_ holds it until the fixture goes.
      files_.emplace_back(fd);
    }
    return name;
  }

  // The script writes its arguments, joined by blanks, to the marker file, then ends as asked:
  // signal 9 gives "kill -9 $$", code 3 gives "exit 3".
  std::string AddProgram(const std::string& name, const std::string& marker, ChildExit exit) override {
    const std::string end = exit.signal != 0 ? "kill -" + std::to_string(exit.signal) + " $$\n"
                                             : "exit " + std::to_string(exit.code) + "\n";
    Write(name, "#!/bin/sh\nprintf '%s' \"$*\" > '" + HostPath(marker) + "'\n" + end, 0755);
    return Dos(name) + ".EXE";  // a program without a dot is found as NAME.EXE
  }

  std::string PrepareFailedRun(FailedRun how) override {
    switch (how) {
      case FailedRun::kMissing:
        return Dos("nope.exe");
      case FailedRun::kBadDirectory:
        return Dos("nodir\\x.exe");
      case FailedRun::kRefused:
        Write("data.com", "#!/bin/sh\n", 0644);  // no execute permission
        return Dos("data.com");
      case FailedRun::kNotAProgram:
        // The file may be executed, so it is the content that fails: it has neither a "#!" line
        // nor a program header.
        Write("junk.com", "\x01\x02\x03 junk", 0755);
        return Dos("junk.com");
    }
    return "";
  }

  // All the text is written before anything reads it, so it must fit in the pipe's buffer. With
  // the write end closed, input ends after the last line.
  void SetInput(const std::vector<std::string>& lines) override {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fds[1]);
    saved_in_ = dup(0);
    dup2(fds[0], 0);
    ::close(fds[0]);
  }

  void StartConsole() override {
    // Text still buffered would otherwise come out in the capture files.
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = TempFile();
    err_ = TempFile();
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    dup2(out_, 1);
    dup2(err_, 2);
  }
  // May be called twice, as the destructor calls it again. The capture files stay open, so their
  // text can still be read.
  void StopConsole() override {
    if (saved_out_ < 0) return;
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }
  std::string ConsoleOut() override { return Slurp(out_); }
  std::string ConsoleErr() override { return Slurp(err_); }
  // With no reader left, a write to descriptor 1 raises SIGPIPE, or fails with EPIPE where that
  // signal is ignored. StopConsole puts the saved output back.
  bool BreakConsoleOut() override {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    ::close(fds[0]);
    dup2(fds[1], 1);
    ::close(fds[1]);
    return true;
  }

  bool RemoveCurrentDirectory() override {
    // Kept open, not by name: run as nobody, the tests may not reach it by
    // name again (a build folder under /root).
    old_cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (old_cwd_ < 0) return false;
    // Made beside the test directory, so that it never shows in Listing.
    const std::string gone = dir_ + ".gone";
    return mkdir(gone.c_str(), 0700) == 0 && chdir(gone.c_str()) == 0 && rmdir(gone.c_str()) == 0;
  }

  // time() counts whole seconds, so the hundredths are 0.
  std::optional<std::pair<DosDate, DosTime>> Now() override {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    return std::make_pair(DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
                                  static_cast<uint16_t>(tm.tm_mday), static_cast<uint16_t>(tm.tm_wday)},
                          DosTime{static_cast<uint16_t>(tm.tm_hour), static_cast<uint16_t>(tm.tm_min),
                                  static_cast<uint16_t>(tm.tm_sec), 0});
  }

 private:
  std::string HostPath(const std::string& name) const { return dir_ + "/" + name; }
  // Only ASCII letters of the name are raised, whatever the locale; the directory part stays as it
  // is.
  std::string Dos(std::string name) const {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return dos_ + "\\" + name;
  }
  // Created writable and given its mode last, so a 0444 file can be filled first and the umask
  // does not alter the result.
  void Write(const std::string& name, const std::string& data, mode_t mode) {
    std::string path = HostPath(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
    ::close(fd);
    chmod(path.c_str(), mode);
  }
  // An unnamed file outside the test directory.
  int TempFile() {
    std::string name = dir_ + ".console.XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    // The file lives on without a name until its last descriptor is closed.
    unlink(name.c_str());
    files_.emplace_back(fd);
    return fd;
  }

  struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    // The source gives up its descriptor, so that a growing vector does not close one it has just
    // moved.
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  };

  std::string dir_, dos_;
  int old_cwd_ = -1;  // the current directory before it was replaced by one removed
  char arg0_[8] = "kelvane";
  // Ends in a null pointer, as the arguments of main do; the count passed with it is 1.
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<UnixHost> host_;
  int saved_in_ = -1, saved_out_ = -1, saved_err_ = -1, out_ = -1, err_ = -1;
  std::vector<Fd> files_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Unix, HostContractTest, ::testing::Types<UnixHostFixture>);

}  // namespace kelvane
