#include "platform/unix/unix_lookup.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/unix/unix_errors.h"

namespace kelvane {

namespace {

// Calls `each(name, type)` for the entries of `dir` but "." and "..", until
// it returns false. 0, or the errno of a directory that cannot be opened.
template <typename Each>
int ForEachEntry(const std::string& dir, Each each) {
#ifdef __linux__
  // Straight from the kernel: opendir would first ask for the status of the
  // directory, a call that the look-up of every name at start-up would pay.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  alignas(8) char buffer[32768];
  for (;;) {
    ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (!each(std::string_view(e->d_name), static_cast<unsigned char>(e->d_type))) {
        ::close(fd);
        return 0;
      }
    }
  }
  ::close(fd);
  return 0;
#else
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!each(std::string_view(e->d_name), static_cast<unsigned char>(e->d_type))) break;
  }
  closedir(d);
  return 0;
#endif
}

}  // namespace

unsigned char TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  return DT_FIFO;  // stands for every other kind: none of them is an ordinary file
}

std::vector<const DirEntry*> MatchesOf(const std::vector<DirEntry>& list, std::string_view name) {
  std::vector<const DirEntry*> found;
  auto exact = std::lower_bound(list.begin(), list.end(), name,
                                [](const DirEntry& e, std::string_view n) { return e.name < n; });
  if (exact != list.end() && exact->name == name) found.push_back(&*exact);
  for (const DirEntry& e : list)
    if (e.name != name && EqualsIgnoreCase(e.name, name)) found.push_back(&e);
  return found;
}

bool UnixNameLookup::NamesAreUtf8() {
  if (utf8_ < 0) utf8_ = LocaleIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
  return utf8_ != 0;
}

std::string UnixNameLookup::Dos(std::string_view host) {
  if (!BeyondAscii(host) || !NamesAreUtf8()) return std::string(host);
  return Cp437FromHostName(host, &memory_);
}

std::string UnixNameLookup::DosOfEntry(std::string_view name) {
  if (!BeyondAscii(name) || !NamesAreUtf8()) return std::string(name);
  return Cp437FromHostName(name);
}

bool UnixNameLookup::Host(std::string_view dos, std::string* host) {
  if (!BeyondAscii(dos) || !NamesAreUtf8()) {
    host->assign(dos);
    return true;
  }
  return HostNameFromCp437(dos, host, &memory_);
}

void UnixNameLookup::Seed(const std::string& host_dir, bool free_of_links, bool typed) {
  if (!free_of_links) seeds_free_of_links_ = false;
  seeds_.push_back(SeededPath{host_dir, typed});
  found_.clear();  // a name already looked up may now lead elsewhere
}

void UnixNameLookup::RememberTyped(std::string_view host_name) {
  if (host_name.empty()) return;
  if (host_name[0] != '/') {
    KnowCwd();
    if (cwd_host_.empty()) return;
  }
  Seed(NormalizeHost(host_name[0] == '/' ? std::string(host_name) : JoinHost(cwd_host_, host_name)), true, true);
}

void UnixNameLookup::RememberDirectory(const std::string& host_dir, bool free_of_links) {
  Seed(host_dir, free_of_links, false);
}

bool UnixNameLookup::SeedWalk::Next(std::string_view part, std::string_view parent, Seeded* out) {
  bool any = false, two = false;
  for (size_t k = 0; k < seeds_.size(); ++k) {
    if (at_[k] == std::string::npos) continue;
    const std::string& host = seeds_[k].host;
    size_t i = at_[k], end = i;
    while (i < host.size() && (end = std::min(host.find('/', i), host.size())) == i) i = end + 1;
    if (i >= host.size() || !EqualsIgnoreCase(std::string_view(host).substr(i, end - i), part)) {
      at_[k] = std::string::npos;  // the name leaves this seed here
      continue;
    }
    at_[k] = end + 1;
    const std::string_view prefix = std::string_view(host).substr(0, end);
    if (!any) {
      *out = Seeded{prefix, false, false};
      any = true;
    } else if (out->host != prefix) {
      two = true;  // handed out as two names: the upper-cased one could be either
    }
    (seeds_[k].typed ? out->typed : out->stands) = true;
  }
  if (!any || two) return false;
  const size_t cut = out->host.find_last_of('/');
  return out->host.substr(0, cut == 0 ? 1 : cut) == parent;
}

