/*
 * Checks when a terminal window is due, which emulators are tried, the words that start one and
 * the search along a path, without starting any. The first two tests pass their variables through
 * one shared map, so each assigns the whole map before it asks. The command test compares word
 * lists alone, while the search test needs real files and makes them through the host fixture.
 */
#include "platform/unix/unix_desktop.h"

#include <map>

#include "platform/unix/unix_host_test.h"

namespace kelvane {
namespace {

// EnvLookup is a plain function pointer and can carry no state, so the variables sit in a static
// map. A pointer from Get holds only until that map is next assigned.
struct Env {
  static inline std::map<std::string, std::string> values;
  static const char* Get(const char* name) {
    auto it = values.find(name);
    return it == values.end() ? nullptr : it->second.c_str();
  }
};

TEST(DesktopTest, OnlyAGraphicalSessionOpensATerminalWindowAndOnlyOnce) {
  struct {
    std::map<std::string, std::string> env;
    bool opens;
  } cases[] = {
      {{}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{{"DISPLAY", ":0"}, {kOpenedMarker, "1"}}, false},  // already in the window it opened
      {{{"DISPLAY", ":0"}, {kOpenedMarker, ""}}, true},
  };
  for (const auto& c : cases) {
    Env::values = c.env;
    EXPECT_EQ(ShouldOpenTerminalWindow(Env::Get), c.opens) << ::testing::PrintToString(c.env);
  }
}

TEST(DesktopTest, TheUsersChoiceFirstThenTheDesktopsThenDebians) {
  Env::values = {{"TERMINAL", "foot"}};
  std::vector<std::string> order = TerminalCandidates(Env::Get);
  // Stops the test here on a short list, since begin() + 3 below would run past its end.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"foot", "xdg-terminal-exec", "x-terminal-emulator"}));
  EXPECT_NE(std::find(order.begin(), order.end(), "xterm"), order.end());
  Env::values = {{"TERMINAL", ""}};
  EXPECT_EQ(TerminalCandidates(Env::Get)[0], "xdg-terminal-exec");
}

TEST(DesktopTest, EachEmulatorGetsTheCommandAsSeparateWordsAndTheSize) {
  // The blank and the shell characters must come through unchanged, each argument still one word.
  const std::vector<std::string> command = {"/opt/My Apps/kelvane", "/F", "$(rm -rf ~)"};
  struct {
    const char* kind;
    std::vector<std::string> before;  // the words between the emulator and the command
  } cases[] = {
      {"xterm", {"-geometry", "80x25", "-e"}},
      {"lxterm", {"-geometry", "80x25", "-e"}},  // Debian's x-terminal-emulator as installed with xterm
      {"gnome-terminal", {"--geometry=80x25", "--"}},
      {"xfce4-terminal", {"--geometry=80x25", "-x"}},
      {"konsole", {"-e"}},
      {"foot", {"--window-size-chars=80x25"}},
      {"kitty",
       {"-o", "remember_window_size=no", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c"}},
      {"xdg-terminal-exec", {}},
      {"gnome-terminal.wrapper", {"-e"}},  // unknown: the -e every x-terminal-emulator takes
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = {"/usr/bin/emulator"};
    expected.insert(expected.end(), c.before.begin(), c.before.end());
    expected.insert(expected.end(), command.begin(), command.end());
    EXPECT_EQ(TerminalCommand("/usr/bin/emulator", c.kind, command), expected) << c.kind;
  }
}

TEST_F(UnixHostTest, FindProgramTakesTheFirstExecutableAlongPath) {
  MakeDir("a");
  MakeDir("b");
  Write("a/term", "", 0644);  // not executable
  Write("b/term", "", 0755);
  // A directory can pass the execute check, so only the regular-file check turns this one down.
  MakeDir("a/dir");
  // The empty entry between the colons is skipped, not taken as the current directory.
  const std::string path = Host("a") + "::" + Host("b");
  EXPECT_EQ(FindProgram("term", path.c_str()), Host("b/term"));
  EXPECT_EQ(FindProgram("dir", path.c_str()), "");
  EXPECT_EQ(FindProgram("missing", path.c_str()), "");
  // A name with a slash never consults the path, so null does no harm.
  EXPECT_EQ(FindProgram(Host("b/term"), nullptr), Host("b/term"));
  EXPECT_EQ(FindProgram(Host("a/term"), nullptr), "");
  EXPECT_EQ(FindProgram("term", nullptr), "");
  EXPECT_EQ(FindProgram("", path.c_str()), "");
}

}  // namespace
}  // namespace kelvane
