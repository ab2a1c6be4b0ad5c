// The DOS runtime: the DOS, BIOS and runtime services the units call.
// They are built on the current Host. This is the only door from the program's
// units to the machine: the units include this header and never a system
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace kelvane {

// --- Runtime start-up and ending ---------------------------------------------

// Binds `host` as the machine for the run and resets every piece of runtime
// state (exit procedures, console cursor, video memory, DOSERROR). The host
// must outlive the run.
void StartRuntime(const Host& host);

// The chain of exit procedures: each installed procedure saves the previous
// value and puts it back when it runs, so that the chain goes on.
using ExitProcedure = void (*)();
extern ExitProcedure EXITPROC;

// Ends the program: runs the exit procedures, last installed first, each
// cleared before it is called, then ends with the low 8 bits of `code`. An
// end asked for from outside (a signal, a hang-up, the end of the terminal's
// input) that a wait of the host reports ends here too, with 128 + signal.
[[noreturn]] void Halt(int code);

// The end for a failure that no routine tests: the exit procedures run, then
// one line naming the DOS error number goes to standard error, and the exit
// code is that number.
[[noreturn]] void RunError(int dos_error);

// The same end with a report of one's own: the exit procedures run (so the
// user's screen is back), then `line` goes to standard error, and the exit
// code is `code`.
[[noreturn]] void FailWith(int code, std::string_view line);

// One line for standard error (its line end included), after the console
// text written so far.
void WriteStandardError(std::string_view text);

// --- Command line, environment, directories, clock ---------------------------

// Parameters are the words of the command tail, split at runs of characters
// with codes up to 32; there is no quoting.
int ParamCount();
std::string ParamStr(int index);  // 1-based; "" outside 1..ParamCount()

std::string GETENV(std::string_view name);  // "" when not set
// The process arguments as given, and a host path in DOS form ("" where
// none leads to exactly that file), for programs with options of their own.
std::vector<std::string> ProgramArguments();
std::string DosNameOfHostPath(std::string_view host_path);
std::string DosTextOfHostText(std::string_view host_text);
// A program word as typed on this host, as the DOS name the reminder runs
// it by (see HostProcess::ProgramName).
[[nodiscard]] std::string DosProgramName(std::string_view word, std::string* why);
// A line of standard input (false at its end; an end asked for meanwhile,
// a Ctrl-C on the Windows console, ends the program), and whether a person
// types there.
[[nodiscard]] bool ReadInputLine(std::string* line);
bool InputIsTerminal();
// The current directory of the current drive: "C:\WORK", or "C:\" at the root.
std::string CurrentDir();
// The full path of the running program (what DOS puts behind the
// environment strings).
std::string ProgramPath();
// What the program's folder is, where its default file lies (see
// HostProcess::ProgramFolder).
OwnFolder ProgramFolder();

void GETDATE(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& day_of_week);
void GETTIME(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
// Unix time (seconds since 1970 UTC) of a local date and time of this machine.
int64_t LocalUnixTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute);

// --- Directory search and path splitting -------------------------------------

extern int DOSERROR;  // error of the last FINDFIRST or EXEC; 0 = none
extern int INOUTRES;  // pending I/O error code of the runtime; 0 = none

struct SEARCHREC {
  std::string NAME;
};

// Looks for an ordinary file matching `path` (attribute 0: no directories,
// hidden or system files). Sets DOSERROR.
void FINDFIRST(std::string_view path, uint8_t attr, SEARCHREC& rec);

// Splits a path: `dir` through the last "\" or ":" (at most 67 characters
// kept), `name` up to the first "." after it (at most 8), `ext` from that "."
// on (at most 4, the dot included).
void FSPLIT(std::string_view path, std::string& dir, std::string& name, std::string& ext);

// Upper case of one character (a-z only).
char UPCASE(char c);

// --- Files of single bytes ---------------------------------------------------

struct ByteFile {
  int handle = -1;
};

// Opens an existing file for reading and writing; returns the I/O result
// (0 = opened) for the caller to test.
[[nodiscard]] int ResetFile(ByteFile& file, std::string_view name);
// Opens an existing file for reading only; the I/O result for the caller.
[[nodiscard]] int ResetFileForReading(ByteFile& file, std::string_view name);
// Creates the file anew (its old content stays until CloseFile commits the
// new); returns the I/O result for the caller to test.
[[nodiscard]] int RewriteFile(ByteFile& file, std::string_view name);
// RewriteFile for a name a person gave in the host's own terms: each part as
// written (OpenMode::kCreateAsWritten).
[[nodiscard]] int RewriteFileAsWritten(ByteFile& file, std::string_view name);
// How long an update waits for the lock of a file that another program
// holds, in steps of kLockRetryMilliseconds: a log-in must never hang on it.
constexpr int kLockWaitSeconds = 5;
constexpr int kLockRetryMilliseconds = 100;
// Called once when an update has to wait for a lock, to say so.
using LockWaitNotice = void (*)();
// Opens an existing file for a read-modify-write under its lock (held until
// CloseFile, which commits what was written); the I/O result for the caller.
// While another program holds the lock, `waiting` (when given) is called
// once and the lock is asked for again for up to kLockWaitSeconds; an end
// asked for meanwhile (Ctrl-C, a signal) ends the program at once. Still
// held then: kSharingViolation.
[[nodiscard]] int UpdateFile(ByteFile& file, std::string_view name, LockWaitNotice waiting = nullptr);
// Which file is open (see Host::FileIdentity); "" when none is.
std::string FileIdentity(ByteFile& file);
// The host's own name of the file `name` leads to (see HostFiles::HostPath).
std::string HostPathOf(std::string_view name);
// Whether a file under this name is hidden from the directory search by its
// name alone (see HostFiles::HidesByName).
bool NameHidesFile(std::string_view name);
// Why the last open, write or close of a file failed, in the host's words
// ("" when it gave none; see HostFiles::FailureReason).
std::string FileFailureReason();
// Reads up to `n` bytes and returns the count. A failure is a runtime error.
[[nodiscard]] size_t BlockRead(ByteFile& file, uint8_t* buffer, size_t n);
// Writes `n` bytes and returns the count written, short when the disk is
// full. Any other failure is a runtime error.
[[nodiscard]] size_t BlockWrite(ByteFile& file, const uint8_t* data, size_t n);
// True when no byte of the file remains unread.
bool FileEof(ByteFile& file);
// Closes the file; for a created file this commits its new content. Returns
// the I/O result (0 = closed and committed) for the caller to test.
[[nodiscard]] int CloseFile(ByteFile& file);
// Closes the file without committing anything: a created file is not made,
// an updated one keeps its content and lets go of its lock. A file no longer
// open (the run's end drops every open file) is left alone.
void DiscardFile(ByteFile& file);
// Closes a file opened for reading only: it commits nothing, so a close that
// fails loses nothing of what was read, and is not reported.
void CloseAfterReading(ByteFile& file);

// --- Programs -----------------------------------------------------------------

// Runs the program at `path` with the parameter text `params`; sets DOSERROR
// and, for a program that was started, how it ended (LastChildExit).
void EXEC(std::string_view path, std::string_view params);
// How the program of the last EXEC ended; all 0 when none was started.
ChildExit LastChildExit();

// --- Console text (the runtime's screen driver) --------------------------------

// Console text goes to the user's terminal while the user's own screen is
// shown, and into the screen cells at the cursor (scrolling the 25 lines)
// while the program's full screen is shown. After EXEC, until the cells are
// drawn into again, the screen shows what the program run left, and console
// text goes there, under its last line (as DOS writes at the cursor the
// program left).
void ConsoleWrite(std::string_view text);
void ConsoleWriteLn(std::string_view text = {});
// Text in the host's own encoding (see HostConsole::WriteHostText), for
// standard output only: it is not drawn on the full screen.
void ConsoleWriteHostText(std::string_view text);
void GOTOXY(int x, int y);  // column, then line
int WHEREX();
int WHEREY();
void CLREOL();
// Waits for a key and returns its character (0 for keys without one).
char READKEY();
// DOS function 0Ch: the keys typed so far are dropped, so the next key read
// is one typed after this call.
void FlushKeyboard();

// --- Video memory and adapter ---------------------------------------------------

// Takes the terminal for the full screen now, before anything is drawn, and
// says where the full screen is shown (kHere: on it). Without this, drawing
// takes it; where there is none then, neither the cells nor console text
// reach the user.
[[nodiscard]] FullScreen TakeFullScreen();
// The 2000 cells of the text screen; element 0 is line 1, column 1.
PCSCREEN* VideoMemory();
// Copies the screen into `copy` (2000 cells): the screen now shown is the
// user's own.
void SaveVideo(PCSCREEN* copy);
// Copies `copy` back onto the screen: the user's own screen is shown again.
void RestoreVideo(const PCSCREEN* copy);
int BiosVideoMode();                                  // interrupt 10h function 0Fh
void BiosSetCursorType(uint8_t top, uint8_t bottom);  // interrupt 10h function 01h
void PortOut(uint16_t port, uint8_t value);           // the adapter's mode-control register
KeyStroke BiosReadKey();                              // interrupt 16h function 00h
// The cursor as the program last set it: the tests' window on it.
CursorState CurrentCursor();

// --- Speaker --------------------------------------------------------------------

void SOUND(uint16_t hertz);
void NOSOUND();
void DELAY(uint16_t milliseconds);

}  // namespace kelvane
