/*
 * Checks the DOS name helpers by passing each one literal text and comparing exact results,
 * without a host or any state shared between tests. Name resolution and the batch-run split go
 * through tables of cases, and each check carries its input so that a failure names its row. The
 * batch-run split asks its caller which names are batch files, so a small lambda answers in place
 * of a file system.
 */
#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane {
namespace {

TEST(ResolveDosPath, AppliesDriveRootAndDots) {
  struct Case {
    const char* name;
    const char* cwd;
    const char* expected;
  } cases[] = {
      {"WORK.KVC", "C:\\HOME\\USER", "C:\\HOME\\USER\\WORK.KVC"},
      {"\\ETC\\X", "C:\\HOME", "C:\\ETC\\X"},
      {"C:\\A\\B", "C:\\HOME", "C:\\A\\B"},
      {"C:SUB\\F", "C:\\HOME", "C:\\HOME\\SUB\\F"},
      {"D:F", "C:\\HOME", "D:\\F"},            // another drive: its root
      {"..\\..\\..\\F", "C:\\A\\B", "C:\\F"},  // ".." stops at the root
      {".\\F", "C:\\", "C:\\F"},
      {"a:tool.exe", "C:\\", "A:\\tool.exe"},
  };
  for (const Case& c : cases) {
    // A new path for each case, so that parts left by an earlier one cannot affect the result.
    DosPath path;
    ASSERT_TRUE(ResolveDosPath(c.name, c.cwd, &path)) << c.name;
    EXPECT_EQ(path.ToString(), c.expected) << c.name;
  }
  DosPath path;
  EXPECT_FALSE(ResolveDosPath("", "C:\\", &path));
  // A current directory that is gone leads nowhere, never to the root; names
  // from a root still resolve.
  for (const char* relative : {"W.KVC", ".\\W.KVC", "C:W.KVC", "..\\W.KVC"})
    EXPECT_FALSE(ResolveDosPath(relative, "", &path)) << relative;
  // "D:W.KVC" belongs here though it has no leading backslash: with an empty current directory C:
  // counts as the current drive, so "C:W.KVC" fails above while D: starts at its own root.
  for (const char* from_root : {"\\W.KVC", "C:\\W.KVC", "D:W.KVC"}) {
    ASSERT_TRUE(ResolveDosPath(from_root, "", &path)) << from_root;
    EXPECT_EQ(path.parts.back(), "W.KVC") << from_root;
  }
}

TEST(WildcardMatch, StarsQuestionMarksAndCase) {
  EXPECT_TRUE(WildcardMatch("*.KVC", "work.kvc"));
  EXPECT_TRUE(WildcardMatch("W?RK.*", "WORK.KVC"));
  EXPECT_TRUE(WildcardMatch("*", ""));
  // The first star takes "XX" and the second "YY"; without the closing "c", as in the next check,
  // the pattern's last letter has nothing to match.
  EXPECT_TRUE(WildcardMatch("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(WildcardMatch("a*b*c", "aXXbYY"));
  EXPECT_FALSE(WildcardMatch("?", ""));
  // The pattern must cover the whole name, extension included.
  EXPECT_FALSE(WildcardMatch("WORK", "WORK.KVC"));
}

TEST(IsSwitchWord, OnlyALeadingSlash) {
  EXPECT_TRUE(IsSwitchWord("/F"));
  EXPECT_TRUE(IsSwitchWord("/f"));
  // The second '/' makes this a host path despite the leading one.
  EXPECT_FALSE(IsSwitchWord("/home/ann/w.kvc"));
  EXPECT_FALSE(IsSwitchWord("cfg/w.kvc"));
  EXPECT_FALSE(IsSwitchWord("F"));
  EXPECT_FALSE(IsSwitchWord(""));
}

TEST(SplitBlanks, WordsWithoutQuoting) {
  EXPECT_EQ(SplitBlanks("  one\ttwo  three "), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(SplitBlanks("\"a b\""), (std::vector<std::string>{"\"a", "b\""}));  // no quoting
  // Blanks alone give no words, not one empty word.
  EXPECT_TRUE(SplitBlanks(" \t ").empty());
}

TEST(SplitBatchRun, TheBatchFileAndItsWords) {
  // Batch files that exist; everything else does not (a directory among them).
  auto is_batch_file = [](std::string_view name) {
    // The double blank must reach this comparison as typed. "night.bat" is not known here, yet the
    // first case expects it as the name, through the fallback to the first word.
    return name == "C:\\MY  DIR\\NIGHT.BAT" || name == "C:\\A B.BAT\\X.BAT";
  };
  struct Case {
    const char* params;
    bool batch;
    const char* name;
    const char* words;
  } const cases[] = {
      {"/C night.bat One /home/Ann", true, "night.bat", "One /home/Ann"},
      {"/c  C:\\MY  DIR\\NIGHT.BAT HERE  X", true, "C:\\MY  DIR\\NIGHT.BAT", "HERE  X"},
      {"/C C:\\MY  DIR\\NIGHT.BAT", true, "C:\\MY  DIR\\NIGHT.BAT", ""},    // nothing after it
      {"/C C:\\MY  DIR\\OTHER.BAT x", true, "C:\\MY", "DIR\\OTHER.BAT x"},  // no such file
      {"/C C:\\A B.BAT\\X.BAT y", true, "C:\\A B.BAT\\X.BAT", "y"},         // the first piece a directory
      {"/C ", true, "", ""},
      {"/X night.bat", false, "", ""},
      {"/Cnight.bat", false, "", ""},
      {"/C", false, "", ""},
  };
  for (const Case& c : cases) {
    // The result holds views, not copies; the literals in the table outlive it.
    std::optional<BatchRun> run = SplitBatchRun(c.params, is_batch_file);
    ASSERT_EQ(run.has_value(), c.batch) << c.params;
    // Without a result there is no name or words to compare.
    if (!run) continue;
    EXPECT_EQ(run->name, c.name) << c.params;
    EXPECT_EQ(run->words, c.words) << c.params;
  }
}

}  // namespace
}  // namespace kelvane
