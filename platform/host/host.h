// The machine as the program sees it: the interfaces every host implements.
// The hosts: the Unix terminal host, the in-memory test host, the Windows
// console host. The DOS services in dos.h are built on them; nothing outside
// platform/ calls a host directly except the few lines of each main().
//
// A host never ends the program itself: a wait that is cut short (a signal,
// a hang-up, the end of the input) returns an EndEvent, and the DOS runtime
// ends the program with its exit procedures. Terminate is the runtime's own
// last step.
//
// Every name that crosses this interface is in DOS form (C:\HOME\USER\WORK.KVC,
// a PATH of ";"-separated entries); translating to and from the host's own
// names is the host's job (HostFiles::HostPath alone hands one out, for
// showing a person which file is meant). No POSIX or Windows type appears
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct DosDate {
  uint16_t year = 1980, month = 1, day = 1, day_of_week = 2;
};

struct DosTime {
  uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// One screen cell, in the adapter's own byte order.
struct PCSCREEN {
  uint8_t CHARACTER = ' ';
  uint8_t ATTRIBUTE = 7;
  bool operator==(const PCSCREEN&) const = default;
};

constexpr int kScreenLines = 25;
constexpr int kScreenColumns = 80;
constexpr int kScreenCells = kScreenLines * kScreenColumns;

// The hardware cursor as the program last set it.
struct CursorState {
  int x = 1, y = 1;             // column 1-80, line 1-25
  uint8_t top = 6, bottom = 7;  // scan lines; top with bit 5 set hides it
  bool visible() const { return (top & 0x20) == 0; }
};

// One keystroke as the BIOS keyboard service reports it.
struct KeyStroke {
  uint8_t scan = 0;   // PC scan code of the key
  uint8_t ascii = 0;  // character, 0 for keys without one
};

// The DOS error numbers the hosts report (0: no error). Any other number
// may come too: it has no text in the program's table.
enum DosError : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kBadEnvironment = 10,
  kBadFormat = 11,
  kNoMoreFiles = 18,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,  // another program holds the file's lock now
  kLockViolation = 33,     // the file cannot be locked at all
  kDiskFull = 39,
  kFileExists = 80,
};

// Why a wait ended without its result: the program is asked to end from
// outside. `signal` is the number of the Unix signal the end stands for (a
// hang-up and the end of the terminal's input: SIGHUP, 1; on Windows the
// nearest one), so that the program ends with 128 + signal.
struct EndEvent {
  enum class Kind { kNone, kSignal, kHangUp, kInputEnded };
  Kind kind = Kind::kNone;
  int signal = 0;
  explicit operator bool() const { return kind != Kind::kNone; }
};

// How a program that ran has ended: by itself with its exit code, or ended
// by a signal (Unix only; a Windows program always has an exit code).
struct ChildExit {
  uint32_t code = 0;  // its exit code; 0 when a signal ended it
  int signal = 0;     // the signal that ended it, 0 when none did
  bool failed() const { return code != 0 || signal != 0; }
  bool operator==(const ChildExit&) const = default;
};

// What a wait for a key brought: a key, or (when `end` is set) an end.
struct KeyEvent {
  KeyStroke key;
  EndEvent end;
};

// What a wait for a line of input brought: a line (`got`), the end of the
// input (neither `got` nor `end`), or (when `end` is set) an end.
struct LineEvent {
  bool got = false;
  std::string line;
  EndEvent end;
};

// How a file is opened. kReadWrite opens an existing file for reading and
// writing (a read-only file is refused). kCreate replaces the file: what is
// written becomes its content only when CloseFile commits it, so that an
// interrupted save leaves the old content whole.
// kCreateAsWritten is kCreate for a name a person gave in the host's own
// terms: each part is the host name as written, never another entry that
// differs from it only in case, and a directory that is not there is
// kPathNotFound (on a host whose names are told apart without regard to
// case anyway, the same as kCreate).
// kRead opens an existing file for reading only, for programs that must not
// need write access to look at a file.
// kUpdate opens an existing file for a read-modify-write: it takes the
// file's exclusive advisory lock and holds it until CloseFile, reads the
// content as it then stands, and what is written replaces that content when
// CloseFile commits it (nothing written: the file is left as it is). Every
// writer of the file takes this lock, so no change is lost between writers.
// The open never waits for the lock: while another program holds it the
// open fails with kSharingViolation (the runtime tries again, for a bounded
// time); where the file cannot be locked at all, it fails with
// kLockViolation rather than go on unlocked. Temporary files that an earlier
// save of the file left when it was killed are removed once the lock is held.
// Whatever the mode, only a regular file is opened (kAccessDenied otherwise), and
// never in a way that can wait on a device or a pipe.
enum class OpenMode { kReadWrite, kCreate, kRead, kUpdate, kCreateAsWritten };

