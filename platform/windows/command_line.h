// The process command line of Windows split into arguments, by the rules the
// C runtime of Windows programs follows. Pure, so that it can be tested on
// any system; spares the program loading the shell library at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// The first argument, the program's name, ends at the first blank or tab
// outside double quotes, and its quotes are dropped; backslashes are plain
// characters in it. In the other arguments, blanks and tabs outside quotes
// separate; 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted part, 2n+1 give n backslashes and a literal quote;
// two quotes inside a quoted part give one literal quote; other backslashes
// are plain characters.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);
// The parameter text: what follows the program's name, as SplitCommandLine
// ends that name (blanks included).
std::u16string_view ParameterText(std::u16string_view line);

// A path as Windows takes it, in DOS form: Windows also separates the parts
// of a name with '/', DOS names only with '\' ("./work.kvc" -> ".\work.kvc").
// Where the word may be a switch (IsSwitchWord: /F), a switch is left as it
// is.
std::string DosFormOfPath(std::string_view word, bool may_be_switch);

}  // namespace kelvane
