// A whole machine in memory, for tests.
// Drives and files with attributes, an environment, a fixed clock, a console
// transcript, the screen as it was shown at every wait, scripted keys, recorded
// tones and program runs. A run ends through the same exit procedures as on a
// real host; Run() then returns the exit code, so that one test binary can run
// the program many times.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/file_table.h"
#include "platform/host/console_fault.h"
#include "platform/host/host.h"

namespace kelvane {

// Thrown when a scripted run waits for a key that the script does not have,
// so that a test fails instead of hanging.
struct KeysExhausted : std::runtime_error {
  KeysExhausted() : std::runtime_error("the run waited for a key beyond the script") {}
};

// The one object is four parts of the machine; the files part is the file
// table over the machine's files (files()).
class MemoryHost : public HostProcess, public HostClock, public HostConsole, public HostScreen {
 public:
  struct FileEntry {
    std::string data;
    bool hidden = false;
    bool system = false;
    bool read_only = false;
    uint64_t id = 0;  // tells a file from one put under its name later
  };

  // A screen as it was shown to the user.
  struct Frame {
    PCSCREEN cells[kScreenCells];
    CursorState cursor;
    // Line `line` (1-25) as text, and its attributes as two hex digits each.
    std::string Line(int line) const;
    std::string Attributes(int line) const;
    std::string Text() const;  // all 25 lines, each ended by "\n"
  };

  struct ExecCall {
    std::string path;
    std::string params;
  };

  MemoryHost();
  ~MemoryHost() override;
  // A fresh machine in place of this one (its open files are dropped).
  MemoryHost& operator=(MemoryHost&&);

  // This host in each of the five places.
  operator Host() { return Host{files(), *this, *this, *this, *this}; }
  // The files part: the file table over the machine's files.
  HostFiles& files();

  // --- Setting up the machine -------------------------------------------
  // Adds (or replaces) a file; its directories come into being with it.
  void AddFile(std::string_view dos_name, std::string data, bool read_only = false, bool hidden = false,
               bool system = false);
  void AddDirectory(std::string_view dos_name);
  void RemoveFile(std::string_view dos_name);
  // Content of a file, or nothing when it does not exist.
  std::optional<std::string> FileData(std::string_view dos_name) const;
  void SetEnv(std::string name, std::string value) { env_[std::move(name)] = std::move(value); }
  void UnsetEnv(const std::string& name) { env_.erase(name); }
  void SetCurrentDirectory(std::string dir) { current_dir_ = std::move(dir); }
  void SetProgramPath(std::string path) { program_path_ = std::move(path); }
  void SetProgramFolder(OwnFolder folder) { program_folder_ = std::move(folder); }
  void SetCommandTail(std::string tail) { command_tail_ = std::move(tail); }
  void SetArguments(std::vector<std::string> args) { arguments_ = std::move(args); }
  // Lines a person or a script types on standard input.
  void QueueInputLine(std::string line) { input_.push_back(LineEvent{true, std::move(line), {}}); }
  // An end from outside (a Ctrl-C ...) where the next line would be.
  void QueueInputEnd(EndEvent end) { input_.push_back(LineEvent{false, {}, end}); }
  void SetInputIsTerminal(bool terminal) { input_terminal_ = terminal; }
  void SetClock(DosDate date, DosTime time) {
    date_ = date;
    time_ = time;
  }
  int64_t utc_offset_seconds = 0;
  void SetVideoMode(int mode) { video_mode_ = mode; }
  void SetTerminal(bool present) { terminal_ = present; }
  // With no terminal: a terminal window is opened for the full screen.
  void SetOpensWindow(bool opens) { window_ = opens; }
  // A key typed when the program waits for it (the script's next key).
  void QueueKey(KeyStroke key) { keys_.push_back(KeyEvent{key, {}}); }
  // A key typed already (during a program run, say), waiting in the buffer:
  // read before the script's keys, dropped by DropTypedKeys.
  void TypeAhead(KeyStroke key) { typed_ahead_.push_back(key); }
  // An end from outside (a signal, a hang-up ...) where the next key would be.
  void QueueEnd(EndEvent end) { keys_.push_back(KeyEvent{{}, end}); }
  void QueueKeys(std::initializer_list<KeyStroke> keys);

  // Faults for saving: writes stop after this many bytes in all (a full
  // disk), or the commit of a created file fails with this DOS error.
  void SetDiskSpace(size_t bytes) { disk_space_ = bytes; }
  void SetCommitError(int dos_error) { commit_error_ = dos_error; }
  // Another program holds the lock of the file for the next `tries`
  // attempts to take it (-1: for ever).
  void HoldLockElsewhere(std::string_view dos_name, int tries = -1) { held_elsewhere_[Key(dos_name)] = tries; }
  // An end from outside (a signal ...) during the `nth` wait (1: the first).
  void EndDuringDelay(size_t nth, EndEvent end) { delay_ends_[nth] = end; }
  // A temporary file a save left beside a file: `held` while its writer
  // still runs (see FileSystem::RemoveAbandonedTemps).
  void AddTemp(std::string_view dos_name, std::string data, bool held);
  // Every name in a directory, hidden ones too, upper case.
  std::vector<std::string> Listing(std::string_view dos_dir) const;
  // The host's files as FileSystem steps, for tests of the save over them.
  FileSystem& disk();
  // Standard output takes no text: each console write from now on fails,
  // and the first one reports the write fault (this host holds no text back).
  bool console_fails = false;

