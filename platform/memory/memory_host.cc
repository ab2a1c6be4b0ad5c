#include "platform/memory/memory_host.h"

#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"

namespace kelvane {

namespace {

// How a run ends on this host: thrown by Terminate, caught by Run.
struct ProgramEnded {
  int code;
};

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

MemoryHost::MemoryHost() {
  directories_.insert("C:\\");
  date_ = DosDate{1991, 3, 5, 2};
  time_ = DosTime{14, 5, 0, 0};
}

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

bool MemoryHost::DirectoryExists(const std::string& key) const {
  return directories_.count(key) != 0;
}

void MemoryHost::AddDirectory(std::string_view dos_name) {
  std::string key = Key(dos_name);
  while (!key.empty() && directories_.insert(key).second && key.size() > 3) key = Parent(key);
  directories_.insert(key.substr(0, 3));
}

void MemoryHost::AddFile(std::string_view dos_name, std::string data, bool read_only,
                         bool hidden, bool system) {
  std::string key = Key(dos_name);
  AddDirectory(Parent(key));
  files_[key] = FileEntry{std::move(data), hidden, system, read_only};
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

int MemoryHost::FindFirst(std::string_view pattern) {
  std::string key = Key(pattern);
  if (key.empty()) return kPathNotFound;
  std::string dir = Parent(key);
  if (!DirectoryExists(dir)) return kPathNotFound;
  std::string last = key.substr(key.find_last_of('\\') + 1);
  bool wild = HasWildcards(last);
  for (const auto& [name, entry] : files_) {
    if (Parent(name) != dir || entry.hidden || entry.system) continue;
    std::string base = name.substr(name.find_last_of('\\') + 1);
    if (wild ? WildcardMatch(last, base) : base == last) return 0;
  }
  return wild ? kNoMoreFiles : kFileNotFound;
}

int MemoryHost::OpenFile(std::string_view name, OpenMode mode, int* handle) {
  std::string key = Key(name);
  if (key.empty() || !DirectoryExists(Parent(key))) return kPathNotFound;
  if (HasWildcards(key)) return mode == OpenMode::kCreate ? kPathNotFound : kFileNotFound;
  if (DirectoryExists(key)) return kAccessDenied;
  auto it = files_.find(key);
  if (mode != OpenMode::kCreate) {
    if (it == files_.end()) return kFileNotFound;
    if (mode != OpenMode::kRead && it->second.read_only) return kAccessDenied;
  } else if (it != files_.end() && it->second.read_only) {
    return kAccessDenied;
  }
  if (mode == OpenMode::kUpdate) {
    // One thread: a second holder of the lock would wait for ever.
    for (const auto& [h, open] : open_)
      if (open.key == key && open.mode == OpenMode::kUpdate) return kLockViolation;
  }
  *handle = next_handle_++;
  open_[*handle] = OpenFileState{key, mode, 0, {}};
  return 0;
}

int MemoryHost::ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) {
  auto it = open_.find(handle);
  if (it == open_.end()) return kInvalidHandle;
  *got = 0;
  // A file being created has no content to read yet, nor an entry.
  if (it->second.mode == OpenMode::kCreate) return kAccessDenied;
  const std::string& data = files_[it->second.key].data;
  size_t pos = it->second.position;
  size_t count = pos < data.size() ? std::min(n, data.size() - pos) : 0;
  if (count > 0) std::memcpy(buffer, data.data() + pos, count);
  it->second.position += count;
  *got = count;
  return 0;
}

uint64_t MemoryHost::Remaining(int handle) {
  auto it = open_.find(handle);
  if (it == open_.end() || it->second.mode == OpenMode::kCreate) return 0;
  size_t size = files_[it->second.key].data.size();
  return it->second.position < size ? size - it->second.position : 0;
}

int MemoryHost::WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) {
  auto it = open_.find(handle);
  if (it == open_.end()) return kInvalidHandle;
  *written = 0;
  OpenFileState& state = it->second;
  if (state.mode == OpenMode::kRead) return kAccessDenied;
  size_t count = n;
  if (disk_space_) count = std::min(n, *disk_space_ > bytes_written_ ? *disk_space_ - bytes_written_ : 0);
  if (state.mode == OpenMode::kReadWrite) {
    // In place, at the position, as the Unix host writes such a file.
    std::string& content = files_[state.key].data;
    if (content.size() < state.position + count) content.resize(state.position + count);
    content.replace(state.position, count, reinterpret_cast<const char*>(data), count);
    state.position += count;
  } else {
    state.pending.append(reinterpret_cast<const char*>(data), count);
    state.wrote = true;
  }
  bytes_written_ += count;
  *written = count;
  return 0;
}

int MemoryHost::CloseFile(int handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return kInvalidHandle;
  OpenFileState state = std::move(it->second);
  open_.erase(it);
  if (state.mode != OpenMode::kCreate && !(state.mode == OpenMode::kUpdate && state.wrote)) return 0;
  if (commit_error_ != 0) return commit_error_;
  FileEntry& entry = files_[state.key];
  entry.data = std::move(state.pending);
  return 0;
}

std::string MemoryHost::FileIdentity(int handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? "" : it->second.key;
}

int MemoryHost::Exec(std::string_view path, std::string_view params, EndEvent* end, ChildExit* exit) {
  ExecCall call{std::string(path), std::string(params)};
  exec_calls.push_back(call);
  if (exec_error != 0) return exec_error;
  if (on_exec) on_exec(*this, call);
  if (end != nullptr) *end = exec_end;
  if (exit != nullptr) *exit = exec_exit;
  return 0;
}

bool MemoryHost::OpenScreen() {
  if (!terminal_) return false;
  screen_open = true;
  ++screen_opens;
  return true;
}

void MemoryHost::ShowScreen(const PCSCREEN* cells, const CursorState& cursor) {
  Frame frame;
  std::memcpy(frame.cells, cells, sizeof frame.cells);
  frame.cursor = cursor;
  frames.push_back(frame);
}

const MemoryHost::Frame& MemoryHost::LastFrame() const {
  if (frames.empty()) throw std::logic_error("no screen was shown");
  return frames.back();
}

LineEvent MemoryHost::ReadLine() {
  if (input_.empty()) return {};
  LineEvent line = std::move(input_.front());
  input_.pop_front();
  return line;
}

KeyEvent MemoryHost::ReadKey() {
  if (keys_.empty()) throw KeysExhausted();
  KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

void MemoryHost::Terminate(int code) {
  open_.clear();  // files not closed are dropped, their old content kept
  screen_open = false;
  throw ProgramEnded{code};
}

int MemoryHost::Run(void (*program)()) {
  StartRuntime(*this);
  try {
    program();
    Halt(0);
  } catch (const ProgramEnded& end) {
    return end.code;
  }
}

}  // namespace kelvane
