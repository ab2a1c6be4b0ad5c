// Runs the configured backup program: finds it along PATH and runs it.
#pragma once

#include <string>

namespace kelvane {

// Splits BACKCOMM into program and parameters, finds the program, runs it on
// a cleared screen and returns once it has ended. The parameters reach the
// program in the case they were written in; BACKCOMM is left as it is. A
// program that is not executable, not found or cannot be started ends the
// run with fatal error 3, 4 or 5, and so does a program path (the program's
// or the command interpreter's) or command line that would have to be cut
// at 255 characters.
void EXECUTEBACKUP();
// The path under which program name S is found, "" when it is not, or
// kNotExecutable for an extension other than EXE, COM or BAT.
inline constexpr const char* kNotExecutable = " not executable";
std::string FINDFILE(const std::string& S);
// The text of a DOS error number as the fatal report names it.
std::string DosErrorText(int code);

}  // namespace kelvane
