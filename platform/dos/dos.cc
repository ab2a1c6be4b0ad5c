#include "platform/dos/dos.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_path.h"
#include "platform/host/console_fault.h"

namespace kelvane {

ExitProcedure EXITPROC = nullptr;
int DOSERROR = 0;
int INOUTRES = 0;

namespace {

// The current host, through the interface each service needs.
HostFiles* files = nullptr;
HostProcess* process = nullptr;
HostClock* clock = nullptr;
HostConsole* console = nullptr;
HostScreen* screen = nullptr;

// Video memory and what the terminal shows. The screen is the user's own
// until the program changes a cell; from then on the full screen is open,
// until the user's screen is put back with RestoreVideo.
PCSCREEN cells[kScreenCells];
PCSCREEN user_cells[kScreenCells];
bool screen_open = false;
bool no_screen = false;                      // the full screen was asked for and there is none here
FullScreen shown_at = FullScreen::kNowhere;  // where it went instead
// After a program run from the full screen the terminal shows what that
// program left, not the cells: console text goes there, under its last
// line, until the program draws into the cells again (they then differ
// from `child_cells`, the cells as they were when it ended).
bool child_screen = false;
PCSCREEN child_cells[kScreenCells];
CursorState cursor;

std::vector<std::string> params;
bool tail_read = false;
ChildExit child_exit;  // how the program of the last EXEC ended

bool CellsChanged() { return std::memcmp(cells, user_cells, sizeof cells) != 0; }

// Console text held back by the host goes out; a failed write is the end.
void FlushConsoleOrFail() {
  if (int error = console->FlushConsole(); error != kNoError) RunError(error);
}

FullScreen OpenHostScreen() {
  if (screen_open) return FullScreen::kHere;
  if (no_screen) return shown_at;
  FlushConsoleOrFail();
  shown_at = screen->OpenScreen();
  if (shown_at != FullScreen::kHere) {
    no_screen = true;
    return shown_at;
  }
  screen_open = true;
  return FullScreen::kHere;
}

// Opens the full screen once the program has drawn into it. Where there is
// none (the program did not ask first, see TakeFullScreen), the cells are
// kept here and neither they nor console text reach the user.
void TakeScreenIfDrawn() {
  if (screen_open || no_screen || !CellsChanged()) return;
  OpenHostScreen();
}

// Whether the screen still shows what the last program run left.
bool ChildScreenShown() {
  if (child_screen && (!screen_open || std::memcmp(cells, child_cells, sizeof cells) != 0)) child_screen = false;
  return child_screen;
}

// Brings the terminal up to date before the program waits or hands over.
void SyncScreen() {
  TakeScreenIfDrawn();
  if (screen_open && !ChildScreenShown()) screen->ShowScreen(cells, cursor);
}

// An end asked for from outside, reported by a wait of the host.
[[noreturn]] void EndBy(const EndEvent& end) { Halt(128 + end.signal); }

void ScrollUp() {
  std::memmove(cells, cells + kScreenColumns, sizeof(PCSCREEN) * (kScreenCells - kScreenColumns));
  for (int i = kScreenCells - kScreenColumns; i < kScreenCells; ++i) cells[i] = PCSCREEN{' ', 7};
}

void LineFeed() {
  if (cursor.y < kScreenLines) {
    ++cursor.y;
  } else if (screen_open) {
    ScrollUp();
  }
}

// Puts one character at the cursor as the screen driver does; the terminal
// itself does the same for the user's screen, so there only the cursor is
// followed.
void PutChar(uint8_t c) {
  switch (c) {
    case 7:
      if (screen_open) {
        screen->Sound(800);
        screen->NoSound();
      }
      return;
    case 8:
      if (cursor.x > 1) --cursor.x;
      return;
    case 9:
      cursor.x = std::min(kScreenColumns, ((cursor.x - 1) / 8 + 1) * 8 + 1);
      return;
    case 10:  // the line end: a new line, as a terminal shows it
      cursor.x = 1;
      LineFeed();
      return;
    case 13:
      cursor.x = 1;
      return;
    default:
      break;
  }
  if (screen_open) cells[(cursor.y - 1) * kScreenColumns + cursor.x - 1] = PCSCREEN{c, 7};
  if (++cursor.x > kScreenColumns) {
    cursor.x = 1;
    LineFeed();
  }
}

}  // namespace

void StartRuntime(const Host& h) {
  files = &h.files;
  process = &h.process;
  clock = &h.clock;
  console = &h.console;
  screen = &h.screen;
  EXITPROC = nullptr;
  DOSERROR = 0;
  INOUTRES = 0;
  child_exit = ChildExit{};
  child_screen = false;
  std::fill(std::begin(cells), std::end(cells), PCSCREEN{});
  std::copy(std::begin(cells), std::end(cells), user_cells);
  screen_open = false;
  no_screen = false;
  shown_at = FullScreen::kNowhere;
  cursor = CursorState{};
  params.clear();
  tail_read = false;
}

static void RunExitProcedures() {
  while (EXITPROC != nullptr) {
    ExitProcedure procedure = EXITPROC;
    EXITPROC = nullptr;
    procedure();
  }
}

void Halt(int code) {
  RunExitProcedures();
  process->Terminate(code & 0xFF);
  std::abort();  // Terminate does not return
}

void FailWith(int code, std::string_view line) {
  RunExitProcedures();
  if (screen_open) {
    screen->CloseScreen();
    screen_open = false;
  }
  std::string text(line);
  text += '\n';
  console->WriteError(text);
  process->Terminate(code & 0xFF);
  std::abort();
}

void RunError(int dos_error) { FailWith(dos_error, RuntimeErrorText(dos_error)); }

// --- Command line and environment ---------------------------------------------

// The words of the command tail, split once on first use.
static const std::vector<std::string>& Params() {
  if (!tail_read) {
    params = SplitBlanks(process->CommandTail());
    tail_read = true;
  }
  return params;
}

int ParamCount() { return static_cast<int>(Params().size()); }

std::string ParamStr(int index) {
  const std::vector<std::string>& words = Params();
  return index >= 1 && index <= static_cast<int>(words.size()) ? words[index - 1] : "";
}

std::string GETENV(std::string_view name) { return process->GetEnv(name); }
std::vector<std::string> ProgramArguments() { return process->Arguments(); }
std::string DosNameOfHostPath(std::string_view host_path) { return process->DosName(host_path); }
std::string DosTextOfHostText(std::string_view host_text) { return process->DosText(host_text); }
std::string DosProgramName(std::string_view word, std::string* why) { return process->ProgramName(word, why); }

bool ReadInputLine(std::string* line) {
  FlushConsoleOrFail();
  LineEvent read = console->ReadLine();
  if (read.end) EndBy(read.end);
  if (read.got) *line = std::move(read.line);
  return read.got;
}

bool InputIsTerminal() { return console->InputIsTerminal(); }
std::string CurrentDir() { return process->CurrentDirectory(); }
std::string ProgramPath() { return process->ProgramPath(); }
OwnFolder ProgramFolder() { return process->ProgramFolder(); }

void GETDATE(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& day_of_week) {
  DosDate d = clock->GetDate();
  year = d.year;
  month = d.month;
  day = d.day;
  day_of_week = d.day_of_week;
}

int64_t LocalUnixTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
  return clock->UnixTime(DosDate{year, month, day, 0}, DosTime{hour, minute, 0, 0});
}

