// Code page 437, the program's own character set, shown in UTF-8.
#pragma once

#include <cstdint>
#include <set>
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

// Names between a host that writes them in UTF-8 (on Windows, UTF-16 made
// UTF-8) and the program, whose names are code page 437. ASCII is the same
// in both; each run of non-ASCII bytes is translated on its own, and only
// where the way back gives the very same bytes:
// - a run of valid UTF-8 whose characters code page 437 all has becomes
//   those characters (the run "ü" is character 129), unless they in turn
//   read as valid UTF-8;
// - any other run (invalid UTF-8, or a character code page 437 lacks, such
//   as € or ł) stays as it stands, byte for byte.
// Back, a run that is valid UTF-8 was one kept as it stands; any other is
// code page 437 and becomes UTF-8, except a run of invalid UTF-8 this host
// passed as it stood, which the memory below tells.
struct Cp437NameMemory {
  std::set<std::string> kept;        // runs of invalid UTF-8 passed as they stood
  std::set<std::string> translated;  // code page 437 runs made from UTF-8
};

// Whether `text` holds a byte past ASCII (only then is there anything to
// translate).
bool BeyondAscii(std::string_view text);
// Whether `text` is valid UTF-8 throughout.
bool ValidUtf8(std::string_view text);
// A host name (or any host text) as the program sees it. With `memory`,
// notes what the way back must know.
std::string Cp437FromHostName(std::string_view utf8, Cp437NameMemory* memory = nullptr);
// A name of the program as the host writes it. False where a run could be
// either of two host names handed out (the same bytes kept as they stood and
// made from UTF-8): the name leads to neither.
bool HostNameFromCp437(std::string_view cp437, std::string* utf8, const Cp437NameMemory* memory = nullptr);

}  // namespace kelvane
