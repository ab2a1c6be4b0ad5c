/*
 * Draws text straight into the 80 by 25 cells behind VSCREEN, and saves and restores the user's
 * screen. The cell routines go through LOCATION, which checks a position and turns it into an
 * index from 1, so a bad position ends the program instead of touching other memory. InitScreen1
 * must run before them: it sets VSCREEN, takes the saved copy and puts SCREEN1EXIT at the head of
 * the exit chain, which resets blinking and the cursor at the end.
 */
#include "screen/screen1.h"

#include <algorithm>

#include "platform/dos/dos.h"

namespace kelvane {

MODETYPE MODE = COLOUR;
SCREENPTR VSCREEN = nullptr;
ONESCREEN DOSSCREEN;
int16_t ORIGCURSX = 1, ORIGCURSY = 1;
bool RESTORESCREEN = false;

namespace {

constexpr int kMonoVideoMode = 7;
constexpr uint16_t kColourModeControl = 0x3D8;
constexpr uint16_t kMonoModeControl = 0x3B8;
// Mode-control register: 80-column text, display on, with or without blink.
constexpr uint8_t kBlinkDisabled = 0x09;
constexpr uint8_t kBlinkEnabled = 0x29;
constexpr uint8_t kCursorHidden = 0x20;

int16_t BLINKCONTROL = kColourModeControl;
ExitProcedure EXITSAVE = nullptr;

bool POSITIONOK(int16_t LINE, int16_t COL) {
  return LINE >= 1 && LINE <= kScreenLines && COL >= 1 && COL <= kScreenColumns;
}

// A caller asked for a cell that is not on the screen: say where, wait for a
// key so the text can be read, and end the program.
[[noreturn]] void OffScreenReport(int16_t LINE, int16_t COL) {
  // The report's lines are cleared first so that text already drawn there does not show through.
  for (int line = 23; line <= 25; ++line) {
    GOTOXY(1, line);
    CLREOL();
  }
  GOTOXY(1, 23);
  ConsoleWriteLn("INTERNAL UNIT ERROR: SCREEN 1");
  ConsoleWriteLn("Position Line: " + std::to_string(LINE) + ", Col: " + std::to_string(COL) + " is off screen");
  ConsoleWriteLn("Press any key to continue ...");
  ConsoleWrite("\a");
  READKEY();
  // Halt runs the exit chain, so SCREEN1EXIT still does its work after the report.
  Halt(0);
}

// Runs at every end of the program, whichever way it ends.
void SCREEN1EXIT() {
  SETBLINKBIT(OFF);
  if (RESTORESCREEN) RESTOREORIGINALSCREEN();
  NORMALCURSOR();
  EXITPROC = EXITSAVE;
}

}  // namespace

void InitScreen1() {
  MODE = VIDEOMODE();
  // Both adapters' memories are the one screen the platform shows.
  VSCREEN = reinterpret_cast<ONESCREEN*>(VideoMemory());
  BLINKCONTROL = MODE == COLOUR ? kColourModeControl : kMonoModeControl;
  // Copied during start-up, before the program draws, so that the copy is the user's screen.
  UPDATERESTORESCREEN();
  NORMALCURSOR();
  RESTORESCREEN = false;
  // The earlier procedure is kept before EXITPROC is replaced; the other way round, SCREEN1EXIT
  // would chain to itself.
  EXITSAVE = EXITPROC;
  EXITPROC = SCREEN1EXIT;
}

MODETYPE VIDEOMODE() { return BiosVideoMode() == kMonoVideoMode ? MONO : COLOUR; }

int16_t LOCATION(int16_t LINE, int16_t COL) {
  if (!POSITIONOK(LINE, COL)) OffScreenReport(LINE, COL);
  return static_cast<int16_t>((LINE - 1) * kScreenColumns + COL);
}

// BACK 9 with FORE 15 gives 144, masked to 16, plus 15 = 31: the mask keeps the background out of
// the blink bit.
uint8_t CALCATTRIB(int16_t FORE, int16_t BACK) { return static_cast<uint8_t>(((BACK * 16) & 0x70) + FORE); }

uint8_t GETCHAR(int16_t LINE, int16_t COL) { return (*VSCREEN)[LOCATION(LINE, COL)].CHARACTER; }

uint8_t GETATTRIB(int16_t LINE, int16_t COL) { return (*VSCREEN)[LOCATION(LINE, COL)].ATTRIBUTE; }

void DOCHAR(int16_t LINE, int16_t COL, uint8_t INCHAR, uint8_t ATTRIB) {
  (*VSCREEN)[LOCATION(LINE, COL)] = PCSCREEN{INCHAR, ATTRIB};
}

void DOATTRIB(int16_t LINE, int16_t COL, uint8_t ATTRIB) { (*VSCREEN)[LOCATION(LINE, COL)].ATTRIBUTE = ATTRIB; }

void DOLINE(int16_t LINE, int16_t COL, const std::string& S, uint8_t ATTRIB) {
  const int16_t start = LOCATION(LINE, COL);  // validated even for an empty text
  const int length = static_cast<int>(std::min(S.size(), size_t{255}));
  const uint16_t count = CellsFrom(start, length);
  PCSCREEN* cell = &(*VSCREEN)[start];
  for (uint16_t i = 0; i < count; ++i) cell[i] = PCSCREEN{static_cast<uint8_t>(S[i]), ATTRIB};
}

uint16_t CellsFrom(int16_t index, int count) {
  if (index < 1 || index > kScreenCells || count <= 0) return 0;
  // From index 1999 a count of 5 gives min(5, 2000 - 1999 + 1) = 2.
  return static_cast<uint16_t>(std::min(count, kScreenCells - index + 1));
}

void SETCURSORSIZE(int16_t TOP, int16_t BOTTOM) {
  // Both scan lines are packed into one word and split again: 11 and 12 make 0x0B0C. A BOTTOM
  // outside 0 to 255 would change the top line as well.
  const uint16_t cx = static_cast<uint16_t>(TOP * 256 + BOTTOM);
  BiosSetCursorType(static_cast<uint8_t>(cx >> 8), static_cast<uint8_t>(cx & 0xFF));
}

void NORMALCURSOR() {
  // The mode is asked for anew here, not taken from MODE.
  if (VIDEOMODE() == MONO) {
    SETCURSORSIZE(11, 12);
  } else {
    SETCURSORSIZE(6, 7);
  }
}

void CURSOROFF() { SETCURSORSIZE(kCursorHidden, 0); }

void SETBLINKBIT(SWITCH INDICATOR) {
  PortOut(static_cast<uint16_t>(BLINKCONTROL), INDICATOR == ON ? kBlinkDisabled : kBlinkEnabled);
}

void UPDATERESTORESCREEN() {
  ORIGCURSX = static_cast<int16_t>(WHEREX());
  ORIGCURSY = static_cast<int16_t>(WHEREY());
  SaveVideo(DOSSCREEN.cells);
}

void RESTOREORIGINALSCREEN() {
  RestoreVideo(DOSSCREEN.cells);
  GOTOXY(ORIGCURSX, ORIGCURSY);
  RESTORESCREEN = false;
}

}  // namespace kelvane
