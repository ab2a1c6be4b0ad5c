// The keys of a PC keyboard with the US layout, as its BIOS reports them: a
// scan code and a character. The one table of them: every host makes its
// keystrokes from it, and the program's questions know their answers by it.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace kelvane {

// Scan codes of the keys that are known by their key rather than by a
// character. The keypad's digits share the cursor keys' codes (Ins is 0, End
// 1, Down 2 ...); its 5 is kCentre.
namespace pc_key {
constexpr uint8_t kEsc = 1, kBackspace = 14, kTab = 15, kEnter = 28;
constexpr uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kCentre = 76, kRight = 77;
constexpr uint8_t kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
constexpr uint8_t kKeypadStar = 55, kKeypadMinus = 74, kKeypadPlus = 78;
}  // namespace pc_key

// A key that types no character.
constexpr KeyStroke PlainKey(uint8_t scan) { return {scan, 0}; }

// Function key n, 1 to 12: F1 ... F10 are 59 ... 68, F11 and F12 133 and 134.
constexpr KeyStroke FunctionKey(int n) { return PlainKey(static_cast<uint8_t>(n <= 10 ? 58 + n : 122 + n)); }

namespace pc_key_detail {
// Scan codes of the printable ASCII characters, 32 to 126; the shifted
// character has the scan code of its key.
// clang-format off
constexpr uint8_t kPrintableScan[95] = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // 0-9 :;<=>?
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // @A-O
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // P-Z [\]^_
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // `a-o
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,      // p-z {|}~
};
// clang-format on
}  // namespace pc_key_detail

// The key that types the ASCII character `c` on a US keyboard, as the BIOS
// reports it: 'y' is {21, 'y'}, 'Y' {21, 'Y'}, 13 Enter {28, 13}, 27 Esc
// {1, 27}, 8 Backspace {14, 8}, 9 Tab {15, 9}, 1-26 Ctrl with a letter, 0
// Ctrl+2 {3, 0}, 127 Ctrl+Backspace {14, 127}. Characters from 128 on give
// scan code 0 (typed as Alt+keypad digits).
constexpr KeyStroke KeyForChar(uint8_t c) {
  using pc_key_detail::kPrintableScan;
  if (c >= 32 && c <= 126) return {kPrintableScan[c - 32], c};
  // clang-format off
  switch (c) {
    case 0: return {3, 0};
    case 8: return {pc_key::kBackspace, 8};
    case 9: return {pc_key::kTab, 9};
    case 13: return {pc_key::kEnter, 13};
    case 27: return {pc_key::kEsc, 27};
    case 28: return {43, 28};
    case 29: return {27, 29};
    case 30: return {7, 30};
    case 31: return {12, 31};
    case 127: return {pc_key::kBackspace, 127};
    default: break;
  }
  // clang-format on
  if (c >= 1 && c <= 26) return {kPrintableScan['a' + c - 1 - 32], c};  // Ctrl with the letter
  return {0, c};
}

// Alt with a key gives the key's scan code and no character; the top row
// 1 ... = has scan codes of its own (120-131), Alt+Tab too (165).
constexpr KeyStroke WithAlt(KeyStroke key) {
  if (key.scan >= 2 && key.scan <= 13) return PlainKey(static_cast<uint8_t>(key.scan + 118));
  if (key.scan == pc_key::kTab) return PlainKey(165);
  return PlainKey(key.scan);
}

}  // namespace kelvane
