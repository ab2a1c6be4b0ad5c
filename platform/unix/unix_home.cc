/*
 * Decides which folder counts as the program's own and makes it once a file is to be created
 * there. PresentedProgramPath compares the program's folder with the install folders and, on a
 * match, asks its callback for the user's folder; UserConfigFolder finds one from XDG_CONFIG_HOME,
 * then HOME, then the passwd file. MakeOwnFolderFor comes later, with the DOS name of the file
 * about to be created. Failures travel as an empty path with a reason in words, or as an errno
 * value.
 */
#include "platform/unix/unix_home.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_path.h"
#include "platform/unix/unix_lookup.h"
#include "platform/unix/unix_names.h"

namespace kelvane {

const std::vector<std::string>& SystemProgramFolders() {
  // KELVANE_SYSTEM_BINDIRS: the folders, ':'-separated, from the build.
  static const std::vector<std::string> dirs = [] {
    std::vector<std::string> out;
    std::string_view all = KELVANE_SYSTEM_BINDIRS;
    while (!all.empty()) {
      size_t end = all.find(':');
      // Empty pieces are dropped: "/a::/b:" gives /a and /b.
      if (end != 0) out.emplace_back(all.substr(0, end));
      if (end == std::string_view::npos) break;
      all.remove_prefix(end + 1);
    }
    return out;
  }();
  return dirs;
}

bool SystemProgramFoldersAreReal() { return KELVANE_SYSTEM_BINDIRS_REAL != 0; }

bool IsSystemProgramFolder(const std::string& dir, const std::vector<std::string>& system_dirs,
                           bool names_suffice) {
  // The kernel's name of the folder is the usual match, and costs nothing.
  for (const std::string& system : system_dirs) {
    if (system == dir) return true;
  }
  // Two real paths that differ are two folders: the within-limit run of a
  // portable copy is spared a stat of every install folder.
  if (names_suffice) return false;
  struct stat own;
  if (stat(dir.c_str(), &own) != 0) return false;
  for (const std::string& system : system_dirs) {
    struct stat st;
    // An inode number is unique only within its file system, so the device must match too. An
    // install folder that does not exist is passed over.
    if (stat(system.c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino) return true;
  }
  return false;
}

namespace {

// Where a folder's name holds a backslash, which DOS takes for a separator:
// why no file can lie in it. "" otherwise.
std::string BackslashIn(const std::string& what, const std::string& host_name) {
  if (host_name.find('\\') == std::string::npos) return "";
  return what + " holds a backslash, which Kelvane's DOS names take for a separator";
}

// HOME, else `passwd_home`; "" with *problem where neither is a home.
std::string HomeOf(const char* home, const std::string& passwd_home, std::string* problem) {
  // Only an unset or empty HOME gives way to the passwd entry; a relative one is kept and refused
  // below.
  std::string base = home != nullptr && home[0] != '\0' ? std::string(home) : passwd_home;
  if (base.empty()) {
    *problem = "no home folder can be told (HOME is not set, and /etc/passwd gives none for user " +
               std::to_string(getuid()) + ")";
  } else if (base[0] != '/') {
    *problem = "no home folder can be told (HOME, " + base + ", is not an absolute path)";
  } else {
    *problem = BackslashIn("the home folder " + base, base);
  }
  // Each branch above sets *problem, and BackslashIn leaves it empty for a usable home, so old
  // text in it cannot spoil the answer.
  return problem->empty() ? base : "";
}

}  // namespace

std::string UserConfigFolder(const char* (*env)(const char* name), const std::string& passwd_home,
                             std::string* why) {
  std::string problem, folder;
  // A relative XDG_CONFIG_HOME is no value at all, as the base directory
  // rules say.
  const char* config = env("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    problem = BackslashIn("XDG_CONFIG_HOME (" + std::string(config) + ")", config);
    folder = NormalizeHost(JoinHost(config, "kelvane"));
  } else {
    const std::string base = HomeOf(env("HOME"), passwd_home, &problem);
    if (!base.empty()) folder = NormalizeHost(JoinHost(JoinHost(base, ".config"), "kelvane"));
  }
  if (problem.empty()) return folder;
  if (why != nullptr) *why = problem;
  return "";
}

std::string HomeInPasswd(std::string_view passwd, unsigned uid) {
  const std::string wanted = std::to_string(uid);
  while (!passwd.empty()) {
    size_t end = passwd.find('\n');
    std::string_view line = passwd.substr(0, end);
    passwd.remove_prefix(end == std::string_view::npos ? passwd.size() : end + 1);
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    size_t n = 0;
    while (n < 7) {
      size_t colon = line.find(':');
      fields[n++] = line.substr(0, colon);
      if (colon == std::string_view::npos) break;
      line.remove_prefix(colon + 1);
    }
    // The home is the sixth field, so a shorter line such as "broken line", with one field, is
    // skipped. The user number is compared as a whole field: 100 does not match 1000.
    if (n >= 6 && fields[2] == wanted) return std::string(fields[5]);
  }
  return "";
}

namespace {

std::string PasswdHome() {
  int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t n;
  // The text is gathered whole before it is searched, since a line may straddle two reads. An
  // interrupted read is tried again; another error ends the loop, and what was read so far is
  // searched.
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return HomeInPasswd(text, static_cast<unsigned>(getuid()));
}

// getenv returns char*, so its address does not fit the callback type, which returns const char*.
const char* ProcessEnv(const char* name) { return getenv(name); }

}  // namespace

std::string UserConfigFolder(std::string* why) {
  const char* home = getenv("HOME");
  // This test of HOME is the same as in HomeOf, so the empty string passed when HOME is set is
  // never used as a home.
  return UserConfigFolder(ProcessEnv, home != nullptr && home[0] != '\0' ? "" : PasswdHome(), why);
}

std::string HomeFolder(std::string* why) {
  const char* home = getenv("HOME");
  std::string problem;
  std::string base = HomeOf(home, home != nullptr && home[0] != '\0' ? "" : PasswdHome(), &problem);
  if (!problem.empty()) *why = problem;
  return base;
}

std::string PresentedProgramPath(const std::string& program, const std::vector<std::string>& system_dirs,
                                 const std::function<std::string(std::string* why)>& user_folder,
                                 std::string* own_folder, std::string* why, bool names_suffice) {
  std::string presented = program;
  if (IsSystemProgramFolder(HostDirOf(program), system_dirs, names_suffice)) {
    *own_folder = user_folder(why);
    if (own_folder->empty()) return "";
    // Only the file name is carried over: /usr/bin/kvconfig with /home/ann/.config/kelvane becomes
    // /home/ann/.config/kelvane/kvconfig.
    presented = JoinHost(*own_folder, program.substr(program.find_last_of('/') + 1));
  }
  if (std::string problem = BackslashIn("the program's path " + presented, presented); !problem.empty()) {
    // Takes back the folder set above, so that an empty path never comes with an own folder.
    own_folder->clear();
    *why = problem;
    return "";
  }
  return presented;
}

int MakeFolders(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string parent = HostDirOf(dir);
  // Parents are made first, from the top down. The recursion ends at a folder that exists, at "/"
  // or "." or at a path that is its own parent.
  if (parent != dir && parent != "/" && parent != ".") {
    if (int r = MakeFolders(parent); r != 0) return r;
  }
  // Another process may have made the folder since the stat, so EEXIST is no failure.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

bool MakeOwnFolderFor(UnixNameLookup& names, const std::string& own_folder, std::string_view name, int* error) {
  if (own_folder.empty()) return false;
  DosPath path;
  if (!names.ToDos(name, &path) || path.parts.empty()) return false;
  // Dropping the file name leaves its folder, which must be the own folder itself: a file in a
  // subfolder of it makes nothing.
  path.parts.pop_back();
  if (Upper(path.ToString()) != Upper(names.Dos(HostToDos(own_folder)))) return false;
  if (int r = MakeFolders(own_folder); r != 0) {
    *error = r;
    return false;
  }
  // The lookup may still hold the folder as missing, so it has to look again before the file is
  // created.
  names.ForgetDirectories();
  return true;
}

}  // namespace kelvane
