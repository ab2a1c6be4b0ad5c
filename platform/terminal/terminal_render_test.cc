/*
 * Checks the renderer mostly by comparing its output, byte for byte, with sequences written out in
 * full. The attribute tests turn attribute bytes into SGR sequences without a renderer. The
 * drawing tests share a fixture that holds a screen of light-grey blanks and a cursor; they change
 * cells or the cursor, render and compare. A renderer remembers its last frame, so the order of
 * Render calls within a test matters: the first gives a whole redraw, and several tests drop its
 * output to look at the changes that follow.
 */
#include "platform/terminal/terminal_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

namespace kelvane {
namespace {

// --- Attributes -----------------------------------------------------------------

// The SGR sequence that sets `attribute` on a terminal just reset.
std::string Sgr(uint8_t attribute, ColorMode mode, bool blink = true) {
  bool blank;
  std::string out;
  // CellStyle{} stands for the reset terminal, with default colours and no attributes, so 07h in
  // monochrome gives an empty string.
  AppendStyleChange(CellStyle{}, StyleForAttribute(attribute, mode, blink, &blank), mode, &out);
  return out;
}

TEST(Attributes, CgaPaletteExactIn24Bit) {
  const char* rgb[16] = {"0;0;0",     "0;0;170",     "0;170;0",    "0;170;170",  "170;0;0",   "170;0;170",
                         "170;85;0",  "170;170;170", "85;85;85",   "85;85;255",  "85;255;85", "85;255;255",
                         "255;85;85", "255;85;255",  "255;255;85", "255;255;255"};
  // The index alone is the attribute, so the background bits are 0 and each expected string ends
  // in black.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Sgr(static_cast<uint8_t>(i), ColorMode::kTrueColor),
              std::string("\x1b[38;2;") + rgb[i] + ";48;2;0;0;0m")
        << i;
  }
  EXPECT_EQ(Sgr(0x1E, ColorMode::kTrueColor), "\x1b[38;2;255;255;85;48;2;0;0;170m");
  // Bit 7 is clear in 7Fh, so with blinking off the background is still 7, light grey, and not a
  // bright one.
  EXPECT_EQ(Sgr(0x7F, ColorMode::kTrueColor, false), "\x1b[38;2;255;255;255;48;2;170;170;170m");
}

TEST(Attributes, AnsiColoursInCgaOrder) {
  // Blue and red change places against the CGA order: index 1 gives 34 and index 4 gives 31. The
  // bright eight repeat this from 90.
  const int fg[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Sgr(static_cast<uint8_t>(i), ColorMode::kAnsi16), "\x1b[" + std::to_string(fg[i]) + ";40m") << i;
  }
  EXPECT_EQ(Sgr(0x1F, ColorMode::kAnsi16), "\x1b[97;44m");
  EXPECT_EQ(Sgr(0x4E, ColorMode::kAnsi16), "\x1b[93;41m");
  EXPECT_EQ(Sgr(0x70, ColorMode::kAnsi16), "\x1b[30;47m");
}

TEST(Attributes, BlinkBit) {
  EXPECT_EQ(Sgr(0x9F, ColorMode::kAnsi16, true), "\x1b[5;97;44m");
  EXPECT_EQ(Sgr(0x9F, ColorMode::kAnsi16, false), "\x1b[97;104m");  // bright background
  // C0h without blinking has background 12, bright red; with blinking it would be 4 and a blink.
  EXPECT_EQ(Sgr(0xC0, ColorMode::kTrueColor, false), "\x1b[38;2;0;0;0;48;2;255;85;85m");
  // The background is taken from bits 4-6 alone, so F0h is black on 7, reversed, whether or not
  // bit 7 blinks.
  EXPECT_EQ(Sgr(0xF0, ColorMode::kMono, true), "\x1b[5;7m");
  EXPECT_EQ(Sgr(0xF0, ColorMode::kMono, false), "\x1b[7m");
}

