// Text helpers: split, count nouns (3 days), pad, centre, trim, upper case.
// Texts are code page 437 strings of at most 255 characters; every routine
// returns new text and leaves its arguments alone.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

constexpr size_t kMaxText = 255;

// Cuts `s` to its first 255 characters.
std::string Cap255(std::string s);

// The text in front of / behind the first TARGET in SOURCE (bytes compared
// exactly). When TARGET does not occur, BEFORE gives all of SOURCE and AFTER
// "". An empty TARGET is found at position 1 of a non-empty SOURCE; nothing
// is found in an empty SOURCE.
std::string BEFORE(const std::string& SOURCE, const std::string& TARGET);
std::string AFTER(const std::string& SOURCE, const std::string& TARGET);
// "1 day", "3 days": the number, a blank, THING, and "s" unless NUM is 1.
std::string PLURAL(int32_t NUM, const std::string& THING);
std::string REPLICATE(char PAD, uint8_t NUM);
// STR with NEW written over it from position POS (1-based) on; positions
// between the end of STR and POS hold PAD. NEW is cut so that it ends at
// position 255 at the latest. POS 0 lies in front of the text: the first
// character of NEW is lost there and the rest goes from position 1 on.
std::string OVERLAY(const std::string& NEW, const std::string& STR, uint8_t POS, char PAD);
// Exactly WIDTH characters: STR cut to its first WIDTH, then PAD behind it
// (LEFT), in front of it (RIGHT), or half in front and the rest, the odd one
// included, behind it (CENTRE).
std::string LEFT(const std::string& STR, uint8_t WIDTH, char PAD);
// RIGHT pads in front, but a long STR still loses its end, as in LEFT.
std::string RIGHT(const std::string& STR, uint8_t WIDTH, char PAD);
std::string CENTRE(const std::string& STR, uint8_t WIDTH, char PAD);
// OPT "L" leading, "T" trailing, "B" both (any case); other options change
// nothing.
std::string STRIP(const std::string& STR, char OPT, char CH);
// Letters a-z only; every other byte, code page 437 letters included, stays.
std::string UPPERCASE(const std::string& STR);

}  // namespace kelvane
