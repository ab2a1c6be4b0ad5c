// INTHIGH: puts two integers in order, the larger first.
#pragma once

#include <cstdint>

namespace kelvane {

// Exchanges the values when V1 < V2, so that afterwards V1 >= V2.
void INTHIGH(int16_t& V1, int16_t& V2);

}  // namespace kelvane
