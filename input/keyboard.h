// Waits for one key and gives its PC scan code and character.
#pragma once

#include <cstdint>

namespace kelvane {

extern uint8_t SCAN;   // scan code of the last key read
extern uint8_t ASCII;  // its character, 0 for keys without one
using KeyReader = void (*)();
extern KeyReader SCANADDR;  // the key reader GETSCANCODE calls

// Start-up of the unit: SCANADDR := GETSCAN1.
void InitKeyboard();

void GETSCANCODE();
void GETSCAN1();
void PRESSANYKEY();

}  // namespace kelvane