void UnixNameLookup::KnowCwd() {
  if (cwd_known_) return;
  cwd_known_ = true;
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      // Gone (the folder was removed) or not to be named: a name relative to
      // it leads nowhere, never to the root.
      cwd_host_.clear();
      cwd_dos_.clear();
      return;
    }
    buffer.resize(buffer.size() * 2);
  }
  cwd_host_ = buffer.data();
  cwd_dos_ = Dos(HostToDos(cwd_host_));
  Seed(cwd_host_, true, false);
}

const std::string& UnixNameLookup::CurrentHost() {
  KnowCwd();
  return cwd_host_;
}

const std::string& UnixNameLookup::CurrentDos() {
  KnowCwd();
  return cwd_dos_;
}

// 0 with *list; 3 when `dir` is no directory; 5 when it cannot be read.
int UnixNameLookup::LoadListing(const std::string& dir, const std::vector<DirEntry>** list) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) {
    std::vector<DirEntry> entries;
    int error = ForEachEntry(dir, [&](std::string_view name, unsigned char type) {
      entries.push_back(DirEntry{std::string(name), type});
      return true;
    });
    if (error != 0) return error == ENOENT || error == ENOTDIR ? kPathNotFound : kAccessDenied;
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    it = listings_.emplace(dir, std::move(entries)).first;
  }
  *list = &it->second;
  return 0;
}

