// FILLWORD: fills a run of screen cells with one character and attribute.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace kelvane {

// Stores DATA (attribute * 256 + character) into COUNT consecutive cells
// from VARIABLE upward. The caller keeps the run inside its array.
void FILLWORD(PCSCREEN* VARIABLE, uint16_t COUNT, uint16_t DATA);

}  // namespace kelvane
