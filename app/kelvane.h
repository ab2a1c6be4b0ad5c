// The reminder program: start-up, command line, due test and fatal errors.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

// The version, from the build (project(VERSION)).
inline constexpr const char* VERSTR = KELVANE_VERSION;

extern bool FORCEBACKUP;      // "/F" given, or no backup recorded at all
extern int32_t LASTBACKUP;    // day of the last recorded backup; today if none
extern uint16_t DAYSELAPSED;  // days since then, never negative
extern bool ABORTED;          // the user cancelled at the prepare message

// The whole program: the units' start-ups in their order, INIT, the prompt
// loop, and the end with exit code 0. Does not return.
[[noreturn]] void KelvaneMain();

void INIT();
void TITLE();
void GETPARAM();
void GETDATES();
[[noreturn]] void EXITWITHMESSAGE();
[[noreturn]] void CRITICALERROR(int16_t NUM, const std::string& S);

// The configuration name that a command-line word `S` (DOS form) stands
// for: PROGDIR when it has no directory, ".KVC" when it has no extension.
// *fits is false when the name leads to no file whatever the disk holds:
// the DOS limits (a directory of 67 characters, a name of 8 and an
// extension of 4 with the dot) would cut a part of it, or it has no
// directory and the program no folder of its own (PROGDIR ""). The name
// returned is then the whole one, never a cut one, which could be another
// file.
std::string CompleteConfigName(const std::string& S, bool* fits);

// Days since the last recorded backup as the due test counts them: 0 when
// the first entry is empty or the last backup lies in the future. Needs
// GETDATES first.
uint16_t ElapsedDays();
// The due test: true when the note is enough and no reminder is needed.
bool WithinLimit();

// The two notice lines of the title box on the full screen (the first follows
// "Kelvane 2.03, ").
extern const char* const kScreenNotice[2];

}  // namespace kelvane
