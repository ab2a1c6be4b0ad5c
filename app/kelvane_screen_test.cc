// Whole runs of the reminder: the main screen compared cell for cell with
// the expected screens in testdata/.
#include "app/kelvane_run_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/codepage/cp437.h"

namespace kelvane {

namespace {

// A screen as a person reads it: 25 rows of glyphs, an empty line, then 25
// rows of attributes, one letter a cell from `legend` ("0Fb 07s" gives 'b'
// for 0x0F and 's' for 0x07; '?' for any other).
std::string Picture(const MemoryHost::Frame& frame, const std::string& legend) {
  std::string out;
  for (int line = 1; line <= 25; ++line) {
    AppendCp437AsUtf8(frame.Line(line), false, &out);
    out += '\n';
  }
  out += '\n';
  for (int line = 1; line <= 25; ++line) {
    std::string hex = frame.Attributes(line);
    for (int x = 0; x < 80; ++x) {
      size_t at = legend.find(hex.substr(x * 2, 2));
      out += at == std::string::npos ? '?' : legend[at + 2];
    }
    out += '\n';
  }
  return out;
}

}  // namespace

void ExpectScreen(const MemoryHost::Frame& frame, const std::string& legend, const std::string& name) {
  const std::string path = std::string(KELVANE_TESTDATA) + "/" + name + ".screen";
  const std::string actual = Picture(frame, legend);
  if (std::getenv("KELVANE_UPDATE_SCREENS") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no expected screen " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "screen " << name << " differs; it is:\n" << actual;
}

namespace {

struct ScreenCase {
  const char* name;
  bool mono;
  uint8_t cycles;
  uint16_t maxdays;
  std::vector<TestEntry> history;
};

class MainScreen : public KelvaneRun, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(MainScreen, IsDrawnCellForCell) {
  const ScreenCase& c = GetParam();
  host.SetClock(DosDate{1992, 1, 10, 5}, DosTime{9, 30, 0, 0});
  if (c.mono) host.SetVideoMode(7);
  Config(kDefaultFile, c.cycles, c.maxdays, c.history);
  host.QueueKey(Key('n'));
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(host.frames.size(), 1u);
  ExpectScreen(host.frames[0], c.mono ? kMono : kColours, c.name);
  // The cursor waits in the answer cell.
  EXPECT_EQ(host.frames[0].cursor.y, 21);
  EXPECT_TRUE(host.frames[0].cursor.visible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainScreen,
    ::testing::Values(
        ScreenCase{"colour_two_entries", false, 3, 14, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 12, 25, 0, 30}}},
        ScreenCase{"mono_two_entries", true, 3, 14, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 12, 25, 0, 30}}},
        ScreenCase{"colour_one_entry_one_set_no_limit", false, 1, 0, {{1, 1991, 3, 5, 9, 7}}},
        ScreenCase{"colour_five_entries_noon_midnight",
                   false,
                   3,
                   1,
                   {{1, 1991, 1, 5, 12, 0},
                    {2, 1991, 2, 28, 0, 0},
                    {3, 1991, 9, 30, 23, 59},
                    {1, 1991, 12, 1, 11, 59},
                    {2, 1992, 1, 1, 1, 1}}},
        ScreenCase{"mono_odd_stored_values",
                   true,
                   3,
                   1,
                   {{3, 1991, 13, 5, 25, 61}, {1, 1991, 1, 5, 65535, 65535}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvane
