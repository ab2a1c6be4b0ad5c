/*
 * Checks the colour decision with tables of inputs and the terminfo reader with entries built in
 * memory, plus the system's own entries where they exist. Entry() writes the layout that
 * TerminfoColors reads, so header, padding and number width must stay in step between the two.
 */
#include "platform/terminal/colour_mode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace kelvane {
namespace {

// --- Colour capability ---------------------------------------------------------

struct ModeCase {
  const char* no_color;
  const char* term;
  const char* colorterm;
  // Nothing means no entry was found, while 0 means an entry without colours; the two can lead to
  // different modes for the same name.
  std::optional<int> colors;
  ColorMode mode;
};

TEST(ColorMode, FromTheEnvironment) {
  const ModeCase cases[] = {
      {"", "xterm-256color", "", 256, ColorMode::kAnsi16},
      {"", "xterm-256color", "truecolor", 256, ColorMode::kTrueColor},
      {"", "xterm", "24bit", 8, ColorMode::kTrueColor},
      {"", "xterm-direct", "truecolor", 16777216, ColorMode::kTrueColor},
      {"", "linux", "", 8, ColorMode::kAnsi16},
      {"", "screen", "", 8, ColorMode::kAnsi16},
      {"", "tmux-256color", "yes", 256, ColorMode::kAnsi16},
      {"1", "xterm-256color", "truecolor", 256, ColorMode::kMono},  // NO_COLOR set
      {"", "xterm-256color", "", 256, ColorMode::kAnsi16},          // NO_COLOR set but empty
      {"", "", "truecolor", std::nullopt, ColorMode::kMono},        // TERM unset
      {"", "dumb", "", std::nullopt, ColorMode::kMono},
      {"", "dumb", "", 0, ColorMode::kMono},
      {"", "vt100", "", 0, ColorMode::kMono},  // entry without colours
      {"", "vt52", "", 2, ColorMode::kMono},
      {"", "xterm-mono", "", std::nullopt, ColorMode::kMono},  // no entry found
      {"", "vt220-m", "", std::nullopt, ColorMode::kMono},
      {"", "someterm", "", std::nullopt, ColorMode::kAnsi16},
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(ChooseColorMode(c.no_color, c.term, c.colorterm, c.colors), c.mode)
        << "NO_COLOR=" << c.no_color << " TERM=" << c.term << " COLORTERM=" << c.colorterm;
  }
}

// A console always shows colour: NO_COLOR alone decides, by the same rule.
TEST(ColorMode, OnAConsole) {
  const std::pair<const char*, ColorMode> cases[] = {
      {"", ColorMode::kAnsi16},  // unset, or set but empty
      {"1", ColorMode::kMono},
      {"0", ColorMode::kMono},  // any value but the empty one
      {" ", ColorMode::kMono},
  };
  // The brackets make an empty or blank value visible in a failure message.
  for (const auto& [no_color, mode] : cases) EXPECT_EQ(ConsoleColorMode(no_color), mode) << "[" << no_color << "]";
}

// A compiled terminfo entry with `numbers` numeric capabilities, "colors"
// (index 13) set to `colors`.
std::string Entry(int magic, int name_bytes, int booleans, int numbers, int32_t colors) {
  // Every magic but 0432 gets 4-byte numbers, so an entry with a wrong magic is otherwise well
  // formed.
  int width = magic == 0432 ? 2 : 4;
  std::string e;
  auto put16 = [&](int v) {
    e += static_cast<char>(v & 0xFF);
    e += static_cast<char>((v >> 8) & 0xFF);
  };
  put16(magic);
  put16(name_bytes);
  put16(booleans);
  put16(numbers);
  // The last two header fields stay zero: they fill the 12 bytes, and the reader does not look at
  // them.
  put16(0);
  put16(0);
  // The count includes the closing NUL, so `name_bytes` must be at least 1.
  e += std::string(name_bytes - 1, 'n') + '\0';
  e += std::string(booleans, '\1');
  if (e.size() % 2) e += '\0';
  for (int i = 0; i < numbers; ++i) {
    // The other slots get distinct values, 92 at index 12 and 94 at index 14, so that reading a
    // neighbour by mistake shows up.
    int32_t v = i == 13 ? colors : 80 + i;
    // Low byte first; -1 becomes all FF bytes at either width.
    for (int b = 0; b < width; ++b) e += static_cast<char>((v >> (8 * b)) & 0xFF);
  }
  return e;
}

TEST(Terminfo, ColorsNumber) {
  EXPECT_EQ(TerminfoColors(Entry(0432, 14, 38, 15, 256)), 256);
  EXPECT_EQ(TerminfoColors(Entry(0432, 13, 38, 15, 8)), 8);  // numbers after a pad byte
  EXPECT_EQ(TerminfoColors(Entry(01036, 14, 38, 15, 16777216)), 16777216);
  EXPECT_EQ(TerminfoColors(Entry(0432, 14, 2, 15, -1)), 0);  // absent
  EXPECT_EQ(TerminfoColors(Entry(0432, 14, 2, 15, -2)), 0);  // cancelled
  EXPECT_EQ(TerminfoColors(Entry(0432, 14, 2, 10, 0)), 0);   // too few numbers to have it
  EXPECT_EQ(TerminfoColors(Entry(0433, 14, 2, 15, 8)), std::nullopt);
  std::string cut = Entry(0432, 14, 2, 15, 8);
  // The numbers start at 12 + 14 + 2 = 28, so "colors" lies at 54 and 55 of 58 bytes. Cutting four
  // removes just that number and the one after it; cutting two would leave it readable.
  EXPECT_EQ(TerminfoColors(cut.substr(0, cut.size() - 4)), std::nullopt);
  EXPECT_EQ(TerminfoColors("short"), std::nullopt);
}

TEST(Terminfo, InstalledEntries) {
  struct {
    const char* path;
    int colors;
  } installed[] = {{"/usr/share/terminfo/x/xterm-256color", 256},
                   {"/lib/terminfo/x/xterm-256color", 256},
                   {"/lib/terminfo/l/linux", 8},
                   {"/lib/terminfo/v/vt100", 0},
                   {"/lib/terminfo/d/dumb", 0}};
  int found = 0;
  for (const auto& entry : installed) {
    std::ifstream file(entry.path, std::ios::binary);
    // Systems keep their entries in different places, so a missing path is passed over.
    if (!file) continue;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(TerminfoColors(data), entry.colors) << entry.path;
    ++found;
  }
  // Reported as skipped, since a pass would suggest that an entry had been compared.
  if (found == 0) GTEST_SKIP() << "no terminfo entries installed";
}

TEST(KnownColourTerminal, CommonNamesNeedNoTerminfo) {
  for (const char* term : {"xterm", "xterm-256color", "screen.xterm-256color", "tmux-256color", "rxvt-unicode",
                           "linux", "alacritty", "foot-direct", "screen", "tmux"})
    EXPECT_TRUE(KnownColourTerminal(term)) << term;
  // False does not mean monochrome, only that the name is not listed. "foo-256color" and
  // "xterm-new" show that neither a suffix nor a family prefix is enough.
  for (const char* term : {"vt100", "dumb", "xterm-mono", "xterm-m", "ansi", "", "xterm-r5", "xterm-r6",
                           "rxvt-basic", "xterm-new", "screen.linux", "tmux-x", "linux-m1", "foo-256color"})
    EXPECT_FALSE(KnownColourTerminal(term)) << term;
}

}  // namespace
}  // namespace kelvane
