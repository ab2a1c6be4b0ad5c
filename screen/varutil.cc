/*
 * Splits a word into character and attribute and copies that cell along a run.
 */
#include "screen/varutil.h"

namespace kelvane {

void FILLWORD(PCSCREEN* VARIABLE, uint16_t COUNT, uint16_t DATA) {
  const PCSCREEN cell{static_cast<uint8_t>(DATA & 0xFF), static_cast<uint8_t>(DATA >> 8)};
  for (uint16_t i = 0; i < COUNT; ++i) VARIABLE[i] = cell;
}

}  // namespace kelvane