// Files and directories, by DOS name. Every call returns a DosError.
class HostFiles {
 public:
  virtual ~HostFiles() = default;
  // The DOS directory search with attribute 0: 0 when an ordinary file
  // matches `pattern` (wildcards * and ? in its last part), otherwise
  // kFileNotFound, kPathNotFound or kNoMoreFiles.
  [[nodiscard]] virtual int FindFirst(std::string_view pattern) = 0;
  // Opens a file: 0 and a handle >= 0, else the error.
  [[nodiscard]] virtual int OpenFile(std::string_view name, OpenMode mode, int* handle) = 0;
  // Reads up to n bytes; *got is the count (0 at the end).
  [[nodiscard]] virtual int ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) = 0;
  // Bytes left between the read position and the end of the file.
  virtual uint64_t Remaining(int handle) = 0;
  // Writes n bytes; *written may be short when the disk is full, with 0
  // returned.
  [[nodiscard]] virtual int WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) = 0;
  // Closes; for a kCreate or kUpdate file this commits the new content (on
  // an error the old content is still in place).
  [[nodiscard]] virtual int CloseFile(int handle) = 0;
  // Closes without committing: a kCreate file is not made (an old one under
  // its name stays as it was), a kUpdate file keeps its content and lets go
  // of its lock, nothing written reaches the file. kInvalidHandle for a
  // handle that is not open.
  [[nodiscard]] virtual int DiscardFile(int handle) = 0;
  // Which file an open handle holds: the host's own name of it with every
  // link resolved (for a kCreate handle: of the file its commit will write),
  // equal for two handles exactly when they reach the same file, and a name
  // that DosName turns into one leading to that very file. "" for a handle
  // that is not open.
  virtual std::string FileIdentity(int handle) = 0;
  // The host's own name of the file a DOS name leads to, as the system names
  // it, for telling a person which file is meant: absolute, every link
  // resolved, "." and ".." gone (the native path on Windows), in the host's
  // own encoding (the bytes the file system holds on Unix, UTF-8 on
  // Windows). A program name that the directory search finds by a host's
  // .EXE rule (a program file NAME found as NAME.EXE) leads to that
  // program. Where the name leads to no file, its directory's name so
  // resolved with the last part as given. The same as FileIdentity of a
  // handle open on that file; "" for a name that can lead nowhere (another
  // drive).
  virtual std::string HostPath(std::string_view dos_name) = 0;
  // Whether a file under this DOS name is left out of the directory search
  // for its name alone, whatever its attributes (on Unix, a last part that
  // begins with "."): a file made under it is never found. False where
  // hiding is an attribute of its own.
  virtual bool HidesByName(std::string_view dos_name) = 0;
  // Why the last OpenFile, WriteFile or CloseFile that failed did, in the
  // host's own words, for a person (code page 437, starting with a
  // capital: "Permission denied", "The file is read-only"); "" where the
  // host has none, and after an open or close that did not fail (a write
  // cut short by a full disk keeps its reason).
  virtual std::string FailureReason() = 0;
};

// The program's own folder, where its default file lies: the folder that
// holds the program (kBeside), each user's configuration folder standing in
// for an installed copy's (kUsers), or none at all (kNone: an installed copy
// whose user has no home that can be told, or a folder that no DOS name
// leads to exactly), so that no default file exists.
struct OwnFolder {
  enum class Kind { kBeside, kUsers, kNone };
  Kind kind = Kind::kBeside;
  // kUsers: the host's own name of the folder, in the host's encoding, for
  // telling a person where the file belongs. kNone: why there is none, in
  // code page 437, for a person.
  std::string host_name;
  std::string why;
};

// The process: its command line, environment, the programs it runs, its end.
class HostProcess {
 public:
  virtual ~HostProcess() = default;
  // The command tail: the words of the command line joined by blanks, host
  // paths already turned into DOS form.
  virtual std::string CommandTail() = 0;
  // The process arguments as given, for programs that parse options of their
  // own (no splitting, no conversion).
  virtual std::vector<std::string> Arguments() = 0;
  // A variable's value, "" when it is not set. PATH and COMSPEC in DOS form.
  virtual std::string GetEnv(std::string_view name) = 0;
  // Current directory: drive, colon, backslash and path, no closing
  // backslash except at the root ("C:\HOME\USER", "C:\").
  virtual std::string CurrentDirectory() = 0;
  // Full DOS name of the running program ("" when the host cannot tell, or
  // when it has no folder of its own).
  virtual std::string ProgramPath() = 0;
  // What the folder of ProgramPath is (see OwnFolder).
  virtual OwnFolder ProgramFolder() = 0;
  // A host path in DOS form ("/home/user/w.kvc" -> "C:\home\user\w.kvc");
  // "" where no DOS name leads to exactly that file (on Unix, a name
  // holding a backslash).
  virtual std::string DosName(std::string_view host_path) = 0;
  // Host text that is no path (an option's value, a line typed) in the
  // program's code page 437, its characters beyond ASCII taken as in names.
  virtual std::string DosText(std::string_view host_text) = 0;
  // A program as a person names it on this host for a backup command, in
  // DOS form: a host path in a form of the host's own (on Unix: absolute,
  // under the home folder, or relative to the current directory, made
  // absolute here) turned into its DOS name; a name that is already a DOS
  // name (or one for the search along PATH) as written, a relative one left
  // for the caller to make absolute. "" where no DOS name leads to that
  // program, with *why saying why and what to write, for a person (code
  // page 437).
  virtual std::string ProgramName(std::string_view word, std::string* why) = 0;
  // Runs a program and waits for it: 0 when it was started, else the
  // DosError. *exit (when given) is set to how a started program ended;
  // *end (when given) is set when the program is to end because of what
  // came while the child ran.
  [[nodiscard]] virtual int Exec(std::string_view path, std::string_view params, EndEvent* end = nullptr,
                                 ChildExit* exit = nullptr) = 0;
  // The last step of every end, after the exit procedures: leaves the
  // terminal as it was found and ends the process (or, for the in-memory
  // host, the run) with this exit code. Called by the runtime only.
  [[noreturn]] virtual void Terminate(int code) = 0;
};

