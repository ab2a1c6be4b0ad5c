/*
 * Runs path conversion, argument splitting and the parameter text over tables of inputs with their
 * expected results. No case depends on another, and a failing one prints its input, which tells
 * the row.
 */
#include "platform/windows/command_line.h"

#include <gtest/gtest.h>

#include <utility>

namespace kelvane {
namespace {

// The same kind of word goes both ways: "/F" is kept where a switch may stand, while "/f" becomes
// "\f" where none may. "/data/w.kvc" is converted even with switches allowed, so a leading slash
// alone must not count as a switch.
TEST(CommandLine, PathsInDosForm) {
  struct Case {
    const char* word;
    bool may_be_switch;
    const char* dos;
  } const cases[] = {
      {"./work.kvc", true, ".\\work.kvc"},
      {"C:/Users/ann/work.kvc", true, "C:\\Users\\ann\\work.kvc"},
      {"cfg\\w.kvc", true, "cfg\\w.kvc"},
      {"/F", true, "/F"},
      {"/f", false, "\\f"},
      {"/data/w.kvc", true, "\\data\\w.kvc"},
      {"work.kvc", true, "work.kvc"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DosFormOfPath(c.word, c.may_be_switch), c.dos) << c.word;
}

// In the row that ends in three quotes, the first two give one literal quote and the third closes
// the quoted part.
TEST(CommandLine, SplitsAsTheWindowsRuntimeDoes) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  } const cases[] = {
      {u"kelvane.exe", {u"kelvane.exe"}},
      {u"kelvane.exe work.kvc /f", {u"kelvane.exe", u"work.kvc", u"/f"}},
      {u"  kelvane.exe", {u"", u"kelvane.exe"}},  // no program name before the blank
      {u"\"C:\\Program Files\\Kelvane\\kvconfig.exe\" --command \"backup.bat A:\"",
       {u"C:\\Program Files\\Kelvane\\kvconfig.exe", u"--command", u"backup.bat A:"}},
      {u"C:\\tools\\k.exe C:\\data\\  \t end", {u"C:\\tools\\k.exe", u"C:\\data\\", u"end"}},
      {u"k \"C:\\dir with blank\\\\\"", {u"k", u"C:\\dir with blank\\"}},
      {u"k a\\\\\\\"b", {u"k", u"a\\\"b"}},
      {u"k a\\\\\\b", {u"k", u"a\\\\\\b"}},
      {u"k \"say \"\"hi\"\"\"", {u"k", u"say \"hi\""}},
      {u"k \"\"", {u"k", u""}},
      {u"k ab\"c d\"e", {u"k", u"abc de"}},
      {u"k \"unterminated quote", {u"k", u"unterminated quote"}},
      {u"\"C:\\a b\\k.exe\"x y", {u"C:\\a b\\k.exex", u"y"}},
  };
  for (const Case& c : cases) {
    // The narrowing copy is only for the failure message; it keeps the text readable because the
    // lines are plain ASCII.
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << std::string(c.line.begin(), c.line.end());
  }
}

// A line that starts with a blank has an empty name, so the whole line comes back.
TEST(CommandLine, ParameterTextAfterTheProgramName) {
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"kelvane.exe", u""},
      {u"kelvane.exe work.kvc /f", u" work.kvc /f"},
      {u"\"C:\\Program Files\\k.exe\"  A: /s", u"  A: /s"},
      {u"\"C:\\a b\\k.exe\"x y", u" y"},  // the name goes on after its quotes
      {u"  k.exe", u"  k.exe"},
  };
  for (const auto& [line, text] : cases)
    EXPECT_EQ(ParameterText(line), text) << std::string(line.begin(), line.end());
}

}  // namespace
}  // namespace kelvane
