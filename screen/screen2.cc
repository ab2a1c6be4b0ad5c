#include "screen/screen2.h"

#include "screen/intutil.h"
#include "screen/screen1.h"
#include "screen/varutil.h"
#include "support/strings.h"

namespace kelvane {

namespace {

constexpr uint8_t kBlank = 32;
constexpr uint8_t kSingleSide = 179;
constexpr uint8_t kDoubleSide = 186;

struct FrameStyle {
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

// Styles 1 to 4; every other SIZE frames with blanks.
constexpr FrameStyle kFrameStyles[] = {
    {218, 191, 192, 217, 196, 179},  // single
    {201, 187, 200, 188, 205, 186},  // double
    {213, 184, 212, 190, 205, 179},  // double horizontal, single vertical
    {214, 183, 211, 189, 196, 186},  // single horizontal, double vertical
};
constexpr FrameStyle kBlankFrame = {kBlank, kBlank, kBlank, kBlank, kBlank, kBlank};

const FrameStyle& StyleOf(int16_t SIZE) { return SIZE >= 1 && SIZE <= 4 ? kFrameStyles[SIZE - 1] : kBlankFrame; }

// What HLINE finds at its two ends.
enum Sides { kSingleSides, kDoubleSides, kNoSides };

struct LineEnds {
  uint8_t left, right;
};

// HLINE's end characters by the sides found and by SIZE 1, 2 or other.
constexpr LineEnds kLineEnds[3][3] = {
    {{195, 180}, {198, 181}, {179, 179}},  // single side lines
    {{199, 182}, {204, 185}, {186, 186}},  // double side lines
    {{196, 196}, {205, 205}, {32, 32}},    // no side lines to join
};

int SizeColumn(int16_t SIZE) { return SIZE == 1 ? 0 : SIZE == 2 ? 1 : 2; }

uint16_t CellWord(uint8_t ch, uint8_t attrib) { return static_cast<uint16_t>(attrib * 256 + ch); }

// Fills `count` cells from cell index `index`, cut at the last cell.
void FillRun(int16_t index, int count, uint16_t word) {
  FILLWORD(&(*VSCREEN)[index], CellsFrom(index, count), word);
}

}  // namespace

void InitScreen2() {
  // This unit keeps no state of its own; its drawing works on SCREEN1's cells.
}

void FILLBOX(int16_t LOX, int16_t LOY, int16_t HIX, int16_t HIY, uint8_t CH, uint8_t ATTRIB) {
  INTHIGH(HIX, LOX);
  INTHIGH(HIY, LOY);
  const uint16_t word = CellWord(CH, ATTRIB);
  if (LOX == 1 && LOY == 1 && HIX == kScreenColumns && HIY == kScreenLines) {
    FILLWORD(&(*VSCREEN)[1], kScreenCells, word);
    return;
  }
  const int run = HIX - LOX + 1;
  for (int y = LOY; y <= HIY; ++y) FillRun(LOCATION(static_cast<int16_t>(y), LOX), run, word);
}

void CLEARBOX(int16_t LOX, int16_t LOY, int16_t HIX, int16_t HIY, uint8_t ATTRIB) {
  FILLBOX(LOX, LOY, HIX, HIY, kBlank, ATTRIB);
}

void CLEARSCREEN(uint8_t COL) { FILLBOX(1, 1, kScreenColumns, kScreenLines, kBlank, COL); }

void FRAME(int16_t LOX, int16_t LOY, int16_t HIX, int16_t HIY, uint8_t ATTRIB, int16_t SIZE) {
  INTHIGH(HIX, LOX);
  INTHIGH(HIY, LOY);
  const FrameStyle& style = StyleOf(SIZE);
  DOCHAR(LOY, LOX, style.top_left, ATTRIB);
  DOCHAR(LOY, HIX, style.top_right, ATTRIB);
  DOCHAR(HIY, LOX, style.bottom_left, ATTRIB);
  DOCHAR(HIY, HIX, style.bottom_right, ATTRIB);

  // A frame one column wide has no edges; LOX + 1 would lie outside it.
  const int edge = HIX - LOX - 1;
  if (edge > 0) {
    const uint16_t word = CellWord(style.horizontal, ATTRIB);
    const int16_t left = static_cast<int16_t>(LOX + 1);
    FillRun(LOCATION(LOY, left), edge, word);
    FillRun(LOCATION(HIY, left), edge, word);
  }

  // Side cells exist only between the top and bottom lines; the start cells
  // are then inside the frame, so stepping 80 cells stays on the screen.
  if (HIY - LOY >= 2) {
    const int16_t first = static_cast<int16_t>(LOY + 1);
    PCSCREEN* left = &(*VSCREEN)[LOCATION(first, LOX)];
    PCSCREEN* right = &(*VSCREEN)[LOCATION(first, HIX)];
    const PCSCREEN side{style.vertical, ATTRIB};
    for (int y = first; y <= HIY - 1; ++y) {
      *left = side;
      *right = side;
      left += kScreenColumns;
      right += kScreenColumns;
    }
  }
}

void DRAWBOX(int16_t LOX, int16_t LOY, int16_t HIX, int16_t HIY, uint8_t ATTRIB, int16_t SIZE) {
  CLEARBOX(LOX, LOY, HIX, HIY, ATTRIB);
  FRAME(LOX, LOY, HIX, HIY, ATTRIB, SIZE);
}

void HLINE(int16_t Y, int16_t LOX, int16_t HIX, uint8_t ATTRIB, int16_t SIZE) {
  INTHIGH(HIX, LOX);
  const uint8_t left = GETCHAR(Y, LOX);
  const uint8_t right = GETCHAR(Y, HIX);
  Sides sides = kNoSides;
  if (left == kSingleSide && right == kSingleSide) {
    sides = kSingleSides;
  } else if (left == kDoubleSide && right == kDoubleSide) {
    sides = kDoubleSides;
  }
  const uint8_t line = SIZE == 1 ? 196 : SIZE == 2 ? 205 : kBlank;

  // With both ends in one column there is nothing between them.
  const int inner = HIX - LOX - 1;
  if (inner > 0) FillRun(LOCATION(Y, static_cast<int16_t>(LOX + 1)), inner, CellWord(line, ATTRIB));

  const LineEnds& ends = kLineEnds[sides][SizeColumn(SIZE)];
  // Joined ends take the colour of the left side line.
  const uint8_t end_attrib = sides == kNoSides ? ATTRIB : GETATTRIB(Y, LOX);
  DOCHAR(Y, LOX, ends.left, end_attrib);
  DOCHAR(Y, HIX, ends.right, end_attrib);
}

void DROPSHADOW(int16_t TOPX, int16_t TOPY, int16_t BOTX, int16_t BOTY, uint8_t CH, uint8_t COL) {
  // Corners out of order describe no box; there is nothing to shade.
  if (TOPX > BOTX || TOPY > BOTY) return;
  const std::string bottom = REPLICATE(static_cast<char>(CH), static_cast<uint8_t>(BOTX - TOPX + 1));
  DOLINE(static_cast<int16_t>(BOTY + 1), static_cast<int16_t>(TOPX + 2), bottom, COL);
  const std::string side = REPLICATE(static_cast<char>(CH), 2);
  for (int y = TOPY + 1; y <= BOTY + 1; ++y)
    DOLINE(static_cast<int16_t>(y), static_cast<int16_t>(BOTX + 1), side, COL);
}

}  // namespace kelvane
