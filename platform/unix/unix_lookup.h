// Finding the host file a DOS name means: every part looked up without
// regard to case (an exact match first), with the directory listings read
// kept for the run.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos_path.h"
#include "platform/unix/unix_names.h"

namespace kelvane {

// One name in a directory listing.
struct DirEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;  // as readdir tells it
};

unsigned char TypeOfMode(mode_t mode);

// Where a DOS name led.
struct Lookup {
  int error = 0;     // 0 found; 2 not in its directory; 3 directory not found
  std::string dir;   // host directory of the entry
  std::string name;  // host name found, or the name as given when not found
  unsigned char type = DT_UNKNOWN;
  // Known to hold no symbolic link in any part: the path is the file's own
  // name, links resolved.
  bool no_links = false;
  std::string path() const { return JoinHost(dir, name); }
};

// The lookups of one host, with the caches of a run. What each may hold and
// what drops it:
// - cwd_host/cwd_dos: the current directory, learnt once; never dropped
//   (nothing in the run changes it: a child has its own).
// - seeds: host names this host handed out itself; kept for the run, since
//   no change on disk alters which name was handed out. Two that differ
//   only in case cancel each other: the upper-cased name could be either.
// - utf8, memory: whether names on the disk are UTF-8 (asked once), and the
//   runs of names this host handed out (see Cp437NameMemory); kept for the
//   run, for the same reason as the seeds.
// - listings, scanned, as_given_exists, found: what the disk looked like.
//   Each may hold a directory's content or a name's result only as read
//   since the last drop. ForgetDirectories drops all four together, and
//   must be called whenever this host or a child may have changed a
//   directory: after a child program ran, after a save renamed a file into
//   place, after folders were made.
struct UnixNameLookup {
  bool cwd_known = false;
  // Both "" when the current directory is gone.
  std::string cwd_host, cwd_dos;
  // Host names this host handed out itself and their parents, by upper-case
  // DOS name: the program's upper-casing of a name it was given leads back
  // to the very host parts. A directory it found on the disk (the current
  // one, the program's own) stands in for a part only where no entry has the
  // part's name exactly: a name the user gives in DOS form may mean that
  // one. A name typed on the command line gives each part its case back
  // before anything else, since the user's case is known.
  struct Seeded {
    std::string host;    // "" where two handed-out names collide
    bool stands = true;  // a directory that was there
    bool typed = false;  // typed on the command line
  };
  std::map<std::string, Seeded> seeds;
  // The seeds came from the kernel's own names (no link in them).
  bool seeds_free_of_links = true;
  // Directory listings read so far, by host directory, sorted in byte order.
  std::map<std::string, std::vector<DirEntry>> listings;
  // Names found (or not) by a case-insensitive scan of a listing, by
  // directory, a 0 byte and the upper-case name.
  std::map<std::string, std::optional<DirEntry>> scanned;
  // Host paths known to stand (or not) exactly as given, with the type of
  // the entry (lstat's answer).
  std::map<std::string, std::optional<unsigned char>> as_given_exists;
  // What FindAnew gave, by the DOS name as asked (the .EXE rule not
  // applied). A run asks for its configuration file three times.
  std::map<std::string, Lookup> found;

  // Names beyond ASCII: code page 437 for the program, UTF-8 on the disk
  // where the locale says so (asked at the first such name), bytes otherwise.
  int utf8 = -1;
  bool NamesAreUtf8();
  Cp437NameMemory memory;
  // Host text (a name already in DOS form, a word) as the program sees it.
  std::string Dos(std::string_view host);
  // A directory entry's name as the program sees it, for matching only
  // (nothing remembered).
  std::string DosOfEntry(std::string_view name);
  // A name part of the program as the host writes it; false where it could
  // be either of two names handed out.
  bool Host(std::string_view dos, std::string* host);

  // Learns the current directory once; later calls do nothing.
  void KnowCwd();
  // Remembers `host_dir` and its parents as directories this host handed out.
  // `free_of_links`: the kernel's own name of the directory.
  void Seed(const std::string& host_dir, bool free_of_links = true, bool typed = false);
  // Remembers a host name typed on the command line (absolute, or relative
  // to the current directory), its last part too.
  void SeedTyped(std::string_view host_name);
  // The seed that gives the part at `key` its host form under `parent`.
  const Seeded* SeedFor(const std::string& key, const std::string& parent) const;
  int LoadListing(const std::string& dir, const std::vector<DirEntry>** list);
  static std::vector<const DirEntry*> Matches(const std::vector<DirEntry>& list, std::string_view name);
  int FindEntry(const std::string& dir, std::string_view name, bool exact_known_missing, DirEntry* out);
  // *unreadable (when given): the directory could not be read.
  int Scan(const std::string& dir, std::string_view name, DirEntry* out, bool* unreadable = nullptr);
  void ForgetDirectories();
  bool ExistsAsGiven(const std::string& path, unsigned char* type = nullptr);
  bool IsRegular(const std::string& dir, const DirEntry& e);
  bool IsProgram(const std::string& dir, const DirEntry& e);
  // `name` resolved against the current directory, its parts as the host
  // writes them.
  bool ToDos(std::string_view name, DosPath* path);
  // *no_links (when given): no part is known to be a link.
  int ResolveDir(const DosPath& path, std::string* dir, bool* exact, bool* no_links = nullptr);
  Lookup Find(std::string_view dos_name, bool exe_rule);
  // Find without the cache and the exe rule.
  Lookup FindAnew(std::string_view dos_name);
  // NAME.EXE that was not found: a program file NAME (no dot) instead.
  void ApplyExeRule(Lookup* result);

  // The two rules of the directory search, each written only here.
  // The .EXE rule: a program file whose host name has no dot is also a DOS
  // program of that name with ".EXE". Whether entry `e` of `dir` answers so
  // to `pattern` (wildcards allowed).
  bool AnswersAsExe(const std::string& dir, const DirEntry& e, std::string_view pattern);
  // The hidden-file rule: a host name with a leading dot is a hidden file,
  // which the search never finds.
  static bool IsHidden(std::string_view host_name) { return !host_name.empty() && host_name[0] == '.'; }
};

}  // namespace kelvane
