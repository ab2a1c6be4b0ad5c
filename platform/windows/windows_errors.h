// Windows error numbers as the DOS error numbers the program knows. Pure, so
// that the table can be tested on any system.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace kelvane {

// The DOS error for a failed file call; `other` where DOS has no word for it.
// Windows keeps the DOS numbers for the errors DOS had (up to 88), so those
// pass through unchanged.
int DosErrorOfWindows(uint32_t error, int other);

// The DOS error for a program that could not be started: missing 2, a bad
// directory part or name 3, refused 5, out of memory 8, not a program 11,
// anything else 31 (outside the table of texts).
int ExecErrorOfWindows(uint32_t error);

// Whether a failed write means the disk is full (the write then stops short).
bool IsDiskFullWindows(uint32_t error);

}  // namespace kelvane
