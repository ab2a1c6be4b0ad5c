// How kvconfig takes the backup command: its program as the user names it
// on this host, stored in the form under which the reminder finds that very
// program, or refused with what to write instead.
#pragma once

#include <string>

namespace kelvane::kvconfig {

// The backup command typed as `host_command` (host text: the program word,
// then its parameters after a blank), as it is to be stored: the program
// word as the DOS name the reminder runs it by (see DosProgramName), the
// parameters in code page 437. "" with *why (one line, saying what to
// write) where the command cannot be stored, or where the reminder, given
// it, would not run that program: a name it would take for no program
// (fatal error 3), or a program with a directory that it would not find
// there (error 4) or find as another file. A name without a directory is
// looked for along PATH where the reminder runs, so it is taken as it is.
std::string StoredCommand(const std::string& host_command, std::string* why);

}  // namespace kelvane::kvconfig
