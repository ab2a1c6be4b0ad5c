// Direct access to the 80 x 25 text screen: cells, attributes, cursor, the
// saved user screen and the exit procedure that puts it back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace kelvane {

enum MODETYPE { MONO = 0, COLOUR = 1 };
enum SWITCH { ON = 0, OFF = 1 };

// One whole screen, cells indexed 1 to 2000 by cell index.
struct ONESCREEN {
  PCSCREEN cells[kScreenCells];
  PCSCREEN& operator[](int index) { return cells[index - 1]; }
  const PCSCREEN& operator[](int index) const { return cells[index - 1]; }
};
using SCREENPTR = ONESCREEN*;

constexpr uint8_t NORMALCOL = 7;
constexpr uint8_t REVERSECOL = 112;
constexpr uint8_t BRIGHTCOL = 15;
constexpr uint8_t INVISIBLECOL = 0;
constexpr uint8_t UNDERLINECOL = 1;

extern MODETYPE MODE;
extern SCREENPTR VSCREEN;
extern ONESCREEN DOSSCREEN;
extern int16_t ORIGCURSX, ORIGCURSY;
extern bool RESTORESCREEN;

// Start-up of the unit: mode, video memory, saved screen, normal cursor,
// exit procedure.
void InitScreen1();

MODETYPE VIDEOMODE();
// The cell index of a position; an off-screen position ends the program with
// the off-screen report.
int16_t LOCATION(int16_t LINE, int16_t COL);
uint8_t CALCATTRIB(int16_t FORE, int16_t BACK);
uint8_t GETCHAR(int16_t LINE, int16_t COL);
uint8_t GETATTRIB(int16_t LINE, int16_t COL);
void DOCHAR(int16_t LINE, int16_t COL, uint8_t INCHAR, uint8_t ATTRIB);
void DOATTRIB(int16_t LINE, int16_t COL, uint8_t ATTRIB);
// Writes S from the position on, passing column 80 to the next line; a text
// that would run past the last cell is cut there.
void DOLINE(int16_t LINE, int16_t COL, const std::string& S, uint8_t ATTRIB);
void SETCURSORSIZE(int16_t TOP, int16_t BOTTOM);
void NORMALCURSOR();
void CURSOROFF();
void SETBLINKBIT(SWITCH INDICATOR);
void UPDATERESTORESCREEN();
void RESTOREORIGINALSCREEN();

// Cells of a run from cell index `index` that lie on the screen, at most
// `count`: runs are cut at the last cell.
uint16_t CellsFrom(int16_t index, int count);

}  // namespace kelvane
