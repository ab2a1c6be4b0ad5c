// The full screen shown when a backup is due, and its colour scheme.
#pragma once

#include <cstdint>
#include <string>

#include "app/config.h"

namespace kelvane {

extern uint8_t BACKCOL;  // background shading
extern uint8_t SHADCOL;  // drop shadows
extern uint8_t NORMCOL;  // normal text, lines, history lines, question box
extern uint8_t BOLDCOL;  // box backgrounds, titles, highlighted letters

// Start-up: the colour scheme until INITFORCOLOUR or INITFORMONO picks one.
void InitMainScreen();

void INITFORCOLOUR();
void INITFORMONO();
void OPENSCREEN();
void BOTTOMLINE();
// `text` centred on line 25, its capital letters (the keys) in BOLDCOL.
void HelpLine(const std::string& text);
void DISPLAYDATES();
void ONEDATE(int16_t LINE, BACKHISTTYPE ADATE);
// The 41 characters of a used history entry as its line shows them
// ("A ...... 5 March, 1991 .......... 2:05 pm").
std::string HistoryLineText(const BACKHISTTYPE& ADATE);

}  // namespace kelvane
