// Finding the host file a DOS name means: every part looked up without
// regard to case (an exact match first), with the directory listings read
// kept for the run.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <functional>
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

// The entries of `list` (sorted in byte order) that `name` may mean: the
// exact one first, then those that differ only in case, in byte order.
std::vector<const DirEntry*> MatchesOf(const std::vector<DirEntry>& list, std::string_view name);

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

// The names of one host: DOS names to host files and back, with the caches
// of a run. The files and the process of the host share one.
class UnixNameLookup {
 public:
  // The host file `dos_name` means. With `exe_rule`, NAME.EXE also finds a
  // program file NAME (no dot) when nothing is named NAME.EXE.
  Lookup Find(std::string_view dos_name, bool exe_rule);
  // The DOS directory search for ordinary files: 0 when `pattern`
  // (wildcards in its last part only) matches one, else 2, 3 or 18.
  int Search(std::string_view pattern);
  // The hidden-file rule: a host name with a leading dot is a hidden file,
  // which the search never finds.
  static bool IsHidden(std::string_view host_name) { return !host_name.empty() && host_name[0] == '.'; }

  // Whether names on the disk are UTF-8, as the locale says (asked once).
  bool NamesAreUtf8();
  // Host text (a name already in DOS form, a word) as the program sees it.
  std::string Dos(std::string_view host);
  // A name part of the program as the host writes it; false where it could
  // be either of two names handed out.
  bool Host(std::string_view dos, std::string* host);
  // `name` resolved against the current directory, its parts as the host
  // writes them.
  bool ToDos(std::string_view name, DosPath* path);

  // The current directory, learnt at the first call; "" when it is gone.
  const std::string& CurrentHost();
  const std::string& CurrentDos();

  // Remembers a host name typed on the command line (absolute, or relative
  // to the current directory): the program's upper-casing of it leads back
  // to the parts as typed.
  void RememberTyped(std::string_view host_name);
  // Remembers a directory found on the disk (the program's own): the
  // program's upper-casing of its name leads back to it. `free_of_links`:
  // the kernel's own name of it.
  void RememberDirectory(const std::string& host_dir, bool free_of_links);

  // Drops what was read from the disk. Must be called whenever this host or
  // a child may have changed a directory: after a child program ran, after
  // a save renamed a file into place, after folders were made.
  void ForgetDirectories();

 private:
  // A host path this host handed out itself, which stands for its parents
  // too: the program's upper-casing of a name it was given (the current
  // directory, the program's own, a name typed) leads back to the very host
  // parts, before any entry that has the upper-cased name exactly. A name
  // typed on the command line gives each part its case even where that part
  // is missing yet.
  struct SeededPath {
    std::string host;  // absolute, no "." or ".." in it
    bool typed;        // typed on the command line; else a directory that was there
  };
  // What the seeds say of one part.
  struct Seeded {
    std::string_view host;  // its host path, valid while the seeds are
    bool stands = false;    // a directory that was there
    bool typed = false;     // typed on the command line
  };
  // A DOS name on its way to the host: its parts, as far as handed-out
  // names cover them in their host form.
  struct Walked {
    DosPath path;
    std::string host;         // the parts joined as a host path
    bool dir_known = false;   // the last part's directory stands as handed out
    bool last_typed = false;  // the last part's case is the user's
  };

  void KnowCwd();
  void Seed(const std::string& host_dir, bool free_of_links, bool typed);
  // Follows the seeds along the parts of one DOS name, one part at a time.
  class SeedWalk {
   public:
    explicit SeedWalk(const std::vector<SeededPath>& seeds) : seeds_(seeds), at_(seeds.size(), 1) {}
    // Takes the next part: whether the seeds give it its host form under
    // `parent`, with *out; not where two differ in case.
    bool Next(std::string_view part, std::string_view parent, Seeded* out);

   private:
    const std::vector<SeededPath>& seeds_;
    std::vector<size_t> at_;  // per seed: where its next part starts; npos once the name left it
  };

  // A directory entry's name as the program sees it, for matching only
  // (nothing remembered).
  std::string DosOfEntry(std::string_view name);

  // The steps of a look-up that is not in the cache.
  // `parsed` (when given): `dos_name` resolved already, taken over.
  Lookup Find(std::string_view dos_name, bool exe_rule, DosPath* parsed);
  Lookup FindAnew(std::string_view dos_name, DosPath* parsed);
  int WalkSeeds(Walked* walked);
  bool WholeWorthTrying(const Walked& walked) const;
  int StandsWhole(const Walked& walked, Lookup* result);
  Lookup FindInDirectory(const Walked& walked, bool whole_tried, bool whole_missing);
  // NAME.EXE that was not found: a program file NAME (no dot) instead.
  void ApplyExeRule(Lookup* result);

  // *no_links (when given): no part is known to be a link.
  int ResolveDir(const DosPath& path, std::string* dir, bool* exact, bool* no_links = nullptr);
  int LoadListing(const std::string& dir, const std::vector<DirEntry>** list);
  int FindEntry(const std::string& dir, std::string_view name, bool exact_known_missing, bool read_first,
                DirEntry* out);
  // *unreadable (when given): the directory could not be read.
  int Scan(const std::string& dir, std::string_view name, DirEntry* out, bool* unreadable = nullptr);
  bool ExistsAsGiven(const std::string& path, unsigned char* type = nullptr);
  bool IsRegular(const std::string& dir, const DirEntry& e);
  bool IsProgram(const std::string& dir, const DirEntry& e);

  // The .EXE rule of the search (the hidden-file rule is IsHidden), written
  // only here: a program file whose host name has no dot is also a DOS
  // program of that name with ".EXE". Whether entry `e` of `dir` answers so
  // to `pattern` (wildcards allowed).
  bool AnswersAsExe(const std::string& dir, const DirEntry& e, std::string_view pattern);

  // The caches; what each may hold and what drops it:
  // - cwd_host_/cwd_dos_: the current directory, learnt once; never dropped
  //   (nothing in the run changes it: a child has its own).
  // - seeds_: kept for the run, since no change on disk alters which name
  //   was handed out. Two that differ only in case cancel each other: the
  //   upper-cased name could be either.
  // - utf8_, memory_: whether names on the disk are UTF-8 (asked once), and
  //   the runs of names this host handed out (see Cp437NameMemory); kept for
  //   the run, for the same reason as the seeds.
  // - listings_, scanned_, as_given_, found_: what the disk looked like.
  //   Each may hold a directory's content or a name's result only as read
  //   since the last ForgetDirectories, which drops all four together.
  bool cwd_known_ = false;
  std::string cwd_host_, cwd_dos_;  // both "" when the current directory is gone
  std::vector<SeededPath> seeds_;
  // The seeds came from the kernel's own names (no link in them).
  bool seeds_free_of_links_ = true;
  // Names beyond ASCII: code page 437 for the program, UTF-8 on the disk
  // where the locale says so (asked at the first such name), bytes otherwise.
  int utf8_ = -1;
  Cp437NameMemory memory_;
  // Directory listings read so far, by host directory, sorted in byte order.
  std::map<std::string, std::vector<DirEntry>> listings_;
  // Names found (or not) by a case-insensitive scan of a listing, by
  // directory, a 0 byte and the upper-case name.
  std::map<std::string, std::optional<DirEntry>> scanned_;
  // Host paths known to stand (or not) exactly as given, with the type of
  // the entry (lstat's answer).
  std::map<std::string, std::optional<unsigned char>> as_given_;
  // What FindAnew gave, by the DOS name as asked (the .EXE rule not
  // applied). A run asks for its configuration file three times.
  std::map<std::string, Lookup, std::less<>> found_;
};

}  // namespace kelvane
