// Bytes from a terminal turned into keys as the PC BIOS reports them.
// Bytes read in raw mode become scan code and character pairs of a US
// keyboard. Pure functions of the bytes and of whether more bytes may still
// come, so that the whole table of terminal sequences can be tested without a
// terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host/host.h"

namespace kelvane {

struct DecodedKey {
  // Bytes taken from the front of the input. 0: the bytes so far may be the
  // start of a longer sequence, so wait for more (never when the caller says
  // no more bytes will come, unless the input is empty).
  size_t length = 0;
  // False when the bytes taken were a sequence that stands for no PC key (an
  // unknown or malformed sequence, a character outside code page 437): they
  // are dropped whole rather than read as stray keys.
  bool has_key = false;
  KeyStroke key;
};

// Decodes the first key in `bytes`. `no_more_bytes` is true once nothing
// further arrived within the Esc wait: a lone Esc is then the Esc key, and an
// unfinished sequence is dropped (Esc with "[" or "O" alone is Alt with that
// key, as a terminal sends it).
//
// Understood: xterm, VT220, rxvt, the Linux console, tmux and screen, in CSI
// and SS3 form, with 7- and 8-bit introducers; modifier parameters such as
// Ctrl or Shift in "\x1b[1;5A" are ignored (the plain key is reported). Alt
// comes as an Esc prefix or as the meta bit 0x80 on a byte that is not part
// of a UTF-8 character; UTF-8 characters of code page 437 give that character
// with scan code 0, as the Alt+keypad entry does.
DecodedKey DecodeKey(std::string_view bytes, bool no_more_bytes);

// The wait for the rest of an escape sequence, in milliseconds: ESCDELAY's
// value when it is a plain decimal number (at most 60000), else 25.
int EscWaitMilliseconds(std::string_view escdelay);

}  // namespace kelvane
