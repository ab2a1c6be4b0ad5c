/*
 * Runs the keyboard unit on an in-memory host with keys queued beforehand, and checks the globals
 * it leaves behind. RunKeyboard parks the test's body in a global, and the host calls it back
 * after the unit's start-up. The tests pin down that one call takes one key and that a replaced
 * reader lasts only until the next start-up.
 */
#include "input/keyboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

std::function<void()> g_body;
// The host is given a plain function, which cannot carry captures, so the body travels through
// g_body.
void RunBody() { g_body(); }

int RunKeyboard(MemoryHost& host, std::function<void()> body) {
  g_body = [body = std::move(body)] {
    // The unit's globals outlive a run, so each run starts by resetting them.
    InitKeyboard();
    body();
  };
  return host.Run(RunBody);
}

TEST(Keyboard, ReportsScanCodeAndCharacter) {
  struct Case {
    const char* key;
    KeyStroke stroke;
  };
  const Case cases[] = {
      {"Y", {21, 'Y'}}, {"y", {21, 'y'}}, {"R", {19, 'R'}},    {"n", {49, 'n'}},
      {"Esc", {1, 27}}, {"F1", {59, 0}},  {"Enter", {28, 13}}, {"Up", {72, 0}},
  };
  MemoryHost host;
  for (const Case& c : cases) host.QueueKey(c.stroke);
  std::vector<KeyStroke> got;
  RunKeyboard(host, [&] {
    for (size_t i = 0; i < std::size(cases); ++i) {
      GETSCANCODE();
      got.push_back(KeyStroke{SCAN, ASCII});
    }
  });
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].scan, cases[i].stroke.scan) << cases[i].key;
    EXPECT_EQ(got[i].ascii, cases[i].stroke.ascii) << cases[i].key;
  }
}

TEST(Keyboard, PressAnyKeyTakesAKeyTypedBeforeAndKeepsIt) {
  MemoryHost host;
  host.QueueKeys({{1, 27}, {21, 'y'}});
  RunKeyboard(host, [&] {
    PRESSANYKEY();
    EXPECT_EQ(SCAN, 1);
    EXPECT_EQ(ASCII, 27);
    EXPECT_EQ(host.keys_left(), 1u);  // exactly one key was taken
  });
}

// With nothing queued the read ends in KeysExhausted, which shows that no key is made up.
TEST(Keyboard, WaitsForAKey) {
  MemoryHost host;
  EXPECT_THROW(RunKeyboard(host, [] { PRESSANYKEY(); }), KeysExhausted);
}

int g_reader_calls = 0;
void FixedReader() {
  ++g_reader_calls;
  SCAN = 49;
  ASCII = 'N';
}

TEST(Keyboard, GetScanCodeGoesThroughTheReplaceableReader) {
  g_reader_calls = 0;
  MemoryHost host;
  host.QueueKey({21, 'Y'});
  RunKeyboard(host, [&] {
    EXPECT_EQ(SCANADDR, &GETSCAN1);
    SCANADDR = FixedReader;
    PRESSANYKEY();
    EXPECT_EQ(SCAN, 49);
    // PRESSANYKEY went through FixedReader too, so the queued Y is still there for the second run.
    EXPECT_EQ(ASCII, 'N');
    EXPECT_EQ(host.keys_left(), 1u);
  });
  EXPECT_EQ(g_reader_calls, 1);

  // The next run's start-up puts the standard reader back.
  RunKeyboard(host, [] {
    GETSCANCODE();
    EXPECT_EQ(SCAN, 21);
    EXPECT_EQ(ASCII, 'Y');
  });
  EXPECT_EQ(g_reader_calls, 1);
}

}  // namespace
}  // namespace kelvane
