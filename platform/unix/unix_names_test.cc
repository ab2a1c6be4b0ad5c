// The pure parts of the Unix host's names and errors, without a disk.
#include "platform/unix/unix_names.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unix/unix_errors.h"
#include "platform/unix/unix_lookup.h"

namespace kelvane {
namespace {

// The drive appears only before a leading slash, so a relative path must come out without "C:".
// For "/" alone, the prefix and one backslash are the whole result.
TEST(UnixNames, HostPathsInDosForm) {
  struct {
    const char* host;
    const char* dos;
  } cases[] = {
      {"/", "C:\\"},
      {"/home/Ann/w.kvc", "C:\\home\\Ann\\w.kvc"},  // case kept
      {"//home///ann/", "C:\\home\\ann\\"},         // runs of slashes as one
      {"cfg/work.kvc", "cfg\\work.kvc"},            // relative stays relative
      {"work.kvc", "work.kvc"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostToDos(c.host), c.dos) << c.host;
}

// Each row fills the three variables in their order of precedence. The rows with "C" in one place
// and UTF-8 in another fail if that order is changed.
TEST(UnixNames, TheLocaleSaysWhetherNamesAreUtf8) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", true},
      {nullptr, "en_US.UTF-8", "C", true},
      {"C", "en_US.UTF-8", "en_US.UTF-8", false},  // LC_ALL wins
      {"", "", "en_US.UTF-8", true},               // empty is unset
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "UTF-8", false},  // no code set named
      {nullptr, nullptr, nullptr, false},  // the C locale
  };
  // In a failure message an unset variable shows as "-", an empty one as nothing.
  for (const Case& c : cases)
    EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
}

// Covers ".." in the middle, at the end and above the root. In "/a/../b" the ".." removes "a" and
// leaves "/b"; in "/../.." there is nothing to remove, and the empty result becomes "/".
TEST(UnixNames, NormalizedAbsolutePaths) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "/"}, {"/a/./b", "/a/b"}, {"/a/../b", "/b"}, {"/../..", "/"}, {"/a//b/", "/a/b"}, {"/a/b/..", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeHost(c.in), c.out) << c.in;
}

TEST(UnixNames, JoiningAndSplitting) {
  EXPECT_EQ(JoinHost("/", "a"), "/a");
  EXPECT_EQ(JoinHost("/x", "a"), "/x/a");
  EXPECT_EQ(JoinHost("/x/", "a"), "/x/a");
  EXPECT_EQ(HostDirOf("/x/a"), "/x");
  EXPECT_EQ(HostDirOf("/a"), "/");
  EXPECT_EQ(HostDirOf("a"), ".");
  // The byte 0xE4 lies outside a-z and must pass through unchanged, whatever the locale; changing
  // it would damage names in UTF-8, where it is part of a longer sequence.
  EXPECT_EQ(Upper("Work.kvc-\xE4"), "WORK.KVC-\xE4");  // a-z only
  EXPECT_TRUE(EndsWithIgnoreCase("run.Bat", ".BAT"));
  // The tail is longer than the string, 4 against 3, so the size check has to answer before the
  // subtraction wraps round.
  EXPECT_FALSE(EndsWithIgnoreCase("bat", ".BAT"));
  EXPECT_FALSE(UsableAsHostName("a/b"));
  // The length 3 keeps the NUL inside the string; the bare literal would end after "a" and count
  // as usable.
  EXPECT_FALSE(UsableAsHostName(std::string("a\0b", 3)));
  EXPECT_TRUE(UsableAsHostName("a b.kvc"));
}

TEST(UnixNames, ExactNameFirstThenOtherCasesInByteOrder) {
  // The entries stand in byte order: "W" (0x57) before "o" (0x6F) before "w" (0x77). "work.kvcx"
  // is there to show that a longer name with the same beginning is no match.
  const std::vector<DirEntry> listing = {{"WORK.KVC"}, {"Work.kvc"}, {"other"}, {"work.kvc"}, {"work.kvcx"}};
  auto names = [&](std::string_view name) {
    std::vector<std::string> found;
    for (const DirEntry* e : MatchesOf(listing, name)) found.push_back(e->name);
    return found;
  };
  // The exact name stands last among the three matches in the listing but must come first; the
  // other two keep their order behind it.
  EXPECT_EQ(names("work.kvc"), (std::vector<std::string>{"work.kvc", "WORK.KVC", "Work.kvc"}));
  EXPECT_EQ(names("WORK.KVC"), (std::vector<std::string>{"WORK.KVC", "Work.kvc", "work.kvc"}));
  EXPECT_EQ(names("wOrK.KvC"), (std::vector<std::string>{"WORK.KVC", "Work.kvc", "work.kvc"}));
  EXPECT_TRUE(names("none").empty());
}

TEST(UnixErrors, ErrnoAsDosError) {
  struct {
    // `file` is the code for file calls, `exec` the one for starting a program. The same errno can
    // differ: EMFILE gives 4 for a file and 31 for a program.
    int error, file, exec;
    // clang-format off
  } cases[] = {
      {ENOENT, 2, 2},   {ENOTDIR, 3, 3}, {ENAMETOOLONG, 3, 3}, {ELOOP, 3, 3},   {EACCES, 5, 5},
      {ETXTBSY, 5, 5},  {EPERM, 5, 5},   {EMFILE, 4, 31},      {EBADF, 6, 31},  {ENOMEM, 8, 8},
      {E2BIG, 99, 8},   {ENOEXEC, 99, 11}, {ENOLCK, 33, 31},   {EIO, 99, 31},
  };
  // clang-format on
  for (const auto& c : cases) {
    // 99 is the fallback passed in, so a row that expects 99 has an errno with no file code of its
    // own.
    EXPECT_EQ(DosErrorOf(c.error, 99), c.file) << c.error;
    EXPECT_EQ(ExecErrorOf(c.error), c.exec) << c.error;
  }
  EXPECT_TRUE(IsDiskFull(ENOSPC));
  EXPECT_TRUE(IsDiskFull(EFBIG));
  EXPECT_FALSE(IsDiskFull(EIO));
}

}  // namespace
}  // namespace kelvane