// The blank flag is checked apart from the sequence, because 07h and 00h both give an empty one
// and only the flag tells them apart. 1Fh shows that a background other than 0 or 7 adds nothing
// in monochrome.
TEST(Attributes, MonochromeAdapter) {
  struct {
    uint8_t attribute;
    const char* sgr;
    bool blank;
    // clang-format off
  } cases[] = {
      {0x07, "", false},          {0x0F, "\x1b[1m", false},   {0x01, "\x1b[4m", false},
      {0x09, "\x1b[1;4m", false}, {0x70, "\x1b[7m", false},   {0x78, "\x1b[1;7m", false},
      {0x87, "\x1b[5m", false},   {0x1F, "\x1b[1m", false},   {0x00, "", true},
      {0x08, "", true},           {0x80, "", true},           {0x88, "", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    bool blank;
    StyleForAttribute(c.attribute, ColorMode::kMono, true, &blank);
    EXPECT_EQ(blank, c.blank) << int(c.attribute);
    EXPECT_EQ(Sgr(c.attribute, ColorMode::kMono), c.sgr) << int(c.attribute);
  }
}

TEST(Attributes, ChangesNameOnlyWhatDiffers) {
  // Both attributes are read with the same mode and with blinking on, so the result depends on the
  // two bytes alone.
  auto change = [](uint8_t from, uint8_t to, ColorMode mode) {
    bool blank;
    std::string out;
    AppendStyleChange(StyleForAttribute(from, mode, true, &blank), StyleForAttribute(to, mode, true, &blank), mode,
                      &out);
    return out;
  };
  EXPECT_EQ(change(0x1F, 0x1E, ColorMode::kAnsi16), "\x1b[93m");
  EXPECT_EQ(change(0x1F, 0x4F, ColorMode::kAnsi16), "\x1b[41m");
  // Only bit 7 differs, so blinking is switched off and the colours are not named again.
  EXPECT_EQ(change(0x9F, 0x1F, ColorMode::kAnsi16), "\x1b[25m");
  EXPECT_EQ(change(0x1F, 0x1F, ColorMode::kAnsi16), "");
  EXPECT_EQ(change(0x0F, 0x07, ColorMode::kMono), "\x1b[22m");
  // Underline goes on and reverse goes off in one sequence, in the order in which
  // AppendStyleChange compares the fields.
  EXPECT_EQ(change(0x70, 0x01, ColorMode::kMono), "\x1b[4;27m");
}

// 5-7 covers three scan lines and is still an underline; 4-7 covers four and is not. 7-6 has its
// top below its bottom and counts as a block.
TEST(Cursor, NormalShapeIsAnUnderline) {
  struct {
    uint8_t top, bottom;
    bool underline;
  } cases[] = {{6, 7, true},  {11, 12, true}, {12, 13, true}, {5, 7, true},
               {0, 7, false}, {0, 13, false}, {4, 7, false},  {7, 6, false}};
  for (const auto& c : cases) {
    CursorState cursor;
    cursor.top = c.top;
    cursor.bottom = c.bottom;
    EXPECT_EQ(IsUnderlineCursor(cursor), c.underline) << int(c.top) << "-" << int(c.bottom);
  }
}

// --- Drawing -----------------------------------------------------------------------

class Drawing : public testing::Test {
 protected:
  // One attribute everywhere means that a whole frame sets the pen once at most, before the first
  // blank.
  Drawing() { std::fill(std::begin(cells), std::end(cells), PCSCREEN{' ', 7}); }

  // Lines and columns count from 1, as on the terminal: At(10, 5) is cell 9 * 80 + 4 = 724.
  PCSCREEN& At(int line, int column) { return cells[(line - 1) * 80 + column - 1]; }

  std::string Render(ScreenRenderer& renderer) {
    std::string out;
    renderer.Render(cells, cursor, &out);
    return out;
  }

  // `count` rows of blanks on a fresh light-grey-on-black pen, as a whole
  // redraw draws them.
  static std::string BlankRows(int count, int width = 80) {
    std::string rows;
    // The line end goes before each row but the first, so none follows the last row, just as in a
    // whole redraw.
    for (int i = 0; i < count; ++i) rows += (i ? "\r\n" : "") + std::string(width, ' ');
    return rows;
  }

  PCSCREEN cells[kScreenCells];
  CursorState cursor;  // visible, normal shape, line 1 column 1
};

TEST_F(Drawing, WholeScreen) {
  ScreenRenderer renderer(ColorMode::kAnsi16, CursorShapes::kXterm, true, 25, 80);
  EXPECT_TRUE(renderer.whole_redraw_due());
  // The last cell fills column 80 and leaves the position unknown, so the cursor is sent home by
  // an absolute move, between its shape and its showing.
  EXPECT_EQ(Render(renderer), "\x1b[0m\x1b[?25l\x1b[H\x1b[37;40m" + BlankRows(25) + "\x1b[4 q\x1b[H\x1b[?25h");
  EXPECT_FALSE(renderer.whole_redraw_due());
}

TEST_F(Drawing, TwoChangedCells) {
  ScreenRenderer renderer(ColorMode::kAnsi16, CursorShapes::kXterm, true, 25, 80);
  Render(renderer);
  At(10, 5) = {'A', 0x1F};
  At(10, 6) = {'B', 0x1F};
  // B stands right after A in the same style, so neither a move nor a pen change comes between
  // them. The last move puts the cursor back.
  EXPECT_EQ(Render(renderer), "\x1b[10;5H\x1b[97;44mAB\x1b[H");
  // Nothing changed: nothing to send.
  EXPECT_EQ(Render(renderer), "");
}

TEST_F(Drawing, ChangesApartOnOneLineAndOnTwo) {
  ScreenRenderer renderer(ColorMode::kAnsi16, CursorShapes::kXterm, true, 25, 80);
  Render(renderer);
  At(10, 5) = {'A', 0x1F};
  At(10, 9) = {'B', 0x1F};
  At(11, 1) = {'C', 0x1F};
  At(12, 80) = {0xC4, 0x1F};
  At(13, 1) = {'D', 0x07};
  // The pen set for A serves B, C and the line character too. After A in column 5 the position is
  // 6, so B in column 9 needs a move of 3. Moves to column 1 leave the column out, and C4h goes
  // out as three UTF-8 bytes.
  EXPECT_EQ(Render(renderer),
            "\x1b[10;5H\x1b[97;44mA\x1b[3CB\x1b[11HC\x1b[12;80H\xe2\x94\x80"
            "\x1b[13H\x1b[37;40mD\x1b[H");
}

TEST_F(Drawing, CursorShapeAndVisibility) {
  ScreenRenderer renderer(ColorMode::kAnsi16, CursorShapes::kXterm, true, 25, 80);
  Render(renderer);
  cursor.top = 0x20;  // hidden
  // A hidden cursor gets neither shape nor move, and the next frame does not hide it again.
  EXPECT_EQ(Render(renderer), "\x1b[?25l");
  EXPECT_EQ(Render(renderer), "");
  cursor = CursorState{40, 21, 0, 7};  // a block
  EXPECT_EQ(Render(renderer), "\x1b[2 q\x1b[21;40H\x1b[?25h");
  cursor.top = 6;
  EXPECT_EQ(Render(renderer), "\x1b[4 q");
  cursor.x = 44;
  // From column 40 to 44 on the same row the relative move is used; shape and visibility are
  // unchanged and not sent.
  EXPECT_EQ(Render(renderer), "\x1b[4C");
}

// Each terminal gets the cursor shapes in the sequences it knows, or none at
// all: a sequence it does not know would leave characters on the screen.
TEST_F(Drawing, CursorShapesByTerminal) {
  struct Case {
    const char* term;
    CursorShapes kind;
    std::string underline, block, normal;  // the first frame, a block, the normal shape again
  };
  // tmux-256color and linuxish match none of the named kinds and fall back to kXterm, while an
  // empty name gets no shapes at all.
  const Case cases[] = {
      {"xterm-256color", CursorShapes::kXterm, "\x1b[4 q", "\x1b[2 q", "\x1b[4 q"},
      {"tmux-256color", CursorShapes::kXterm, "\x1b[4 q", "\x1b[2 q", "\x1b[4 q"},
      {"linux", CursorShapes::kLinuxConsole, "\x1b[?2c", "\x1b[?6c", "\x1b[?2c"},
      {"linux-16color", CursorShapes::kLinuxConsole, "\x1b[?2c", "\x1b[?6c", "\x1b[?2c"},
      {"linuxish", CursorShapes::kXterm, "\x1b[4 q", "\x1b[2 q", "\x1b[4 q"},
      {"vt100", CursorShapes::kNone, "", "", ""},
      {"vt220", CursorShapes::kNone, "", "", ""},
      {"ansi", CursorShapes::kNone, "", "", ""},
      {"dumb", CursorShapes::kNone, "", "", ""},
      {"", CursorShapes::kNone, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    CursorShapes kind = CursorShapesFor(c.term);
    EXPECT_EQ(kind, c.kind);
    cursor = CursorState{};
    ScreenRenderer renderer(ColorMode::kAnsi16, kind, true, 25, 80);
    EXPECT_EQ(Render(renderer),
              "\x1b[0m\x1b[?25l\x1b[H\x1b[37;40m" + BlankRows(25) + c.underline + "\x1b[H\x1b[?25h");
    cursor = CursorState{40, 21, 0, 7};
    // The cursor is still shown from the first frame, so there is a shape and a move but no show
    // sequence.
    EXPECT_EQ(Render(renderer), c.block + "\x1b[21;40H");
    cursor.top = 6;
    EXPECT_EQ(Render(renderer), c.normal);
    // Asked for directly, because the renderer itself only picks underline or block.
    EXPECT_EQ(CursorShapeSequence(kind, CursorShape::kDefault), kind == CursorShapes::kXterm          ? "\x1b[0 q"
                                                                : kind == CursorShapes::kLinuxConsole ? "\x1b[?0c"
                                                                                                      : "");
  }
}

TEST_F(Drawing, ShortTerminalCutsTheTopLines) {
  ScreenRenderer renderer(ColorMode::kMono, CursorShapes::kXterm, true, 20, 80);
  At(6, 1) = {'T', 7};
  At(25, 1) = {'B', 7};
  cursor.y = 25;
  std::string row_t(80, ' '), row_b(80, ' ');
  row_t[0] = 'T';
  row_b[0] = 'B';
  EXPECT_EQ(Render(renderer), "\x1b[0m\x1b[?25l\x1b[H" + row_t + "\r\n" + BlankRows(18) + "\r\n" + row_b +
                                  "\x1b[4 q\x1b[20H\x1b[?25h");
  // A change in a cut line sends nothing; the cursor there is hidden.
  At(5, 1) = {'X', 7};
  cursor.y = 5;
  EXPECT_EQ(Render(renderer), "\x1b[?25l");
  At(7, 2) = {'Y', 7};
  EXPECT_EQ(Render(renderer), "\x1b[2;2HY");
}

TEST_F(Drawing, NarrowTerminalCutsTheRightColumns) {
  ScreenRenderer renderer(ColorMode::kMono, CursorShapes::kXterm, true, 25, 40);
  At(1, 40) = {'E', 7};
  At(1, 41) = {'X', 7};
  cursor.x = 41;
  // E in column 40 is the last that fits. The cursor in column 41 is out of view, so the frame
  // ends without shape, move or show.
  EXPECT_EQ(Render(renderer), "\x1b[0m\x1b[?25l\x1b[H" + std::string(39, ' ') + "E\r\n" + BlankRows(24, 40));
  At(2, 41) = {'Z', 7};
  EXPECT_EQ(Render(renderer), "");
}

TEST_F(Drawing, LargerTerminalIsClearedAroundTheScreen) {
  ScreenRenderer renderer(ColorMode::kMono, CursorShapes::kXterm, true, 30, 100);
  // Only 80 of the 100 columns and 25 of the 30 rows are written; the clear takes care of the
  // rest.
  EXPECT_EQ(Render(renderer), "\x1b[0m\x1b[?25l\x1b[2J\x1b[H" + BlankRows(25) + "\x1b[4 q\x1b[H\x1b[?25h");
}

TEST_F(Drawing, WholeRedrawAfterResizeBlinkOrInvalidate) {
  ScreenRenderer renderer(ColorMode::kAnsi16, CursorShapes::kXterm, true, 25, 80);
  Render(renderer);
  // The same size again must not cost a redraw.
  renderer.SetSize(25, 80);
  EXPECT_FALSE(renderer.whole_redraw_due());
  renderer.SetSize(24, 80);
  EXPECT_TRUE(renderer.whole_redraw_due());
  Render(renderer);
  renderer.SetBlink(false);
  EXPECT_TRUE(renderer.whole_redraw_due());
  Render(renderer);
  renderer.Invalidate();
  std::string start = "\x1b[0m\x1b[?25l\x1b[H";
  // The start is enough to tell: a frame without changes would be empty, while a whole redraw
  // begins with these three sequences.
  EXPECT_EQ(Render(renderer).substr(0, start.size()), start);
}

TEST_F(Drawing, GlyphsNeverControlBytes) {
  // The 256 codes fill the first three lines and 16 cells of the fourth; the other cells stay
  // blank.
  for (int c = 0; c < 256; ++c) cells[c] = PCSCREEN{static_cast<uint8_t>(c), 7};
  ScreenRenderer renderer(ColorMode::kMono, CursorShapes::kXterm, true, 25, 80);
  std::string out = Render(renderer);
  // The renderer's own sequences and line ends are taken out, so that a control byte still found
  // comes from a cell.
  std::string text = std::regex_replace(out, std::regex("\x1b\\[[0-9;? ]*[A-Za-z]|\r\n"), "");
  for (char ch : text) {
    auto b = static_cast<uint8_t>(ch);
    // Bytes from 80h up pass, being parts of UTF-8 characters.
    EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "control byte " << int(b);
  }
  EXPECT_EQ(text.substr(0, 4), " \xe2\x98\xba");            // 0 as a blank, 1 as a smiling face
  EXPECT_NE(text.find("\xe2\x86\x90"), std::string::npos);  // 27 as a left arrow
  EXPECT_NE(text.find("\xe2\x96\x91"), std::string::npos);  // 176 light shade
}

TEST_F(Drawing, MonochromeBlankCellsAndAttributes) {
  ScreenRenderer renderer(ColorMode::kMono, CursorShapes::kXterm, true, 25, 80);
  Render(renderer);
  At(3, 1) = {'X', 0x00};
  At(3, 2) = {'Y', 0x70};
  At(3, 3) = {'Z', 0x01};
  // X is replaced by a blank, drawn without a sequence as the pen is already the default. Y turns
  // reverse on, and Z must turn it off again as well as turning underline on.
  EXPECT_EQ(Render(renderer), "\x1b[3H \x1b[7mY\x1b[4;27mZ\x1b[H");
}

}  // namespace
}  // namespace kelvane