void GETTIME(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  DosTime t = clock->GetTime();
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  hundredths = t.hundredths;
}

// --- Search and names ---------------------------------------------------------------

void FINDFIRST(std::string_view path, uint8_t /*attr*/, SEARCHREC& rec) {
  DOSERROR = files->FindFirst(path);
  if (DOSERROR == 0) {
    size_t cut = path.find_last_of("\\:");
    rec.NAME = std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  }
}

void FSPLIT(std::string_view path, std::string& dir, std::string& name, std::string& ext) {
  size_t cut = path.find_last_of("\\:");
  std::string_view d = cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut + 1);
  std::string_view rest = cut == std::string_view::npos ? path : path.substr(cut + 1);
  size_t dot = rest.find('.');
  std::string_view n = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  std::string_view e = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
  dir.assign(d.substr(0, 67));
  name.assign(n.substr(0, 8));
  ext.assign(e.substr(0, 4));
}

char UPCASE(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// --- Files ----------------------------------------------------------------------------

int ResetFile(ByteFile& file, std::string_view name) {
  file.handle = -1;
  return files->OpenFile(name, OpenMode::kReadWrite, &file.handle);
}

int ResetFileForReading(ByteFile& file, std::string_view name) {
  file.handle = -1;
  return files->OpenFile(name, OpenMode::kRead, &file.handle);
}

int RewriteFile(ByteFile& file, std::string_view name) {
  file.handle = -1;
  return files->OpenFile(name, OpenMode::kCreate, &file.handle);
}

int RewriteFileAsWritten(ByteFile& file, std::string_view name) {
  file.handle = -1;
  return files->OpenFile(name, OpenMode::kCreateAsWritten, &file.handle);
}

int UpdateFile(ByteFile& file, std::string_view name, LockWaitNotice waiting) {
  file.handle = -1;
  int error = files->OpenFile(name, OpenMode::kUpdate, &file.handle);
  if (error != kSharingViolation) return error;
  if (waiting != nullptr) waiting();
  // Counted in waits, not read from a clock: the waits are real, and a
  // scripted clock stands still.
  for (int waited = 0; waited < kLockWaitSeconds * 1000 && error == kSharingViolation;
       waited += kLockRetryMilliseconds) {
    DELAY(kLockRetryMilliseconds);
    error = files->OpenFile(name, OpenMode::kUpdate, &file.handle);
  }
  return error;
}

std::string FileIdentity(ByteFile& file) { return files->FileIdentity(file.handle); }
std::string HostPathOf(std::string_view name) { return files->HostPath(name); }
std::string FileFailureReason() { return files->FailureReason(); }

bool NameHidesFile(std::string_view name) { return files->HidesByName(name); }

size_t BlockRead(ByteFile& file, uint8_t* buffer, size_t n) {
  size_t got = 0;
  if (int error = files->ReadFile(file.handle, buffer, n, &got); error != 0) RunError(error);
  return got;
}

size_t BlockWrite(ByteFile& file, const uint8_t* data, size_t n) {
  size_t written = 0;
  if (int error = files->WriteFile(file.handle, data, n, &written); error != 0) RunError(error);
  return written;
}

bool FileEof(ByteFile& file) { return files->Remaining(file.handle) == 0; }

int CloseFile(ByteFile& file) {
  int error = files->CloseFile(file.handle);
  file.handle = -1;
  return error;
}

void DiscardFile(ByteFile& file) {
  // Nothing is committed, so there is nothing a failure could lose.
  (void)files->DiscardFile(file.handle);
  file.handle = -1;
}

void CloseAfterReading(ByteFile& file) { (void)CloseFile(file); }

// --- Programs ---------------------------------------------------------------------------

void EXEC(std::string_view path, std::string_view params) {
  SyncScreen();
  FlushConsoleOrFail();
  EndEvent end;
  child_exit = ChildExit{};
  DOSERROR = process->Exec(path, params, &end, &child_exit);
  if (DOSERROR != 0) child_exit = ChildExit{};
  if (screen_open && DOSERROR == 0) {
    child_screen = true;
    std::memcpy(child_cells, cells, sizeof cells);
  }
  if (end) EndBy(end);
}

ChildExit LastChildExit() { return child_exit; }

// --- Console ----------------------------------------------------------------------------

// Whether PutChar does more with `c` than put it at the cursor.
bool ActsOnCursor(char c) { return c == 7 || c == 8 || c == 9 || c == 10 || c == 13; }

// The cursor moved on by `n` plain characters, as PutChar moves it, where
// no screen is open to hold them.
void AdvanceWithoutScreen(size_t n) {
  while (n > 0) {
    const size_t room = static_cast<size_t>(kScreenColumns - cursor.x + 1);
    if (n < room) {
      cursor.x += static_cast<int>(n);
      return;
    }
    n -= room;
    cursor.x = 1;
    LineFeed();
  }
}

void ConsoleWrite(std::string_view text) {
  TakeScreenIfDrawn();
  if (ChildScreenShown()) {
    screen->WriteOnScreen(text);
    return;
  }
  if (!screen_open && !no_screen) {
    if (int error = console->WriteConsole(text); error != kNoError) RunError(error);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (!screen_open && !ActsOnCursor(text[i])) {
      // A run of plain characters only moves the cursor: every run writes some.
      size_t end = i;
      while (end < text.size() && !ActsOnCursor(text[end])) ++end;
      AdvanceWithoutScreen(end - i);
      i = end - 1;
      continue;
    }
    PutChar(static_cast<uint8_t>(text[i]));
  }
}

void ConsoleWriteHostText(std::string_view text) {
  if (screen_open || no_screen) return;
  if (int error = console->WriteHostText(text); error != kNoError) RunError(error);
}

void ConsoleWriteLn(std::string_view text) {
  std::string line(text);
  line += '\n';
  ConsoleWrite(line);
}

void GOTOXY(int x, int y) {
  if (x < 1 || x > kScreenColumns || y < 1 || y > kScreenLines) return;  // as the driver: ignored
  cursor.x = x;
  cursor.y = y;
}

int WHEREX() { return cursor.x; }
int WHEREY() { return cursor.y; }

void CLREOL() {
  TakeScreenIfDrawn();
  if (!screen_open) return;
  PCSCREEN* row = cells + (cursor.y - 1) * kScreenColumns;
  for (int x = cursor.x; x <= kScreenColumns; ++x) row[x - 1] = PCSCREEN{' ', 7};
}

void FlushKeyboard() { screen->DropTypedKeys(); }

char READKEY() { return static_cast<char>(BiosReadKey().ascii); }

// --- Video -------------------------------------------------------------------------------

PCSCREEN* VideoMemory() { return cells; }

void SaveVideo(PCSCREEN* copy) {
  std::memcpy(copy, cells, sizeof cells);
  if (!screen_open) std::memcpy(user_cells, cells, sizeof cells);
}

void RestoreVideo(const PCSCREEN* copy) {
  std::memcpy(cells, copy, sizeof cells);
  std::memcpy(user_cells, cells, sizeof cells);
  child_screen = false;
  if (screen_open) {
    screen->CloseScreen();
    screen_open = false;
  }
}

int BiosVideoMode() { return screen->VideoMode(); }

void BiosSetCursorType(uint8_t top, uint8_t bottom) {
  cursor.top = top;
  cursor.bottom = bottom;
}

void PortOut(uint16_t port, uint8_t value) {
  if (port == 0x3D8 || port == 0x3B8) screen->SetBlink((value & 0x20) != 0);
}

KeyStroke BiosReadKey() {
  SyncScreen();
  FlushConsoleOrFail();
  KeyEvent event = screen->ReadKey();
  if (event.end) EndBy(event.end);
  return event.key;
}

CursorState CurrentCursor() { return cursor; }

// --- Speaker -----------------------------------------------------------------------------

void SOUND(uint16_t hertz) {
  SyncScreen();
  screen->Sound(hertz);
}

void NOSOUND() { screen->NoSound(); }

void DELAY(uint16_t milliseconds) {
  SyncScreen();
  FlushConsoleOrFail();
  if (EndEvent end = clock->Delay(milliseconds)) EndBy(end);
}

FullScreen TakeFullScreen() { return OpenHostScreen(); }

void WriteStandardError(std::string_view text) { console->WriteError(text); }

}  // namespace kelvane
