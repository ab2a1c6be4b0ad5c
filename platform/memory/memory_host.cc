/*
 * Plays a whole machine from ordinary maps, queues and vectors, so that a program runs without
 * touching a real disk, screen or keyboard. DOS names pass through Key, which resolves them to
 * absolute upper-case paths, and these paths index the files and directories. Disk offers the
 * files as single steps, and the FileTable built over it serves the program's file calls. Run
 * starts the runtime and the program; the end comes back to it as an exception thrown by
 * Terminate. Scripted keys and lines are consumed from the front of their queues, while frames,
 * waits and program runs are appended for the test to look at.
 */
#include "platform/memory/memory_host.h"

#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"

namespace kelvane {

namespace {

// How a run ends on this host: thrown by Terminate, caught by Run.
struct ProgramEnded {
  // Not derived from std::exception, so a handler for that type in the program lets the end of the
  // run through to Run.
  int code;
};

// Changes only ASCII a to z, whatever the locale; all other bytes stay as they are.
std::string UpperKey(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string MemoryHost::Frame::Line(int line) const {
  std::string s;
  for (int x = 0; x < kScreenColumns; ++x)
    s += static_cast<char>(cells[(line - 1) * kScreenColumns + x].CHARACTER);
  return s;
}

// Two digits for each cell, zero-padded: attribute 7 gives "07", so the attribute of column x,
// counted from 0, starts at offset 2 * x.
std::string MemoryHost::Frame::Attributes(int line) const {
  std::string s;
  char hex[3];
  for (int x = 0; x < kScreenColumns; ++x) {
    std::snprintf(hex, sizeof hex, "%02X", cells[(line - 1) * kScreenColumns + x].ATTRIBUTE);
    s += hex;
  }
  return s;
}

std::string MemoryHost::Frame::Text() const {
  std::string s;
  for (int line = 1; line <= kScreenLines; ++line) s += Line(line) + "\n";
  return s;
}

// The files of the machine as the steps of a save. A file opened here is
// a number for its entry's name; a lock, and a temporary's writer, are held
// by such a number until it is closed.
class MemoryHost::Disk : public FileSystem {
 public:
  explicit Disk(MemoryHost& m) : m_(m) {}

  // Answers only whether something matches, as 0 or a DOS error. Hidden and system files are
  // passed over even when named exactly. When nothing matches, a pattern gives kNoMoreFiles and a
  // plain name kFileNotFound.
  int FindFirst(std::string_view pattern) override {
    std::string key = m_.Key(pattern);
    if (key.empty()) return kPathNotFound;
    std::string dir = Parent(key);
    if (!m_.DirectoryExists(dir)) return kPathNotFound;
    std::string last = key.substr(key.find_last_of('\\') + 1);
    bool wild = HasWildcards(last);
    for (const auto& [name, entry] : m_.files_) {
      if (Parent(name) != dir || entry.hidden || entry.system) continue;
      std::string base = name.substr(name.find_last_of('\\') + 1);
      if (wild ? WildcardMatch(last, base) : base == last) return 0;
    }
    return wild ? kNoMoreFiles : kFileNotFound;
  }

  int OpenExisting(std::string_view name, OpenMode mode, OpenedFile* opened) override {
    std::string key;
    if (int error = Existing(name, mode != OpenMode::kRead, &key); error != 0) return error;
    *opened = Open(key);
    return 0;
  }

  int OpenToLock(std::string_view name, OpenedFile* opened) override {
    std::string key;
    if (int error = Existing(name, true, &key); error != 0) return error;
    *opened = Open(key);
    return 0;
  }

  int Lock(OpenedFile* opened) override {
    auto me = open_.find(opened->file);
    if (me == open_.end()) return kInvalidHandle;
    const std::string& key = me->second.key;
    // A positive count is used up by one for each refused attempt: with 2, two calls fail and the
    // third goes on to the check below. A negative count is never changed, so it refuses for ever.
    if (auto it = m_.held_elsewhere_.find(key); it != m_.held_elsewhere_.end() && it->second != 0) {
      if (it->second > 0) --it->second;
      return kSharingViolation;
    }
    // Both name and id must agree, so a lock on a file that was since replaced does not block its
    // successor. The loop also meets this file itself: locking the same number twice is a sharing
    // violation.
    for (const auto& [file, open] : open_)
      if (open.locked && open.key == key && open.id == me->second.id) return kSharingViolation;
    me->second.locked = true;
    FileEntry* entry = EntryOf(opened->file);
    opened->size = entry != nullptr ? entry->data.size() : 0;
    return 0;
  }

  // The id decides, not the name alone: if the file was opened with id 4 and its name now holds id
  // 9, the answer is kAccessDenied.
  int StillNamed(const OpenedFile& opened) override {
    auto me = open_.find(opened.file);
    if (me == open_.end()) return kInvalidHandle;
    auto entry = m_.files_.find(me->second.key);
    if (entry == m_.files_.end()) return kFileNotFound;
    return entry->second.id == me->second.id ? 0 : kAccessDenied;
  }

  // A file that does not exist yet is a valid target, and TargetOf notes that in `exists`; only
  // its directory must be there.
  int FindTarget(std::string_view name, SaveTarget* target) override {
    std::string key = m_.Key(name);
    if (key.empty() || !m_.DirectoryExists(Parent(key))) return kPathNotFound;
    if (HasWildcards(key)) return kPathNotFound;
    if (m_.DirectoryExists(key)) return kAccessDenied;
    auto it = m_.files_.find(key);
    if (it != m_.files_.end() && it->second.read_only) return ReadOnly();
    *target = TargetOf(key);
    return 0;
  }

  int TargetOfLocked(const OpenedFile& locked, SaveTarget* target) override {
    auto it = open_.find(locked.file);
    if (it == open_.end()) return kInvalidHandle;
    *target = TargetOf(it->second.key);
    return 0;
  }

  std::string IdentityOf(const OpenedFile& opened) override { return opened.name; }
  std::string HostPath(std::string_view name) override { return m_.Key(name); }

  int Read(SystemFile file, uint64_t offset, uint8_t* buffer, size_t n, size_t* done) override {
    *done = 0;
    FileEntry* entry = EntryOf(file);
    if (entry == nullptr) return kInvalidHandle;
    const std::string& data = entry->data;
    // Reading at or past the end succeeds with 0 bytes. With 10 bytes of data, offset 8 and n 5,
    // count is 2.
    size_t count = offset < data.size() ? std::min(n, data.size() - static_cast<size_t>(offset)) : 0;
    if (count > 0) std::memcpy(buffer, data.data() + offset, count);
    *done = count;
    return 0;
  }

  int Write(SystemFile file, uint64_t offset, const uint8_t* data, size_t n, size_t* done) override {
    *done = 0;
    FileEntry* entry = EntryOf(file);
    if (entry == nullptr) return kInvalidHandle;
    size_t count = n;
    // The limit covers the bytes written to all files together, and nothing gives bytes back. With
    // a limit of 100 and 90 written, a write of 25 stores 10 and still returns 0; the caller
    // learns of the full disk from `done`.
    if (m_.disk_space_)
      count = std::min(n, *m_.disk_space_ > m_.bytes_written_ ? *m_.disk_space_ - m_.bytes_written_ : 0);
    std::string& content = entry->data;
    // Fills a gap before `offset` with zero bytes; replace would throw for an offset past the end
    // of the string.
    if (content.size() < offset + count) content.resize(offset + count);
    content.replace(offset, count, reinterpret_cast<const char*>(data), count);
    m_.bytes_written_ += count;
    *done = count;
    return 0;
  }

  int Truncate(SystemFile file, uint64_t size) override {
    FileEntry* entry = EntryOf(file);
    if (entry == nullptr) return kInvalidHandle;
    entry->data.resize(size);
    return 0;
  }

  int Flush(SystemFile file) override { return EntryOf(file) == nullptr ? kInvalidHandle : 0; }

  // The lock is part of the open state, so closing releases it too. Closing a number a second time
  // gives kInvalidHandle.
  int Close(SystemFile file) override { return open_.erase(file) == 1 ? 0 : kInvalidHandle; }

  int CreateTemp(const SaveTarget& target, std::string_view suffix, TempFile* temp, bool* no_new_file) override {
    *no_new_file = false;
    const std::string key = TempKey(target.path, suffix);
    if (m_.files_.count(key) != 0) return kFileExists;
    // The entry must be there before Open, which takes its id from it. It starts hidden, until
    // Dress sets its final attributes.
    m_.files_[key] = FileEntry{{}, true, false, false, m_.next_id_++};
    OpenedFile opened = Open(key);
    *temp = TempFile{opened.file, key};
    return 0;
  }

  int OpenToRewrite(const SaveTarget& target, SystemFile /*locked*/, SystemFile* file) override {
    // Checked first because Open would otherwise create an empty entry under the name. The new
    // number is separate from the locked one, which keeps its lock.
    if (m_.files_.count(target.path) == 0) return kFileNotFound;
    *file = Open(target.path).file;
    return 0;
  }

  // A temporary is created hidden, so for a new target both flags are cleared and the saved file
  // becomes visible. This has to come before Replace, which overwrites the old entry the flags are
  // read from.
  int Dress(const SaveTarget& target, const TempFile& temp) override {
    auto t = m_.files_.find(temp.name);
    if (t == m_.files_.end()) return kFileNotFound;
    auto old = m_.files_.find(target.path);
    t->second.hidden = old != m_.files_.end() && old->second.hidden;
    t->second.system = old != m_.files_.end() && old->second.system;
    return 0;
  }

  bool NameHolds(const SaveTarget& target, SystemFile locked) override {
    auto it = open_.find(locked);
    auto entry = m_.files_.find(target.path);
    return it != open_.end() && entry != m_.files_.end() && entry->second.id == it->second.id;
  }

  int Replace(const SaveTarget& target, TempFile& temp) override {
    // Failures return before anything is changed, so the old file and the temporary both survive.
    if (m_.commit_error_ != 0) return m_.commit_error_;
    auto t = m_.files_.find(temp.name);
    if (t == m_.files_.end()) return kFileNotFound;
    // The id moves along with the content, so a file opened on the old entry is no longer the one
    // named: StillNamed and NameHolds then say so.
    m_.files_[target.path] = std::move(t->second);
    m_.files_.erase(temp.name);
    open_.erase(temp.file);
    temp = TempFile{};
    return 0;
  }

  void FlushDirectory(const SaveTarget&) override {}

  void Remove(TempFile& temp) override {
    open_.erase(temp.file);
    m_.files_.erase(temp.name);
    temp = TempFile{};
  }

  void RemoveAbandonedTemps(const SaveTarget& target) override {
    const std::string dir = Parent(target.path);
    // For C:\WORK\A.TXT the prefix is ".A.TXT", the form in which TempKey begins its names.
    std::string prefix = ".";
    prefix += std::string_view(target.path).substr(target.path.find_last_of('\\') + 1);
    for (auto it = m_.files_.begin(); it != m_.files_.end();) {
      const std::string& name = it->first;
      const bool abandoned = Parent(name) == dir && IsTempName(name.substr(name.find_last_of('\\') + 1), prefix) &&
                             !Held(name);
      // erase returns the next entry, which keeps the walk valid; `name` refers into the erased
      // entry and must not be used after this.
      it = abandoned ? m_.files_.erase(it) : std::next(it);
    }
  }

  // Every file closed, as when the machine is replaced.
  void Forget() { open_.clear(); }

  // A temporary held by a writer that still runs: a number of its own,
  // never closed.
  void Hold(const std::string& key) { Open(key); }

 private:
  struct OpenState {
    std::string key;
    uint64_t id = 0;  // of the entry when it was opened
    bool locked = false;
  };

  OpenedFile Open(const std::string& key) {
    // Numbers only go up, and Forget does not reset them, so a stale number never comes to mean a
    // later file.
    SystemFile file = next_file_++;
    open_[file] = OpenState{key, m_.files_[key].id, false};
    return OpenedFile{file, m_.files_[key].data.size(), key, true};
  }

  // The entry a file was opened on, while the name still holds it.
  FileEntry* EntryOf(SystemFile file) {
    auto it = open_.find(file);
    if (it == open_.end()) return nullptr;
    auto entry = m_.files_.find(it->second.key);
    return entry == m_.files_.end() ? nullptr : &entry->second;
  }

  bool Held(const std::string& key) const {
    for (const auto& [file, open] : open_)
      if (open.key == key) return true;
    return false;
  }

  // `key` is filled in even when an error is returned. A directory under the name gives
  // kAccessDenied, a missing file kFileNotFound.
  int Existing(std::string_view name, bool for_writing, std::string* key) {
    *key = m_.Key(name);
    if (key->empty() || !m_.DirectoryExists(Parent(*key))) return kPathNotFound;
    if (HasWildcards(*key)) return kFileNotFound;
    if (m_.DirectoryExists(*key)) return kAccessDenied;
    auto it = m_.files_.find(*key);
    if (it == m_.files_.end()) return kFileNotFound;
    if (for_writing && it->second.read_only) return ReadOnly();
    return 0;
  }

  int ReadOnly() {
    NoteFailure("The file is read-only");
    return kAccessDenied;
  }

  SaveTarget TargetOf(const std::string& key) {
    SaveTarget target;
    target.path = key;
    target.identity = key;
    target.exists = m_.files_.count(key) != 0;
    return target;
  }

  // C:\WORK\A.TXT with suffix ".x1" becomes C:\WORK\.A.TXT.X1, beside its target and upper case
  // like every key made by Key.
  static std::string TempKey(const std::string& path, std::string_view suffix) {
    const size_t cut = path.find_last_of('\\');
    return UpperKey(path.substr(0, cut + 1) + "." + path.substr(cut + 1) + std::string(suffix));
  }

  MemoryHost& m_;
  std::map<SystemFile, OpenState> open_;
  SystemFile next_file_ = 1;
};

MemoryHost::Files::Files(MemoryHost& m)
    : disk(std::make_unique<Disk>(m)), table(std::make_unique<FileTable>(*disk)) {}
// Defined here because deleting the Disk needs its full type, which the header only declares.
MemoryHost::Files::~Files() = default;

// The argument is ignored on purpose: its Disk refers to the other machine, and a reference cannot
// be bound anew. This Disk stays, without open files, and gets a fresh table.
MemoryHost::Files& MemoryHost::Files::operator=(Files&&) noexcept {
  disk->Forget();
  table = std::make_unique<FileTable>(*disk);
  return *this;
}

MemoryHost& MemoryHost::operator=(MemoryHost&&) = default;

MemoryHost::MemoryHost() {
  // The current directory starts as this root, so plain names have an existing directory from the
  // beginning.
  directories_.insert("C:\\");
  date_ = DosDate{1991, 3, 5, 2};
  time_ = DosTime{14, 5, 0, 0};
}

MemoryHost::~MemoryHost() = default;

void MemoryHost::QueueKeys(std::initializer_list<KeyStroke> keys) {
  for (const KeyStroke& k : keys) keys_.push_back(KeyEvent{k, {}});
}

std::string MemoryHost::Key(std::string_view dos_name) const {
  DosPath path;
  if (!ResolveDosPath(dos_name, current_dir_, &path)) return "";
  return UpperKey(path.ToString());
}

std::string MemoryHost::Parent(const std::string& key) {
  size_t cut = key.find_last_of('\\');
  if (cut == std::string::npos) return "";
  if (cut == 2) return key.substr(0, 3);  // "C:\"
  return key.substr(0, cut);
}

bool MemoryHost::DirectoryExists(const std::string& key) const { return directories_.count(key) != 0; }

// Walks up from the new directory and stops at the first one already present, whose parents were
// added with it. D:\X\Y adds D:\X\Y, D:\X and D:\.
void MemoryHost::AddDirectory(std::string_view dos_name) {
  std::string key = Key(dos_name);
  while (!key.empty() && directories_.insert(key).second && key.size() > 3) key = Parent(key);
  directories_.insert(key.substr(0, 3));
}

void MemoryHost::AddFile(std::string_view dos_name, std::string data, bool read_only, bool hidden, bool system) {
  std::string key = Key(dos_name);
  AddDirectory(Parent(key));
  // The entry takes hidden and system before read_only, unlike the parameters. A fresh id is given
  // even when the name was in use, so it counts as another file.
  files_[key] = FileEntry{std::move(data), hidden, system, read_only, next_id_++};
}

void MemoryHost::RemoveFile(std::string_view dos_name) { files_.erase(Key(dos_name)); }

std::optional<std::string> MemoryHost::FileData(std::string_view dos_name) const {
  auto it = files_.find(Key(dos_name));
  if (it == files_.end()) return std::nullopt;
  return it->second.data;
}

std::string MemoryHost::GetEnv(std::string_view name) {
  auto it = env_.find(std::string(name));
  return it == env_.end() ? "" : it->second;
}

// Counts years from March, so that a leap day falls at the end of a year. For 1991-03-05, era is
// 4, yoe 391, doy 4 and doe 142813, which gives 7733 days. At 14:05:00 with no offset the result
// is 668181900; a zone 3600 seconds east gives 3600 less.
int64_t MemoryHost::UnixTime(const DosDate& date, const DosTime& time) {
  // Days from 1970-01-01 of a date in the proleptic Gregorian calendar.
  int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second - utc_offset_seconds;
}

HostFiles& MemoryHost::files() { return *files_part_.table; }

FileSystem& MemoryHost::disk() { return *files_part_.disk; }

void MemoryHost::AddTemp(std::string_view dos_name, std::string data, bool held) {
  std::string key = Key(dos_name);
  AddDirectory(Parent(key));
  files_[key] = FileEntry{std::move(data), true, false, false, next_id_++};
  // The open number makes Held true, which keeps RemoveAbandonedTemps from erasing the entry. The
  // entry must exist first, since Open reads its id.
  if (held) files_part_.disk->Hold(key);
}

// Files directly in the directory, in key order; subdirectories are not listed.
std::vector<std::string> MemoryHost::Listing(std::string_view dos_dir) const {
  const std::string dir = Key(dos_dir);
  std::vector<std::string> names;
  for (const auto& [name, entry] : files_)
    if (Parent(name) == dir) names.push_back(name.substr(name.find_last_of('\\') + 1));
  return names;
}

EndEvent MemoryHost::Delay(uint16_t milliseconds) {
  // Recorded before the lookup, so the size is this wait's number counted from 1, as
  // EndDuringDelay expects. No time really passes.
  delays.push_back(milliseconds);
  auto it = delay_ends_.find(delays.size());
  return it == delay_ends_.end() ? EndEvent{} : it->second;
}

int MemoryHost::Exec(std::string_view path, std::string_view params, EndEvent* end, ChildExit* exit) {
  ExecCall call{std::string(path), std::string(params)};
  // Recorded before the error check, so failed runs are listed too. The hook below gets the local
  // `call`, since a reference into the vector could dangle if the hook led to another run.
  exec_calls.push_back(call);
  if (exec_error != 0) return exec_error;
  program_screen.clear();  // the program starts on the cleared screen
  if (on_exec) on_exec(*this, call);
  if (end != nullptr) *end = exec_end;
  // Read after on_exec, so the hook can still decide how this child ends.
  if (exit != nullptr) *exit = exec_exit;
  return 0;
}

FullScreen MemoryHost::OpenScreen() {
  if (!terminal_) return window_ ? FullScreen::kInWindow : FullScreen::kNowhere;
  screen_open = true;
  ++screen_opens;
  return FullScreen::kHere;
}

void MemoryHost::ShowScreen(const PCSCREEN* cells, const CursorState& cursor) {
  Frame frame;
  // Copies kScreenCells cells, which `cells` must point to; later drawing does not alter the
  // recorded frame.
  std::memcpy(frame.cells, cells, sizeof frame.cells);
  frame.cursor = cursor;
  frames.push_back(frame);
}

const MemoryHost::Frame& MemoryHost::LastFrame() const {
  if (frames.empty()) throw std::logic_error("no screen was shown");
  return frames.back();
}

LineEvent MemoryHost::ReadLine() {
  // Running out of lines gives a default event, unlike ReadKey, which throws when its script is
  // used up.
  if (input_.empty()) return {};
  LineEvent line = std::move(input_.front());
  input_.pop_front();
  return line;
}

KeyEvent MemoryHost::ReadKey() {
  if (!typed_ahead_.empty()) {
    KeyStroke key = typed_ahead_.front();
    typed_ahead_.pop_front();
    return KeyEvent{key, {}};
  }
  if (keys_.empty()) throw KeysExhausted();
  KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

// Throwing is how this keeps its promise not to return while the test process lives on.
void MemoryHost::Terminate(int code) {
  files_part_.table->DiscardAll();  // files not closed are dropped, their old content kept
  screen_open = false;
  throw ProgramEnded{code};
}

int MemoryHost::Run(void (*program)()) {
  StartRuntime(*this);
  try {
    program();
    // A program that simply returns ends like one that halts by itself. Nothing follows the try
    // block, so this call must not return. Only ProgramEnded is caught here; KeysExhausted goes on
    // to the test.
    Halt(0);
  } catch (const ProgramEnded& end) {
    return end.code;
  }
}

}  // namespace kelvane