  // What the program run writes on the screen (its output, into
  // `program_screen`); only from `on_exec`.
  void ProgramWrites(std::string_view text) { program_screen += text; }

  // Program runs: each call is recorded; `exec_error` is the DOS error that
  // every run reports; `on_exec`, when set, stands for the child (and may
  // set `exec_exit`, how the child ends); `exec_end`, when set, came while
  // the child ran.
  int exec_error = 0;
  ChildExit exec_exit;
  EndEvent exec_end;
  std::function<void(MemoryHost&, const ExecCall&)> on_exec;

  // --- Running ------------------------------------------------------------
  // Starts the runtime on this host, runs `program` and returns its exit code.
  int Run(void (*program)());

  // --- What the run did ------------------------------------------------------
  std::string console;           // line-mode console text, code page 437
  std::string errors;            // standard error
  std::vector<Frame> frames;     // the full screen at every show
  std::vector<uint16_t> tones;   // frequencies sounded
  std::vector<uint16_t> delays;  // waits, in milliseconds
  std::vector<ExecCall> exec_calls;
  // The screen as the last program run left it, as text: what it wrote
  // (ProgramWrites), then the console text written there after it.
  std::string program_screen;
  int dropped_keys = 0;      // keys typed ahead that DropTypedKeys dropped
  int screen_opens = 0;      // times the full screen was taken
  bool screen_open = false;  // the full screen is shown now
  bool blink = true;
  size_t keys_left() const { return keys_.size(); }
  // The last screen shown, which must exist.
  const Frame& LastFrame() const;

  // --- Host ---------------------------------------------------------------------
  std::string CommandTail() override { return command_tail_; }
  std::string GetEnv(std::string_view name) override;
  std::string CurrentDirectory() override { return current_dir_; }
  std::string ProgramPath() override { return program_path_; }
  OwnFolder ProgramFolder() override { return program_folder_; }
  DosDate GetDate() override { return date_; }
  DosTime GetTime() override { return time_; }
  // The clock's zone is `utc_offset_seconds` east of UTC.
  int64_t UnixTime(const DosDate& date, const DosTime& time) override;
  std::vector<std::string> Arguments() override { return arguments_; }
  // Host names are DOS names already here.
  std::string DosName(std::string_view host_path) override { return std::string(host_path); }
  std::string DosText(std::string_view host_text) override { return std::string(host_text); }
  // A name with a directory is made absolute by the program itself here.
  std::string ProgramName(std::string_view word, std::string*) override { return std::string(word); }
  int Exec(std::string_view path, std::string_view params, EndEvent* end = nullptr,
           ChildExit* exit = nullptr) override;
  int WriteConsole(std::string_view text) override {
    if (console_fails) console_fault_.Fail();
    if (!console_fault_.failed()) console += text;
    return console_fault_.Report();
  }
  int WriteHostText(std::string_view text) override { return WriteConsole(text); }
  int FlushConsole() override { return console_fault_.Report(); }
  void WriteError(std::string_view text) override { errors += text; }
  LineEvent ReadLine() override;
  bool InputIsTerminal() override { return input_terminal_; }
  int VideoMode() override { return video_mode_; }
  FullScreen OpenScreen() override;
  void ShowScreen(const PCSCREEN* cells, const CursorState& cursor) override;
  void CloseScreen() override { screen_open = false; }
  void WriteOnScreen(std::string_view text) override {
    if (screen_open) program_screen += text;
  }
  void DropTypedKeys() override {
    dropped_keys += static_cast<int>(typed_ahead_.size());
    typed_ahead_.clear();
  }
  void SetBlink(bool on) override { blink = on; }
  KeyEvent ReadKey() override;
  void Sound(uint16_t hertz) override { tones.push_back(hertz); }
  void NoSound() override {}
  EndEvent Delay(uint16_t milliseconds) override;
  [[noreturn]] void Terminate(int code) override;

 private:
  class Disk;
  friend class Disk;

  // Upper-case resolved name, or "" when the name cannot be resolved.
  std::string Key(std::string_view dos_name) const;
  bool DirectoryExists(const std::string& key) const;
  static std::string Parent(const std::string& key);

  std::map<std::string, FileEntry> files_;
  std::set<std::string> directories_;
  std::map<std::string, std::string> env_;
  // The open files, bound to this machine for good: assigning another
  // machine drops them and leaves them bound here.
  struct Files {
    explicit Files(MemoryHost& m);
    ~Files();
    Files& operator=(Files&&) noexcept;
    std::unique_ptr<Disk> disk;
    std::unique_ptr<FileTable> table;
  };
  std::map<std::string, int> held_elsewhere_;
  std::map<size_t, EndEvent> delay_ends_;
  uint64_t next_id_ = 1;
  std::string current_dir_ = "C:\\";
  std::string program_path_ = "C:\\KELVANE.EXE";
  OwnFolder program_folder_;
  std::string command_tail_;
  std::vector<std::string> arguments_;
  std::deque<LineEvent> input_;
  bool input_terminal_ = false;
  DosDate date_;
  DosTime time_;
  int video_mode_ = 3;
  bool terminal_ = true;
  bool window_ = false;
  std::deque<KeyEvent> keys_;
  std::deque<KeyStroke> typed_ahead_;
  std::optional<size_t> disk_space_;
  size_t bytes_written_ = 0;
  int commit_error_ = 0;
  ConsoleFault console_fault_;
  Files files_part_{*this};  // last: its steps use the members above
};

}  // namespace kelvane
