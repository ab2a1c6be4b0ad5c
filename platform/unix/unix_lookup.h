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

// The lookups of one host. Its caches hold what the disk looked like; the
// owner drops them (ForgetDirectories) whenever it or a child program may
// have changed a directory.
struct UnixNameLookup {
  bool cwd_known = false;
  // Both "" when the current directory is gone.
  std::string cwd_host, cwd_dos;
  // Directories whose host names this host handed out itself (the current
  // directory, the program's own) and their parents, by upper-case DOS name:
  // the program's upper-casing of a name it was given leads back to the very
  // directory, without reading each parent.
  std::map<std::string, std::string> seeds;
  // The seeds came from the kernel's own names (no link in them).
  bool seeds_free_of_links = true;
  // Directory listings read so far, sorted in byte order; dropped whenever
  // this host or a child may have changed them.
  std::map<std::string, std::vector<DirEntry>> listings;
  // Names found (or not) by a case-insensitive scan, by directory, a 0 byte
  // and the upper-case name; dropped with the listings.
  std::map<std::string, std::optional<DirEntry>> scanned;
  // Directory paths known to stand (or not) exactly as given, with the
  // type of the entry; dropped with the listings.
  std::map<std::string, std::optional<unsigned char>> as_given_exists;
  // What FindAnew gave, by the name as asked; dropped with the listings. A
  // run asks for its configuration file three times.
  std::map<std::string, Lookup> found;


  // Learns the current directory once; later calls do nothing.
  void KnowCwd();
  // Remembers `host_dir` and its parents as directories this host handed out.
  // `free_of_links`: the kernel's own name of the directory.
  void Seed(const std::string& host_dir, bool free_of_links = true);
  int LoadListing(const std::string& dir, const std::vector<DirEntry>** list);
  static std::vector<const DirEntry*> Matches(const std::vector<DirEntry>& list, std::string_view name);
  int FindEntry(const std::string& dir, std::string_view name, bool exact_known_missing, DirEntry* out);
  // *unreadable (when given): the directory could not be read.
  int Scan(const std::string& dir, std::string_view name, DirEntry* out, bool* unreadable = nullptr);
  void ForgetDirectories();
  // After a new file replaced one in `dir`.
  void ForgetDirectory(const std::string& dir);
  bool ExistsAsGiven(const std::string& path, unsigned char* type = nullptr);
  bool IsRegular(const std::string& dir, const DirEntry& e);
  bool IsProgram(const std::string& dir, const DirEntry& e);
  // `name` resolved against the current directory.
  bool ToDos(std::string_view name, DosPath* path);
  // *no_links (when given): no part is known to be a link.
  int ResolveDir(const DosPath& path, std::string* dir, bool* exact, bool* no_links = nullptr);
  Lookup Find(std::string_view dos_name, bool exe_rule);
  // Find without the cache and the exe rule.
  Lookup FindAnew(std::string_view dos_name);
  // NAME.EXE that was not found: a program file NAME (no dot) instead.
  void ApplyExeRule(Lookup* result);
};

}  // namespace kelvane
