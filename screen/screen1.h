// The 80 x 25 text screen: cells, attributes, cursor, the user's saved screen.
// Cells are written directly; the exit procedure puts the user's screen back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/host.h"

namespace kelvane {

enum MODETYPE { MONO = 0, COLOUR = 1 };
// ON is 0 and OFF is 1: a SWITCH is not a truth value.
enum SWITCH { ON = 0, OFF = 1 };

// One whole screen, cells indexed 1 to 2000 by cell index.
struct ONESCREEN {
  PCSCREEN cells[kScreenCells];
  PCSCREEN& operator[](int index) { return cells[index - 1]; }
  const PCSCREEN& operator[](int index) const { return cells[index - 1]; }
};
using SCREENPTR = ONESCREEN*;

// Fixed attributes; not the reminder's NORMCOL and BOLDCOL, which follow MODE.
constexpr uint8_t NORMALCOL = 7;
constexpr uint8_t REVERSECOL = 112;
constexpr uint8_t BRIGHTCOL = 15;
constexpr uint8_t INVISIBLECOL = 0;
constexpr uint8_t UNDERLINECOL = 1;  // underlined on monochrome; blue on colour

extern MODETYPE MODE;
extern SCREENPTR VSCREEN;
extern ONESCREEN DOSSCREEN;
extern int16_t ORIGCURSX, ORIGCURSY;
extern bool RESTORESCREEN;  // a flag: true makes the exit procedure restore

// Start-up of the unit: mode, video memory, saved screen, normal cursor,
// exit procedure.
void InitScreen1();

MODETYPE VIDEOMODE();
// The cell index of a position; an off-screen position ends the program with
// the off-screen report.
int16_t LOCATION(int16_t LINE, int16_t COL);
// Only BACK's low three bits count; FORE is added unmasked (128 + n blinks).
uint8_t CALCATTRIB(int16_t FORE, int16_t BACK);
// The cell routines take the line first; screen2's box routines the column.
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
// ON turns blinking off (bit 7 then brightens the background); OFF turns it on.
void SETBLINKBIT(SWITCH INDICATOR);
// Takes a new copy of the user's screen and cursor; RESTORESCREEN is untouched.
void UPDATERESTORESCREEN();
// Also clears RESTORESCREEN, so that the exit procedure does not restore again.
void RESTOREORIGINALSCREEN();

// Cells of a run from cell index `index` that lie on the screen, at most
// `count`: runs are cut at the last cell.
uint16_t CellsFrom(int16_t index, int count);

}  // namespace kelvane
