// Boxes, frames, joined horizontal lines and drop shadows on the text screen.
// X is a column, Y a line: column first, unlike the cells of screen1.
// Start cells go through LOCATION (an off-screen one ends the program with its
// report); a run that passes column 80 goes on at the next line, and one that
// would pass the last cell is cut there.
#pragma once

#include <cstdint>

namespace kelvane {

// Start-up of the second screen unit (sets nothing the program reads).
void InitScreen2();

void FILLBOX(int16_t LOX, int16_t LOY, int16_t HIX, int16_t HIY, uint8_t CH, uint8_t ATTRIB);
void CLEARBOX(int16_t LOX, int16_t LOY, int16_t HIX, int16_t HIY, uint8_t ATTRIB);
// COL here and in DROPSHADOW is an attribute, not a column.
void CLEARSCREEN(uint8_t COL);
// SIZE 1 single, 2 double, 3 and 4 mixed; any other SIZE is a frame of blanks.
// A frame or line with both ends in one column draws only that column.
void FRAME(int16_t LOX, int16_t LOY, int16_t HIX, int16_t HIY, uint8_t ATTRIB, int16_t SIZE);
void DRAWBOX(int16_t LOX, int16_t LOY, int16_t HIX, int16_t HIY, uint8_t ATTRIB, int16_t SIZE);
void HLINE(int16_t Y, int16_t LOX, int16_t HIX, uint8_t ATTRIB, int16_t SIZE);
// Corners out of order (TOPX > BOTX or TOPY > BOTY) draw nothing.
void DROPSHADOW(int16_t TOPX, int16_t TOPY, int16_t BOTX, int16_t BOTY, uint8_t CH, uint8_t COL);

}  // namespace kelvane