// Whether the case of `name`, where the user did not give it, is most
// likely the program's own (its upper-casing of a name, or a name of its
// own such as Kelvane.KVC), which a Unix disk may well hold in another: it
// has an upper-case letter.
static bool SpelledByProgram(std::string_view name) {
  for (char c : name)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

// 0 with *out when `dir` holds `name` in some case; 2 when it does not; 3
// when `dir` is not a directory. Without a listing at hand the exact name
// is tried first, which spares reading the directory when it is there;
// with `read_first` the directory is read first (it shows the exact name
// too), and the exact name tried only when it cannot be.
int UnixNameLookup::FindEntry(const std::string& dir, std::string_view name, bool exact_known_missing,
                              bool read_first, DirEntry* out) {
  const std::vector<DirEntry>* list = nullptr;
  auto it = listings_.find(dir);
  auto exact = [&] {
    struct stat st;
    if (lstat(JoinHost(dir, name).c_str(), &st) != 0) return false;
    *out = DirEntry{std::string(name), TypeOfMode(st.st_mode)};
    return true;
  };
  if (it != listings_.end()) {
    list = &it->second;
  } else if (!exact_known_missing && read_first) {
    bool unreadable = false;
    int r = Scan(dir, name, out, &unreadable);
    if (r == 0 && out->name == name) {
      // As the status of the exact name would give it.
      if (out->type == DT_UNKNOWN) {
        if (!exact()) return kFileNotFound;
      } else if (out->type != DT_REG && out->type != DT_DIR && out->type != DT_LNK) {
        out->type = DT_FIFO;
      }
    }
    if (unreadable && exact()) return 0;
    return r;
  } else if (!exact_known_missing) {
    if (exact()) return 0;
  }
  if (list == nullptr) return Scan(dir, name, out);
  std::vector<const DirEntry*> m = MatchesOf(*list, name);
  if (m.empty()) return kFileNotFound;
  *out = *m.front();
  return 0;
}

// One pass over the directory for `name` in any case: the exact name, or
// else the first in byte order of those that differ only in case. Cheaper
// than a listing, since only names of the same length are compared.
int UnixNameLookup::Scan(const std::string& dir, std::string_view name, DirEntry* out, bool* unreadable) {
  std::string key = dir;
  (key += '\0') += Upper(name);
  if (auto it = scanned_.find(key); it != scanned_.end()) {
    if (!it->second) return kFileNotFound;
    *out = *it->second;
    return 0;
  }
  std::optional<DirEntry> best;
  int error = ForEachEntry(dir, [&](std::string_view entry, unsigned char type) {
    if (entry.size() != name.size() || !EqualsIgnoreCase(entry, name)) return true;
    if (entry == name) {
      best = DirEntry{std::string(entry), type};
      return false;
    }
    if (!best || entry < best->name) best = DirEntry{std::string(entry), type};
    return true;
  });
  if (error != 0) {
    if (error == ENOENT || error == ENOTDIR) return kPathNotFound;
    if (unreadable != nullptr) *unreadable = true;
    return kFileNotFound;
  }
  scanned_[key] = best;
  if (!best) return kFileNotFound;
  *out = *best;
  return 0;
}

void UnixNameLookup::ForgetDirectories() {
  listings_.clear();
  scanned_.clear();
  as_given_.clear();
  found_.clear();
}

bool UnixNameLookup::ExistsAsGiven(const std::string& path, unsigned char* type) {
  auto it = as_given_.find(path);
  if (it == as_given_.end()) {
    struct stat st;
    std::optional<unsigned char> found;
    if (lstat(path.c_str(), &st) == 0) found = TypeOfMode(st.st_mode);
    it = as_given_.emplace(path, found).first;
  }
  if (it->second && type != nullptr) *type = *it->second;
  return it->second.has_value();
}

bool UnixNameLookup::IsRegular(const std::string& dir, const DirEntry& e) {
  if (e.type == DT_REG) return true;
  if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
  struct stat st;
  return stat(JoinHost(dir, e.name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool UnixNameLookup::IsProgram(const std::string& dir, const DirEntry& e) {
  return IsRegular(dir, e) && access(JoinHost(dir, e.name).c_str(), X_OK) == 0;
}

bool UnixNameLookup::ToDos(std::string_view name, DosPath* path) {
  KnowCwd();
  if (!ResolveDosPath(name, cwd_dos_, path)) return false;
  for (std::string& part : path->parts) {
    std::string host;
    if (!Host(part, &host)) return false;
    part = std::move(host);
  }
  return true;
}

// The host directory that holds the last part of `path`; 0 or 3. Sets
// *exact when every part was found under its name exactly as given (in the
// case a typed name gives it back). At every part a directory this host
// handed out and saw there (typed, the current one, the program's own) is
// taken as it was handed out, without a look at the disk; a name typed
// but not there gives the part its case; then the name as given wins; only
// without it does the first match in another case stand in.
int UnixNameLookup::ResolveDir(const DosPath& path, std::string* dir, bool* exact, bool* no_links) {
  const size_t n = path.parts.size();
  dir->assign(1, '/');  // not = "/": GCC 12 takes that for an overlapping copy (-Wrestrict)
  *exact = true;
  bool free = true;
  SeedWalk seeds(seeds_);
  for (size_t i = 0; i + 1 < n; ++i) {
    std::string_view part = path.parts[i];
    if (HasWildcards(part) || !UsableAsHostName(part)) return kPathNotFound;
    Seeded seed;
    const bool seeded = seeds.Next(part, *dir, &seed);
    if (seeded && seed.stands) {
      free = free && seeds_free_of_links_;
      if (seed.host.substr(seed.host.find_last_of('/') + 1) != part) *exact = false;
      dir->assign(seed.host);
      continue;
    }
    if (seeded && seed.typed) part = seed.host.substr(seed.host.find_last_of('/') + 1);
    std::string as_given = JoinHost(*dir, part);
    unsigned char type = DT_UNKNOWN;
    if (ExistsAsGiven(as_given, &type)) {
      free = free && type == DT_DIR;
      *dir = as_given;
      continue;
    }
    *exact = false;
    DirEntry e;
    if (FindEntry(*dir, part, true, false, &e) != 0) return kPathNotFound;
    free = free && e.type == DT_DIR;
    *dir = JoinHost(*dir, e.name);
  }
  if (no_links != nullptr) *no_links = free;
  return 0;
}

Lookup UnixNameLookup::Find(std::string_view dos_name, bool exe_rule) { return Find(dos_name, exe_rule, nullptr); }

Lookup UnixNameLookup::Find(std::string_view dos_name, bool exe_rule, DosPath* parsed) {
  auto it = found_.find(dos_name);
  if (it == found_.end()) it = found_.emplace(std::string(dos_name), FindAnew(dos_name, parsed)).first;
  Lookup result = it->second;
  if (exe_rule) ApplyExeRule(&result);
  return result;
}

Lookup UnixNameLookup::FindAnew(std::string_view dos_name, DosPath* parsed) {
  Lookup result;
  Walked walked;
  if (parsed != nullptr) {
    walked.path = std::move(*parsed);
  } else if (!ToDos(dos_name, &walked.path)) {
    result.error = kPathNotFound;
    return result;
  }
  if (int r = WalkSeeds(&walked); r != 0 || walked.path.parts.empty()) {
    result.error = r;
    if (r == 0) {  // the root itself
      result.dir.assign(1, '/');
      result.type = DT_DIR;
    }
    return result;
  }
  const bool whole_tried = WholeWorthTrying(walked);
  bool whole_missing = false;
  if (whole_tried) {
    int r = StandsWhole(walked, &result);
    if (r == 0) return result;
    whole_missing = r == kFileNotFound;
  }
  return FindInDirectory(walked, whole_tried, whole_missing);
}

// A DOS name taken apart, with the host path its parts lead to where names
// this host handed out cover them: the program upper-cased them. A name
// typed on the command line also gives its parts their case back. 0 or 3
// (no such drive).
int UnixNameLookup::WalkSeeds(Walked* walked) {
  DosPath& path = walked->path;
  if (path.drive != 'C') return kPathNotFound;
  std::string& host_path = walked->host;
  walked->dir_known = path.parts.size() == 1;  // the root needs no call
  SeedWalk seeds(seeds_);
  for (size_t i = 0; i < path.parts.size(); ++i) {
    Seeded seed;
    if (!seeds.Next(path.parts[i], host_path.empty() ? std::string_view("/") : std::string_view(host_path),
                    &seed)) {
      (host_path += '/') += path.parts[i];
      continue;
    }
    host_path.assign(seed.host);
    if (seed.typed) path.parts[i] = host_path.substr(host_path.find_last_of('/') + 1);
    if (i + 2 == path.parts.size()) walked->dir_known = seed.stands;
    if (i + 1 == path.parts.size()) walked->last_typed = seed.typed;
  }
  return 0;
}

// Whether the status of the whole name is worth one call: not where the
// walk part by part takes no call up to the last part, which it then finds
// in one call, or by reading its directory, which shows the exact name too.
bool UnixNameLookup::WholeWorthTrying(const Walked& walked) const { return !walked.dir_known; }

// The name as given, when it stands exactly so on the disk: 0 with *result;
// 2 when it does not; 3 when it cannot be asked so.
int UnixNameLookup::StandsWhole(const Walked& walked, Lookup* result) {
  const std::string& exact = walked.host;
  if (HasWildcards(exact) || exact.find('\0') != std::string::npos) return kPathNotFound;
  struct stat st;
  if (stat(exact.c_str(), &st) != 0) return kFileNotFound;
  result->dir = HostDirOf(exact);
  result->name = exact.substr(exact.find_last_of('/') + 1);
  result->type = TypeOfMode(st.st_mode);
  return 0;
}

// The walk part by part: the directory, then the last part in it.
// `whole_missing`: the status of the whole name said it is not there.
Lookup UnixNameLookup::FindInDirectory(const Walked& walked, bool whole_tried, bool whole_missing) {
  Lookup result;
  bool exact_dir = false;
  bool no_links = false;
  if (int r = ResolveDir(walked.path, &result.dir, &exact_dir, &no_links); r != 0) {
    result.error = r;
    return result;
  }
  const std::string& last = walked.path.parts.back();
  result.name = last;
  if (!UsableAsHostName(last)) {  // DOS would take the slash for a separator
    result.error = kPathNotFound;
    return result;
  }
  // The status of the whole name asked this very directory.
  const bool exact_missing = whole_missing && result.dir == HostDirOf(walked.host);
  DirEntry e;
  if (int r = FindEntry(result.dir, last, exact_missing, !walked.last_typed && SpelledByProgram(last), &e);
      r != 0) {
    result.error = r;
    return result;
  }
  result.name = e.name;
  result.type = e.type;
  if (!whole_tried && exact_dir && e.name == last && e.type == DT_LNK) {
    // What the status of the whole name would have said: the link's target.
    struct stat st;
    if (stat(result.path().c_str(), &st) == 0) result.type = TypeOfMode(st.st_mode);
  }
  result.no_links = no_links && e.type == DT_REG;
  return result;
}

void UnixNameLookup::ApplyExeRule(Lookup* result) {
  const std::string& last = result->name;  // as given, since it was not found
  if (result->error != kFileNotFound || !EndsWithIgnoreCase(last, ".EXE")) return;
  std::string_view base = std::string_view(last).substr(0, last.size() - 4);
  const std::vector<DirEntry>* list = nullptr;
  if (LoadListing(result->dir, &list) != 0) return;
  for (const DirEntry* m : MatchesOf(*list, base)) {  // the name exactly as given first
    if (AnswersAsExe(result->dir, *m, last)) {
      result->error = 0;
      result->name = m->name;
      result->type = DT_REG;
      return;
    }
  }
}

int UnixNameLookup::Search(std::string_view pattern) {
  DosPath path;
  if (!ToDos(pattern, &path) || path.drive != 'C') return kPathNotFound;
  if (path.parts.empty() || !HasWildcards(path.parts.back())) {
    Lookup l = Find(pattern, true, &path);
    if (l.error != 0) return l.error;
    if (l.name.empty() || IsHidden(l.name)) return kFileNotFound;  // the root; a hidden file
    return IsRegular(l.dir, DirEntry{l.name, l.type}) ? 0 : kFileNotFound;
  }

  std::string dir;
  bool exact = false;
  if (ResolveDir(path, &dir, &exact) != 0) return kPathNotFound;
  const std::vector<DirEntry>* list = nullptr;
  if (int r = LoadListing(dir, &list); r != 0) return r == kPathNotFound ? kPathNotFound : kNoMoreFiles;
  const std::string& last = path.parts.back();
  // Matched as the program sees names: '?' is one character, ü too.
  const std::string_view dos_last = pattern.substr(pattern.find_last_of("\\:") + 1);
  for (const DirEntry& e : *list) {
    if (IsHidden(e.name)) continue;
    if (WildcardMatch(dos_last, DosOfEntry(e.name)) ? IsRegular(dir, e) : AnswersAsExe(dir, e, last)) return 0;
  }
  return kNoMoreFiles;
}

bool UnixNameLookup::AnswersAsExe(const std::string& dir, const DirEntry& e, std::string_view pattern) {
  return e.name.find('.') == std::string::npos && WildcardMatch(pattern, e.name + ".EXE") && IsProgram(dir, e);
}

}  // namespace kelvane
