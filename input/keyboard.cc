/*
 * Reads one key at a time through a replaceable reader into two globals, which the next read
 * overwrites.
 */
#include "input/keyboard.h"

#include "platform/dos/dos.h"

namespace kelvane {

uint8_t SCAN = 0;
uint8_t ASCII = 0;
KeyReader SCANADDR = GETSCAN1;

void InitKeyboard() {
  SCAN = 0;
  ASCII = 0;
  SCANADDR = GETSCAN1;
}

void GETSCANCODE() { SCANADDR(); }

void GETSCAN1() {
  KeyStroke key = BiosReadKey();
  SCAN = key.scan;
  ASCII = key.ascii;
}

void PRESSANYKEY() { GETSCANCODE(); }

}  // namespace kelvane
