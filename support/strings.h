// Text helpers on code page 437 strings of at most 255 characters. Every
// routine returns new text and leaves its arguments alone.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

constexpr size_t kMaxText = 255;

// Cuts `s` to its first 255 characters.
std::string Cap255(std::string s);

std::string BEFORE(const std::string& SOURCE, const std::string& TARGET);
std::string AFTER(const std::string& SOURCE, const std::string& TARGET);
// "1 day", "3 days": the number, a blank, THING, and "s" unless NUM is 1.
std::string PLURAL(int32_t NUM, const std::string& THING);
std::string REPLICATE(char PAD, uint8_t NUM);
std::string OVERLAY(const std::string& NEW, const std::string& STR, uint8_t POS, char PAD);
std::string LEFT(const std::string& STR, uint8_t WIDTH, char PAD);
std::string RIGHT(const std::string& STR, uint8_t WIDTH, char PAD);
std::string CENTRE(const std::string& STR, uint8_t WIDTH, char PAD);
// OPT "L" leading, "T" trailing, "B" both (any case); other options change
// nothing.
std::string STRIP(const std::string& STR, char OPT, char CH);
std::string UPPERCASE(const std::string& STR);

}  // namespace kelvane
