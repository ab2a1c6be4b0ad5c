/*
 * Orders two integers in place; equal values stay as they are.
 */
#include "screen/intutil.h"

#include <utility>

namespace kelvane {

void INTHIGH(int16_t& V1, int16_t& V2) {
  if (V1 < V2) std::swap(V1, V2);
}

}  // namespace kelvane
