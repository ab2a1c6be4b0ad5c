/*
 * Splits, pads, overlays, trims and upper-cases texts. The 255-character limit is held in two
 * ways: BEFORE, AFTER and PLURAL cap their result and OVERLAY, STRIP and UPPERCASE their input,
 * while the padding routines are bounded by a uint8_t width. No state is kept between calls, so
 * they may be called in any order.
 */
#include "support/strings.h"

#include <algorithm>
#include <string_view>

#include "platform/dos/dos.h"

namespace kelvane {

std::string Cap255(std::string s) {
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

std::string BEFORE(const std::string& SOURCE, const std::string& TARGET) {
  if (SOURCE.empty()) return "";
  size_t at = SOURCE.find(TARGET);
  if (at == std::string::npos) return Cap255(SOURCE);
  return Cap255(SOURCE.substr(0, at));
}

std::string AFTER(const std::string& SOURCE, const std::string& TARGET) {
  if (SOURCE.empty()) return "";
  size_t at = SOURCE.find(TARGET);
  if (at == std::string::npos) return "";
  // A match ends at or before the end of SOURCE, so the start given to substr is in range; a match
  // at the very end gives "".
  return Cap255(SOURCE.substr(at + TARGET.size()));
}

std::string PLURAL(int32_t NUM, const std::string& THING) {
  std::string s = std::to_string(NUM) + " " + THING;
  if (NUM != 1) s += 's';
  return Cap255(std::move(s));
}

std::string REPLICATE(char PAD, uint8_t NUM) { return std::string(NUM, PAD); }

std::string OVERLAY(const std::string& NEW, const std::string& STR, uint8_t POS, char PAD) {
  std::string area = Cap255(STR);
  const size_t str_len = area.size();
  // Filling all 255 places with PAD first means a gap before POS is already padded and the copy
  // below stays inside the buffer.
  area.resize(kMaxText, PAD);

  // Position 0 lies in front of the text: a character of NEW that would
  // land there is lost, the rest is written from position 1 on.
  std::string_view piece = NEW;
  size_t start = POS;
  if (start == 0) {
    if (!piece.empty()) piece.remove_prefix(1);
    start = 1;
  }
  // With start at 254 two places are left, so "XYZ" is cut to "XY".
  piece = piece.substr(0, kMaxText - (start - 1));
  std::copy(piece.begin(), piece.end(), area.begin() + static_cast<ptrdiff_t>(start - 1));

  // Drops unused padding: "XY" over "ab" at 5 keeps max(2, 4 + 2) = 6 characters.
  area.resize(std::max(str_len, start - 1 + piece.size()));
  return area;
}

std::string LEFT(const std::string& STR, uint8_t WIDTH, char PAD) {
  std::string s = STR.substr(0, WIDTH);
  s.resize(WIDTH, PAD);
  return s;
}

std::string RIGHT(const std::string& STR, uint8_t WIDTH, char PAD) {
  std::string s = STR.substr(0, WIDTH);
  // s is never longer than WIDTH, so the subtraction cannot wrap.
  return std::string(WIDTH - s.size(), PAD) + s;
}

std::string CENTRE(const std::string& STR, uint8_t WIDTH, char PAD) {
  std::string s = STR.substr(0, WIDTH);
  const size_t spare = WIDTH - s.size();
  const size_t front = spare / 2;
  return std::string(front, PAD) + s + std::string(spare - front, PAD);
}

namespace {

void PROCESSLEADING(std::string& s, char CH) {
  size_t n = 0;
  while (n < s.size() && s[n] == CH) ++n;
  s.erase(0, n);
}

void PROCESSTRAILING(std::string& s, char CH) {
  while (!s.empty() && s.back() == CH) s.pop_back();
}

}  // namespace

std::string STRIP(const std::string& STR, char OPT, char CH) {
  std::string s = Cap255(STR);
  switch (UPCASE(OPT)) {
    case 'L':
      PROCESSLEADING(s, CH);
      break;
    case 'T':
      PROCESSTRAILING(s, CH);
      break;
    case 'B':
      // A text made up wholly of CH is emptied here, which the trailing pass accepts.
      PROCESSLEADING(s, CH);
      PROCESSTRAILING(s, CH);
      break;
    default:
      break;
  }
  return s;
}

std::string UPPERCASE(const std::string& STR) {
  std::string s = Cap255(STR);
  for (char& c : s) c = UPCASE(c);
  return s;
}

}  // namespace kelvane
