// The fixture of the Unix host's tests: a fresh directory of its own for
// each test, which is also the current directory, and a host on it.
#pragma once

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

namespace kelvane {

inline constexpr uid_t kNobody = 65534;

inline std::string HostToDosForTest(const std::string& path) {
  std::string dos = "C:";
  for (char c : path) dos += c == '/' ? '\\' : c;
  return dos;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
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
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    dos_ = HostToDosForTest(dir_);
  }

  void TearDown() override {
    (void)chdir(old_cwd_.c_str());
    nftw(
        dir_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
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
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  void MakeDir(const std::string& rel, mode_t mode = 0755) {
    ASSERT_EQ(mkdir(Host(rel).c_str(), mode), 0);
    chmod(Host(rel).c_str(), mode);
  }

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
    *error = host.files.OpenFile(name, mode, &handle);
    if (*error != 0) return "";
    std::string data;
    uint8_t buffer[7];
    while (host.files.Remaining(handle) > 0) {
      size_t got = 0;
      EXPECT_EQ(host.files.ReadFile(handle, buffer, sizeof buffer, &got), 0);
      if (got == 0) break;
      data.append(reinterpret_cast<char*>(buffer), got);
    }
    EXPECT_EQ(host.files.CloseFile(handle), 0);
    return data;
  }

  std::string ReadThroughReadOnly(UnixHost& host, const std::string& name, int* error) {
    return ReadThrough(host, name, error, OpenMode::kRead);
  }

  // Saves `data` as `name` through the host: the open, write and close
  // results, the count written.
  struct SaveResult {
    int open = -1, write = -1, close = -1;
    size_t written = 0;
  };
  SaveResult Save(UnixHost& host, const std::string& name, const std::string& data,
                  OpenMode mode = OpenMode::kCreate) {
    SaveResult r;
    int handle = -1;
    r.open = host.files.OpenFile(name, mode, &handle);
    if (r.open != 0) return r;
    r.write = host.files.WriteFile(handle, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &r.written);
    r.close = host.files.CloseFile(handle);
    return r;
  }

  // Runs `check` in a child process without root's privileges (where the
  // tests run as root, which ignores file permissions); the text it returns
  // is empty when all held.
  std::string Unprivileged(const std::function<std::string()>& check) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::string failure;
      if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        failure = "could not drop privileges";
      } else {
        failure = check();
      }
      (void)::write(fds[1], failure.data(), failure.size());
      _exit(0);
    }
    ::close(fds[1]);
    std::string failure;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) failure.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child ended abnormally";
    return failure;
  }

  std::string dir_, old_cwd_, dos_;
  char arg0_[8] = "kelvane";
  char* argv_[2] = {arg0_, nullptr};
};

}  // namespace kelvane
