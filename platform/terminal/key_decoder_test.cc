/*
 * Checks the key decoder against tables of terminal byte sequences and the keys expected from
 * them, written as "scan/char" words. Each table row goes through DecodeBurst and
 * DecodeByteByByte, which must give the same words, so it covers both a sequence that arrives
 * whole and one that trickles in. Both helpers act as an input loop: they ask for a key while more
 * bytes may come, declare the input ended when the decoder wants more, and remove the bytes it
 * took. The plain tests after the tables check what the words leave out, such as the length taken,
 * and the parsing of the Esc wait.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "platform/dos/pc_keys.h"

namespace kelvane {
namespace {

// Keys as "scan/char" words, so that a whole row is compared at once.
std::string Words(const KeyStroke& key) { return std::to_string(key.scan) + "/" + std::to_string(key.ascii); }

void AddWord(const DecodedKey& decoded, std::string* out) {
  // A dropped sequence leaves no word, so a row that expects only the keys after it proves that
  // none of its bytes was read as a key.
  if (!decoded.has_key) return;
  if (!out->empty()) *out += ' ';
  *out += Words(decoded.key);
}

// All keys in `bytes` as they would come from one burst of input, followed by
// a quiet Esc wait.
std::string DecodeBurst(std::string_view bytes) {
  std::string keys;
  while (!bytes.empty()) {
    DecodedKey decoded = DecodeKey(bytes, false);
    // Length 0 means the bytes may be the start of something longer. Nothing else is coming in a
    // burst, so the second call stands for the wait running out: "\x1b" alone becomes Esc only
    // here.
    if (decoded.length == 0) decoded = DecodeKey(bytes, true);
    // Input that is not empty must give a length above 0 once no more bytes can come. Without this
    // exit a decoder that broke the rule would keep the loop running forever.
    if (decoded.length == 0) return keys + " <stuck>";
    AddWord(decoded, &keys);
    bytes.remove_prefix(decoded.length);
  }
  return keys;
}

// The same bytes arriving one at a time, each within the Esc wait of the
// last: a decoder that takes a sequence before it is complete fails here.
std::string DecodeByteByByte(std::string_view bytes) {
  std::string keys, pending;
  for (char c : bytes) {
    pending += c;
    // One new byte can settle more than one key. After "\xe1" the decoder waits, as this may begin
    // a UTF-8 character; the "b" that follows rules that out, so Alt+a is taken first and then b
    // from what is left.
    for (;;) {
      DecodedKey decoded = DecodeKey(pending, false);
      // This also ends the loop when pending has been emptied, since empty input gives length 0.
      if (decoded.length == 0) break;
      AddWord(decoded, &keys);
      pending.erase(0, decoded.length);
    }
  }
  // What is still pending had no successor within the wait. Two Esc bytes end up here together and
  // come out as two Esc keys, one on each pass.
  while (!pending.empty()) {
    DecodedKey decoded = DecodeKey(pending, true);
    if (decoded.length == 0) return keys + " <stuck>";
    AddWord(decoded, &keys);
    pending.erase(0, decoded.length);
  }
  return keys;
}

struct KeyCase {
  const char* terminal;
  // A std::string rather than a C string, so that a row can hold the zero byte that Ctrl+Space
  // sends.
  std::string bytes;
  const char* keys;  // expected "scan/char" words
};

class KeyTable : public testing::TestWithParam<KeyCase> {};

// A case's test name: its terminal and keys, "xterm_Ctrl_Up_Shift_End_Alt_PgDn".
std::string CaseName(const testing::TestParamInfo<KeyCase>& info) {
  // GoogleTest wants names of letters, digits and underscores, unique within a suite. A run of
  // other characters becomes one underscore, and none is left at either end. Rows that differ only
  // in punctuation would therefore clash, so a symbol that tells them apart has to be spelled out,
  // as in "minus" or "caret".
  std::string name;
  for (const char* c = info.param.terminal; *c != '\0'; ++c) {
    // The cast keeps a char with the high bit set from reaching isalnum as a negative value, which
    // is undefined.
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

TEST_P(KeyTable, DecodesAsTheBiosReports) {
  const KeyCase& c = GetParam();
  // The burst shows that a sequence is split correctly from the one behind it; the second check
  // shows that no prefix of it is taken too early.
  EXPECT_EQ(DecodeBurst(c.bytes), c.keys) << c.terminal;
  EXPECT_EQ(DecodeByteByByte(c.bytes), c.keys) << c.terminal << ", byte by byte";
}

using std::string_literals::operator""s;

// Characters typed on a US keyboard: the same on every terminal.
INSTANTIATE_TEST_SUITE_P(
    Characters, KeyTable,
    testing::Values(KeyCase{"any: y", "y", "21/121"}, KeyCase{"any: Y", "Y", "21/89"},
                    KeyCase{"any: n N r R", "nNrR", "49/110 49/78 19/114 19/82"},
                    KeyCase{"any: a A z Z m M", "aAzZmM", "30/97 30/65 44/122 44/90 50/109 50/77"},
                    KeyCase{"any: digits 1 to 5 and their Shift", "1!2@3#4$5%",
                            "2/49 2/33 3/50 3/64 4/51 4/35 5/52 5/36 6/53 6/37"},
                    KeyCase{"any: digits 6 to 0 and their Shift", "6^7&8*9(0)",
                            "7/54 7/94 8/55 8/38 9/56 9/42 10/57 10/40 11/48 11/41"},
                    KeyCase{"any: minus to backslash and their Shift", "-_=+[{]}\\|",
                            "12/45 12/95 13/61 13/43 26/91 26/123 27/93 27/125 43/92 43/124"},
                    KeyCase{"any: semicolon to slash and their Shift", ";:'\"`~,<.>/?",
                            "39/59 39/58 40/39 40/34 41/96 41/126 51/44 51/60 52/46 52/62 53/47 53/63"},
                    KeyCase{"any: Space", " ", "57/32"}, KeyCase{"any, Enter in raw mode", "\r", "28/13"},
                    KeyCase{"any: Tab", "\t", "15/9"}, KeyCase{"xterm, Linux console: Backspace", "\x7f", "14/8"},
                    KeyCase{"VT220 set to send BS", "\x08", "14/8"},
                    KeyCase{"any: Esc alone, then the wait", "\x1b", "1/27"},
                    KeyCase{"any: Ctrl+A, Ctrl+C, Ctrl+Z", "\x01\x03\x1a", "30/1 46/3 44/26"},
                    KeyCase{"any: Ctrl+J", "\n", "36/10"}, KeyCase{"any: Ctrl+Space", "\0"s, "3/0"},
                    KeyCase{"any: Ctrl+backslash, right bracket, caret, underscore", "\x1c\x1d\x1e\x1f",
                            "43/28 27/29 7/30 12/31"}),
    CaseName);

// Alt keys carry character 0, and some have a scan code of their own: Alt+1 is 120, not the 2 of
// the plain key. In the 8-bit rows 0xF8 cannot start a UTF-8 character and is Alt+x at once, while
// 0xE1 and 0xCE can, so they become Alt keys only when no continuation byte follows. The literals
// are split because a \x escape takes in every hex digit after it: "\x1b1" would be one escape.
INSTANTIATE_TEST_SUITE_P(Alt, KeyTable,
                         testing::Values(KeyCase{"xterm metaSendsEscape: Alt+x", "\x1bx", "45/0"},
                                         KeyCase{"xterm metaSendsEscape: Alt+Shift+X", "\x1bX", "45/0"},
                                         KeyCase{"rxvt: Alt+1, Alt+equals",
                                                 "\x1b"
                                                 "1\x1b=",
                                                 "120/0 131/0"},
                                         KeyCase{"xterm: Alt+Backspace", "\x1b\x7f", "14/0"},
                                         KeyCase{"xterm: Alt+Enter", "\x1b\r", "28/0"},
                                         KeyCase{"xterm: Alt+Ctrl+A", "\x1b\x01", "30/0"},
                                         KeyCase{"xterm eightBitInput: Alt+x", "\xf8", "45/0"},
                                         KeyCase{"xterm eightBitInput: Alt+a, b",
                                                 "\xe1"
                                                 "b",
                                                 "30/0 48/98"},
                                         KeyCase{"xterm eightBitInput: Alt+a alone", "\xe1", "30/0"},
                                         KeyCase{"xterm eightBitInput: Alt+N", "\xce", "49/0"},
                                         KeyCase{"any: Esc pressed twice", "\x1b\x1b", "1/27 1/27"}),
                         CaseName);

// Characters found in code page 437 come with scan code 0 and their code there: "\xc3\xa9" is 130.
// The euro sign and the emoji have no such code, so all three or four bytes are dropped as one;
// read singly, they would turn into Alt keys.
INSTANTIATE_TEST_SUITE_P(Utf8, KeyTable,
                         testing::Values(KeyCase{"UTF-8 terminal: e acute", "\xc3\xa9", "0/130"},
                                         KeyCase{"UTF-8 terminal: light shade", "\xe2\x96\x91", "0/176"},
                                         KeyCase{"UTF-8 terminal: euro sign, not in code page 437",
                                                 "\xe2\x82\xac"
                                                 "a",
                                                 "30/97"},
                                         KeyCase{"UTF-8 terminal: emoji", "\xf0\x9f\x98\x80", ""}),
                         CaseName);

// Modifier parameters do not change the result. In "\x1b[6;3~" only the first number, 6, selects
// the key, and in "\x1b[1;5A" only the final letter does; the old form "\x1bO2P" has its digit
// skipped. Keypad keys in application mode report the keypad's scan code with the typed character,
// so 0 is 82/48: the scan code of Insert with '0'.
INSTANTIATE_TEST_SUITE_P(
    Xterm, KeyTable,
    testing::Values(
        KeyCase{"xterm: cursor keys", "\x1b[A\x1b[B\x1b[D\x1b[C", "72/0 80/0 75/0 77/0"},
        KeyCase{"xterm application cursor: cursor keys", "\x1bOA\x1bOB\x1bOD\x1bOC", "72/0 80/0 75/0 77/0"},
        KeyCase{"xterm: Home, End in both forms", "\x1b[H\x1b[F\x1bOH\x1bOF", "71/0 79/0 71/0 79/0"},
        KeyCase{"xterm: Insert, Delete, PgUp, PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "82/0 83/0 73/0 81/0"},
        KeyCase{"xterm: F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", "59/0 60/0 61/0 62/0"},
        KeyCase{"xterm: F5 to F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
                "63/0 64/0 65/0 66/0 67/0 68/0"},
        KeyCase{"xterm: F11, F12", "\x1b[23~\x1b[24~", "133/0 134/0"},
        KeyCase{"xterm: Ctrl+Up, Shift+End, Alt+PgDn", "\x1b[1;5A\x1b[1;2F\x1b[6;3~", "72/0 79/0 81/0"},
        KeyCase{"xterm: Shift+F1, Ctrl+F4, Ctrl+F5", "\x1b[1;2P\x1b[1;5S\x1b[15;5~", "59/0 62/0 63/0"},
        KeyCase{"old xterm: Shift+F1", "\x1bO2P", "59/0"}, KeyCase{"xterm: Shift+Tab", "\x1b[Z", "15/0"},
        KeyCase{"xterm application keypad: Enter, 0, 9, minus", "\x1bOM\x1bOp\x1bOy\x1bOm",
                "28/13 82/48 73/57 74/45"}),
    CaseName);

// The last row uses the one-byte introducers 0x9B for CSI and 0x8F for SS3. The decoder must test
// for these before it treats a high byte as UTF-8 or Alt. The literal is split before "A" and
// "17~" because those begin with hex digits.
INSTANTIATE_TEST_SUITE_P(Vt220, KeyTable,
                         testing::Values(KeyCase{"VT220: Find, Select", "\x1b[1~\x1b[4~", "71/0 79/0"},
                                         KeyCase{"VT220: Insert Here, Remove", "\x1b[2~\x1b[3~", "82/0 83/0"},
                                         KeyCase{"VT220: PF1-PF4", "\x1bOP\x1bOS", "59/0 62/0"},
                                         KeyCase{"VT220 8-bit controls: Up, PF1, F6",
                                                 "\x9b"
                                                 "A\x8fP\x9b"
                                                 "17~",
                                                 "72/0 59/0 64/0"}),
                         CaseName);

// Here ^, $ and @ end a numbered sequence just as ~ does, although $ would normally be an
// intermediate byte. Alt with a cursor or function key is an extra Esc in front: the decoder reads
// the inner sequence and adds 1 to its length, so "\x1b\x1b[A" takes 4 bytes and gives plain Up.
INSTANTIATE_TEST_SUITE_P(
    Rxvt, KeyTable,
    testing::Values(
        KeyCase{"rxvt: Home, End", "\x1b[7~\x1b[8~", "71/0 79/0"},
        KeyCase{"rxvt: F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", "59/0 60/0 61/0 62/0"},
        KeyCase{"rxvt: Shift+Up, Shift+Left", "\x1b[a\x1b[d", "72/0 75/0"},
        KeyCase{"rxvt: Ctrl+Down, Ctrl+Right", "\x1bOb\x1bOc", "80/0 77/0"},
        KeyCase{"rxvt: Ctrl+Insert, Shift+Delete, Ctrl+Shift+PgUp", "\x1b[2^\x1b[3$\x1b[5@", "82/0 83/0 73/0"},
        KeyCase{"rxvt: Shift+F3, Shift+F10", "\x1b[25~\x1b[34~", "61/0 68/0"},
        KeyCase{"rxvt: Alt+Up", "\x1b\x1b[A", "72/0"}, KeyCase{"rxvt: Alt+F1", "\x1b\x1b[11~", "59/0"}),
    CaseName);

// The second "[" of F1 to F5 lies in the range of final bytes. Were it not handled on its own, the
// sequence would end there and the letter after it would be read as a typed key.
INSTANTIATE_TEST_SUITE_P(LinuxConsole, KeyTable,
                         testing::Values(KeyCase{"Linux console: F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                                                 "59/0 60/0 61/0 62/0 63/0"},
                                         KeyCase{"Linux console: F6, F12", "\x1b[17~\x1b[24~", "64/0 134/0"},
                                         KeyCase{"Linux console: Home, End, keypad 5", "\x1b[1~\x1b[4~\x1b[G",
                                                 "71/0 79/0 76/0"}),
                         CaseName);

// The decoder is never told which terminal sent the bytes, so these rows use the same lookup
// tables as the suites above. They catch a change made for one terminal that breaks a sequence
// tmux or screen shares with it.
INSTANTIATE_TEST_SUITE_P(Multiplexers, KeyTable,
                         testing::Values(KeyCase{"tmux: Home, End", "\x1b[1~\x1b[4~", "71/0 79/0"},
                                         KeyCase{"tmux: cursor keys in application mode", "\x1bOA\x1bOD",
                                                 "72/0 75/0"},
                                         KeyCase{"tmux: Ctrl+Right", "\x1b[1;5C", "77/0"},
                                         KeyCase{"tmux: F1, F5, F12", "\x1bOP\x1b[15~\x1b[24~", "59/0 63/0 134/0"},
                                         KeyCase{"screen: Home, End", "\x1b[1~\x1b[4~", "71/0 79/0"},
                                         KeyCase{"screen: F1, F11", "\x1bOP\x1b[23~", "59/0 133/0"}),
                         CaseName);

// The trailing y, 21/121, must be the only key left, which shows that the sequence was taken to
// its end and not a byte further. A sequence cut off by a new Esc is dropped up to that Esc, so
// the arrow behind it survives. The eighty digits check that the number is given up once it passes
// 9999, before it can overflow.
INSTANTIATE_TEST_SUITE_P(
    Unknown, KeyTable,
    testing::Values(KeyCase{"xterm: an F-key number with no PC key", "\x1b[99~y", "21/121"},
                    KeyCase{"xterm: device attributes report", "\x1b[?1;2cy", "21/121"},
                    KeyCase{"xterm: SGR mouse report", "\x1b[<0;10;5My", "21/121"},
                    KeyCase{"xterm: focus in", "\x1b[Iy", "21/121"},
                    KeyCase{"xterm: bracketed paste start", "\x1b[200~y", "21/121"},
                    KeyCase{"xterm: modifyOtherKeys", "\x1b[27;5;9~y", "21/121"},
                    KeyCase{"VT220: unknown SS3 key", "\x1bOzy", "21/121"},
                    KeyCase{"any: a sequence cut off by the next one", "\x1b[1;\x1b[A", "72/0"},
                    KeyCase{"any: a sequence cut off by the wait", "\x1b[1;", ""},
                    KeyCase{"Linux console: unknown F-key letter", "\x1b[[Zy", "21/121"},
                    KeyCase{"garbage: parameters without end", "\x1b[" + std::string(80, '1') + "~y", "21/121"}),
    CaseName);

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  for (std::string_view start :
       {"\x1b", "\x1b[", "\x1bO", "\x1b[1;5", "\x1b[[", "\x1b\x1b", "\x9b", "\xc3", "\xe2\x96"}) {
    // Each of these is an unfinished start: of a CSI or SS3 sequence, of an Alt key, or of a UTF-8
    // character of two or three bytes. Any length above 0 would split it when the rest arrives
    // late.
    EXPECT_EQ(DecodeKey(start, false).length, 0u) << testing::PrintToString(start);
  }
  // Empty input is the one case that gives 0 even after the wait, so a caller has to stop on it
  // rather than expect progress.
  EXPECT_EQ(DecodeKey("", true).length, 0u);
}

TEST(KeyDecoder, AfterTheWaitEscWithBracketIsAlt) {
  // Alt+[ and Alt+Shift+O are sent as the very bytes that begin CSI and SS3.
  DecodedKey bracket = DecodeKey("\x1b[", true);
  // Both bytes must be taken: with a length of 1 the bracket would be read again as a typed key.
  EXPECT_EQ(bracket.length, 2u);
  EXPECT_EQ(Words(bracket.key), "26/0");
  DecodedKey o = DecodeKey("\x1bO", true);
  EXPECT_EQ(o.length, 2u);
  EXPECT_EQ(Words(o.key), "24/0");
  // Esc, then the wait, then x: two keys, not Alt+x.
  EXPECT_EQ(Words(DecodeKey("\x1b", true).key), "1/27");
  // The Esc was already taken by the call above, so x arrives at the front of new input and
  // nothing marks it as Alt.
  EXPECT_EQ(Words(DecodeKey("x", false).key), "45/120");
}

// Every ASCII byte but Esc (which needs the wait) and the PC scan code of
// the US key that types it, the character being the byte itself: control
// codes are Ctrl with a letter (with 2, backslash, ], 6 and - for 0 and
// 28-31), but Backspace 8, Tab 9 and Enter 13.
struct AsciiKey {
  // Both are int, so that a failure message prints the code as a number and not as a raw control
  // character.
  int c, scan;
};
// clang-format off
constexpr AsciiKey kUsKeys[] = {
      {0, 3}, {1, 30}, {2, 48}, {3, 46}, {4, 32}, {5, 18}, {6, 33}, {7, 34},
      {8, 14}, {9, 15}, {10, 36}, {11, 37}, {12, 38}, {13, 28}, {14, 49}, {15, 24},
      {16, 25}, {17, 16}, {18, 19}, {19, 31}, {20, 20}, {21, 22}, {22, 47}, {23, 17},
      {24, 45}, {25, 21}, {26, 44}, {28, 43}, {29, 27}, {30, 7}, {31, 12}, {' ', 57},
      {'!', 2}, {'"', 40}, {'#', 4}, {'$', 5}, {'%', 6}, {'&', 8}, {'\'', 40}, {'(', 10},
      {')', 11}, {'*', 9}, {'+', 13}, {',', 51}, {'-', 12}, {'.', 52}, {'/', 53}, {'0', 11},
      {'1', 2}, {'2', 3}, {'3', 4}, {'4', 5}, {'5', 6}, {'6', 7}, {'7', 8}, {'8', 9},
      {'9', 10}, {':', 39}, {';', 39}, {'<', 51}, {'=', 13}, {'>', 52}, {'?', 53}, {'@', 3},
      {'A', 30}, {'B', 48}, {'C', 46}, {'D', 32}, {'E', 18}, {'F', 33}, {'G', 34}, {'H', 35},
      {'I', 23}, {'J', 36}, {'K', 37}, {'L', 38}, {'M', 50}, {'N', 49}, {'O', 24}, {'P', 25},
      {'Q', 16}, {'R', 19}, {'S', 31}, {'T', 20}, {'U', 22}, {'V', 47}, {'W', 17}, {'X', 45},
      {'Y', 21}, {'Z', 44}, {'[', 26}, {'\\', 43}, {']', 27}, {'^', 7}, {'_', 12}, {'`', 41},
      {'a', 30}, {'b', 48}, {'c', 46}, {'d', 32}, {'e', 18}, {'f', 33}, {'g', 34}, {'h', 35},
      {'i', 23}, {'j', 36}, {'k', 37}, {'l', 38}, {'m', 50}, {'n', 49}, {'o', 24}, {'p', 25},
      {'q', 16}, {'r', 19}, {'s', 31}, {'t', 20}, {'u', 22}, {'v', 47}, {'w', 17}, {'x', 45},
      {'y', 21}, {'z', 44}, {'{', 26}, {'|', 43}, {'}', 27}, {'~', 41},
};
// clang-format on

TEST(KeyDecoder, EveryAsciiByteIsItsUsKey) {
  for (const AsciiKey& k : kUsKeys) {
    // The string is built with an explicit length of 1, so that code 0 is passed as a real byte;
    // as a C string it would be empty input. Saying that more bytes may come checks that none of
    // these keys waits.
    DecodedKey decoded = DecodeKey(std::string(1, static_cast<char>(k.c)), false);
    ASSERT_EQ(decoded.length, 1u) << k.c;
    EXPECT_EQ(Words(decoded.key), std::to_string(k.scan) + "/" + std::to_string(k.c)) << k.c;
  }
  // Delete is what the Backspace key sends.
  EXPECT_EQ(Words(DecodeKey("\x7f", false).key), "14/8");
}

// The scripted keys of the tests are the keys a US keyboard gives.
TEST(KeyDecoder, KeyForCharIsTheUsKey) {
  // Calls KeyForChar directly, since DecodeKey handles some bytes before it gets there.
  for (const AsciiKey& k : kUsKeys)
    EXPECT_EQ(Words(KeyForChar(static_cast<uint8_t>(k.c))), std::to_string(k.scan) + "/" + std::to_string(k.c))
        << k.c;
  // Esc is not in the table because the decoder would wait on it, but the plain lookup answers at
  // once.
  EXPECT_EQ(Words(KeyForChar(27)), "1/27");
  // The character stays 127 here. The decoder turns the byte 0x7F into 8 before the lookup, which
  // is why it reports 14/8 instead.
  EXPECT_EQ(Words(KeyForChar(127)), "14/127");
  // No US key types character 200, so it keeps its code and gets scan code 0.
  EXPECT_EQ(Words(KeyForChar(200)), "0/200");
}

// "0" is a valid number and means no wait, unlike the empty value, which gives the default. A
// value with any other character in it, a minus sign included, is refused as a whole: "70000x"
// gives 25 even though its digits had already reached the limit. The long row of nines checks that
// the value is held at the limit at each digit, so that it ends at 60000 without overflowing.
TEST(KeyDecoder, EscWait) {
  struct {
    const char* escdelay;
    int ms;
  } cases[] = {{"", 25},   {"100", 100},           {"0", 0},      {"abc", 25}, {"10ms", 25},
               {"-5", 25}, {"99999999999", 60000}, {"70000x", 25}};
  for (const auto& c : cases) EXPECT_EQ(EscWaitMilliseconds(c.escdelay), c.ms) << c.escdelay;
}

}  // namespace
}  // namespace kelvane