// The local clock.
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual DosDate GetDate() = 0;
  virtual DosTime GetTime() = 0;
  // Seconds since 1970-01-01 00:00 UTC of a date and time on this machine's
  // local clock (its time zone and summer time applied).
  virtual int64_t UnixTime(const DosDate& date, const DosTime& time) = 0;
  // A real wait; cut short, with the end, when the program is to end.
  [[nodiscard]] virtual EndEvent Delay(uint16_t milliseconds) = 0;
};

// The line-mode console: text while the user's own screen is shown.
class HostConsole {
 public:
  virtual ~HostConsole() = default;
  // Console text (code page 437 bytes); the host may hold it back until
  // FlushConsole. 0, or the DosError of a write that failed (reported once;
  // the text is dropped).
  [[nodiscard]] virtual int WriteConsole(std::string_view text) = 0;
  // Text already in the host's own encoding (a HostPath, say), added as it
  // stands after the console text before it; 0 or the DosError as for
  // WriteConsole.
  [[nodiscard]] virtual int WriteHostText(std::string_view text) = 0;
  // Writes out the console text held back: 0, or the DosError as above.
  [[nodiscard]] virtual int FlushConsole() = 0;
  // One line of a report for standard error, line end included.
  virtual void WriteError(std::string_view text) = 0;
  // One line of standard input without its line end, the end of the input,
  // or the end of the program when it is asked for while the line is read.
  [[nodiscard]] virtual LineEvent ReadLine() = 0;
  // Whether standard input is a terminal a person types at.
  virtual bool InputIsTerminal() = 0;
};

// Where the full screen is shown once a run asks for it.
enum class FullScreen {
  kHere,      // on this run's terminal, now taken over
  kNowhere,   // there is no terminal to show it on
  kInWindow,  // in a terminal window opened for it, by a run of the program
              // there: this run has nothing more to show
};

// The full screen, its keys and its speaker.
class HostScreen {
 public:
  virtual ~HostScreen() = default;
  // BIOS video mode: 7 for monochrome, 3 for colour text.
  virtual int VideoMode() = 0;
  // Takes the terminal over for the full screen; where there is none to
  // take, whether a window was opened for it instead.
  [[nodiscard]] virtual FullScreen OpenScreen() = 0;
  // Shows the 2000 cells and the cursor; only valid while the screen is open.
  virtual void ShowScreen(const PCSCREEN* cells, const CursorState& cursor) = 0;
  // Gives the user's own screen back.
  virtual void CloseScreen() = 0;
  // Console text (code page 437) on the screen as a program run from it left
  // it (after Exec, before the next ShowScreen): at that screen's cursor,
  // under the program's last line, with the cursor shown after it. Only
  // while the screen is open.
  virtual void WriteOnScreen(std::string_view text) = 0;
  // Drops the keys typed so far: the next ReadKey waits for one typed later.
  virtual void DropTypedKeys() = 0;
  // The adapter's blink bit (mode-control register): true = attribute bit 7
  // blinks.
  virtual void SetBlink(bool blink) = 0;
  // Waits for one keystroke, or for the end of the program (see EndEvent).
  [[nodiscard]] virtual KeyEvent ReadKey() = 0;
  virtual void Sound(uint16_t hertz) = 0;
  virtual void NoSound() = 0;
};

// The whole machine: its five parts, each implemented by a part of the host
// itself. For a host whose one object is all five parts (the in-memory host)
// the same object stands in each place.
struct Host {
  HostFiles& files;
  HostProcess& process;
  HostClock& clock;
  HostConsole& console;
  HostScreen& screen;
};

}  // namespace kelvane
