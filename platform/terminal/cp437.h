// Code page 437, the program's own character set, shown in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// The UTF-8 glyph for a character: box drawing and shading as such, the
// control characters as their picture glyphs, 0 and 255 as a blank.
const char* Cp437Glyph(uint8_t c);

// Appends `text` in UTF-8. With `act_on_controls`, bell, backspace, tab, line
// feed and carriage return pass through to act as on a terminal; every other
// character, escape included, becomes its glyph, so no control sequence can
// come from the text.
void AppendCp437AsUtf8(std::string_view text, bool act_on_controls, std::string* out);

}  // namespace kelvane
