// The host contract on the Windows host, on real files in a fresh directory
// (under wine here).
#include <windows.h>
// The console part's own method of that name, not the Windows call.
#undef WriteConsole

#include <memory>
#include <vector>

#include "platform/host/host_contract_test.h"
#include "platform/windows/windows_host.h"

namespace kelvane {
namespace {

// Each byte becomes the code point of the same number. The step through unsigned char keeps a byte
// above 127 from being sign-extended: 0xE9 gives 0x00E9, not 0xFFE9.
std::wstring W(const std::string& s) {
  std::wstring w;
  for (char c : s) w += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return w;
}

// Shares everything, so that a file can be read while a handle that allows it is still open. A
// file that cannot be opened gives "", the same as an empty one, so a caller that must tell them
// apart checks first, as FileData does.
std::string Slurp(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "";
  std::string data;
  char buffer[4096];
  // At the end of a file ReadFile succeeds with 0 bytes, so the loop needs both the result and the
  // count.
  DWORD got = 0;
  while (::ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
  CloseHandle(f);
  return data;
}

// Goes depth first, because RemoveDirectoryW takes only an empty directory. A directory that is
// not there is passed over quietly, which lets the constructor call this before anything exists.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE f = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (f != INVALID_HANDLE_VALUE) {
    do {
      std::wstring n = found.cFileName;
      if (n == L"." || n == L"..") continue;
      std::wstring path = dir + L"\\" + n;
      // DeleteFileW refuses a file with the read-only attribute.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(f, &found));
    // An open search keeps a handle on the directory, so it is closed before the directory is
    // removed.
    FindClose(f);
  }
  RemoveDirectoryW(dir.c_str());
}

// The helper program built beside this test.
std::wstring HelperProgram() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"host_contract_program.exe";
}

class WindowsHostFixture : public HostFixture {
 public:
  WindowsHostFixture() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int count = 0;
    // GetTempPathA ends its result with a backslash. Process id and counter keep fixtures apart:
    // the third one of process 1234 gets kv_contract_1234_3.
    dir_ = std::string(temp) + "kv_contract_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++count);
    // A run that was cut short may have left one of the same name (wine
    // gives process ids again).
    RemoveTree(W(dir_));
    CreateDirectoryW(W(dir_).c_str(), nullptr);
  }

  ~WindowsHostFixture() override {
    // Everything that could keep a file from being deleted goes first: the collectors, the handles
    // that share nothing, the host with its open files, and a current directory that has been
    // moved.
    StopConsole();
    if (saved_in_ != nullptr) {
      SetStdHandle(STD_INPUT_HANDLE, saved_in_);
      CloseHandle(input_);
    }
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    for (HANDLE f : temps_held_) CloseHandle(f);
    host_.reset();
    if (!old_cwd_.empty()) SetCurrentDirectoryW(old_cwd_.c_str());
    RemoveTree(W(dir_));
    DeleteFileW(W(dir_ + ".out").c_str());
    DeleteFileW(W(dir_ + ".err").c_str());
  }

  Host host() override {
    // Built on first use, so a test can set the input or start the console before the host exists.
    // After EndHost the next call builds a new host over the same files.
    if (!host_) host_ = std::make_unique<WindowsHost>(1, argv_);
    return *host_;
  }
  std::string Dir() override { return dir_; }

  bool AddFile(const std::string& name, const std::string& data, FileAttributes a) override {
    Write(name, data);
    DWORD attributes = (a.read_only ? FILE_ATTRIBUTE_READONLY : 0) | (a.hidden ? FILE_ATTRIBUTE_HIDDEN : 0) |
                       (a.system ? FILE_ATTRIBUTE_SYSTEM : 0);
    // The attributes come after the content, since a read-only file could not be opened for
    // writing. FILE_ATTRIBUTE_NORMAL is how Windows is told that a file has none.
    return SetFileAttributesW(Path(name).c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
  }
  void AddDirectory(const std::string& name) override { CreateDirectoryW(Path(name).c_str(), nullptr); }

  std::optional<std::string> FileData(const std::string& name) override {
    if (name.find_first_of("*?") != std::string::npos) {
      // No file has such a name; the system would take it as a pattern.
      return std::nullopt;
    }
    // A missing file and a directory both give nullopt, so that an empty file, which gives "",
    // stays distinct.
    DWORD attributes = GetFileAttributesW(Path(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return Slurp(Path(name));
  }

  void ReplaceFile(const std::string& name, const std::string& data) override {
    // The content is written beside the file and then put in its place whole, so the name stands
    // for another file afterwards, as after a save by another program.
    Write(name + ".new", data);
    // wine renames over no file that is held open: the call made for that.
    if (!MoveFileExW(Path(name + ".new").c_str(), Path(name).c_str(), MOVEFILE_REPLACE_EXISTING) &&
        !ReplaceFileW(Path(name).c_str(), Path(name + ".new").c_str(), nullptr, 0, nullptr, nullptr))
      std::abort();
  }
  std::vector<std::string> Listing() override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    // The search returns hidden entries too, so a temporary that a save leaves behind shows up in
    // the listing.
    HANDLE search = FindFirstFileW(Path("*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::wstring name = found.cFileName;
      // Each wide character is cut to one byte, which is right only for the plain ASCII names used
      // here.
      if (name != L"." && name != L"..") names.emplace_back(name.begin(), name.end());
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }
  bool AddLink(const std::string& name, const std::string& existing) override {
    // The new name comes first, the existing file second.
    return CreateHardLinkW(Path(name).c_str(), Path(existing).c_str(), nullptr) != 0;
  }
  int Links(const std::string& name) override {
    // Access 0 asks for no more than the file's information, so a handle elsewhere that shares
    // nothing does not stand in the way.
    HANDLE f = CreateFileW(Path(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(f, &info) != 0;
    CloseHandle(f);
    return known ? static_cast<int>(info.nNumberOfLinks) : 0;
  }
  std::string Dress(const std::string& name) override {
    SetFileAttributesW(Path(name).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    return Dressing(name);
  }
  std::string Dressing(const std::string& name) override {
    const DWORD a = GetFileAttributesW(Path(name).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return "<none>";
    // Attributes outside this set are masked out of the comparison. The temporary attribute is in
    // it, so one carried over from a save's temporary would show. Hidden and archive together, 2
    // and 32, give "attributes 34".
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;
    return "attributes " + std::to_string(a & kKept);
  }
  void EndHost() override { host_.reset(); }
  // Each writer is this test program started again, its filter the writer's
  // case below.
  std::optional<bool> RunWriters(int writers, const std::string& name, int rounds) override {
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    const std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowsContractWriter.*";
    // The children inherit this process's environment, as CreateProcessW is given none of their
    // own. Both variables are removed once the writers are started, so that the writer's case does
    // nothing when this process runs it itself.
    SetEnvironmentVariableW(L"KV_WRITER_FILE", W(name).c_str());
    SetEnvironmentVariableW(L"KV_WRITER_ROUNDS", std::to_wstring(rounds).c_str());
    std::vector<PROCESS_INFORMATION> started;
    bool all = true;
    for (int i = 0; i < writers; ++i) {
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      // CreateProcessW may write into the command line it is given, so each start gets its own
      // copy.
      std::wstring line = command;
      if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        started.push_back(pi);
      } else {
        all = false;
      }
    }
    SetEnvironmentVariableW(L"KV_WRITER_FILE", nullptr);
    SetEnvironmentVariableW(L"KV_WRITER_ROUNDS", nullptr);
    // Waiting begins only after every start has been tried, so that the writers run at the same
    // time.
    for (PROCESS_INFORMATION& pi : started) {
      WaitForSingleObject(pi.hProcess, INFINITE);
      DWORD code = 99;
      // `all` stands last, so the exit code is read for each writer and an earlier failure is
      // still kept. A test program with a failed check ends with a code other than 0.
      all = GetExitCodeProcess(pi.hProcess, &code) && code == 0 && all;
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    return all;
  }
  FileSystem& Disk() override {
    // Called for its effect: host_ is null until the first host().
    host();
    return host_->files.file_system();
  }
  // A save's temporary is hidden, and held open, shared with no one, by its
  // writer.
  std::string AddTemp(const std::string& of, const std::string& suffix, bool held) override {
    const std::string name = of + suffix;
    Write(name, "");
    SetFileAttributesW(Path(name).c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (held) {
      // Opened only after the content and the attribute are set, since with sharing 0 no one can
      // open or delete the file any more. The destructor closes the handle.
      HANDLE f = CreateFileW(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (f == INVALID_HANDLE_VALUE) std::abort();
      temps_held_.push_back(f);
    }
    return name;
  }

  std::string AddProgram(const std::string& name, const std::string& marker, ChildExit exit) override {
    if (exit.signal != 0) return "";  // a Windows program always ends with a code
    std::wstring program = Path(name + ".exe");
    if (!CopyFileW(HelperProgram().c_str(), program.c_str(), FALSE)) std::abort();
    // Beside the copy goes NAME.target: the full path of the marker on the first line, the exit
    // code on the second.
    Write(name + ".target", dir_ + "\\" + marker + "\n" + std::to_string(exit.code));
    return dir_ + "\\" + name + ".exe";
  }

  std::string PrepareFailedRun(FailedRun how) override {
    switch (how) {
      case FailedRun::kMissing:
        return dir_ + "\\nope.exe";
      case FailedRun::kBadDirectory:
        // Windows tells a missing directory part, error 3, from a missing file, error 2.
        return dir_ + "\\nodir\\x.exe";
      case FailedRun::kRefused: {
        // A program that another program holds open without sharing it (one
        // being written). A directory named like a program would be refused
        // too on Windows, but wine answers that with error 6.
        if (held_ != INVALID_HANDLE_VALUE) return dir_ + "\\busy.exe";
        if (!CopyFileW(HelperProgram().c_str(), Path("busy.exe").c_str(), FALSE)) std::abort();
        // Stays open until the destructor. A second call finds held_ set and does not copy again,
        // which would fail on the held file.
        held_ = CreateFileW(Path("busy.exe").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
        return dir_ + "\\busy.exe";
      }
      case FailedRun::kNotAProgram:
        // A Windows program file begins with the letters MZ; this one does not.
        Write("junk.exe", "\x01\x02\x03 junk");
        return dir_ + "\\junk.exe";
    }
    return "";
  }

  void SetInput(const std::vector<std::string>& lines) override {
    HANDLE read_end = nullptr, write_end = nullptr;
    // The whole text is written before anyone reads, so it must fit the pipe's buffer of 65536
    // bytes; a longer one could block here without end.
    if (!CreatePipe(&read_end, &write_end, nullptr, 1 << 16)) std::abort();
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    DWORD written = 0;
    if (!::WriteFile(write_end, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) std::abort();
    // With the write end closed, the reader meets the end of input after the last line instead of
    // waiting for more.
    CloseHandle(write_end);
    saved_in_ = GetStdHandle(STD_INPUT_HANDLE);
    input_ = read_end;
    SetStdHandle(STD_INPUT_HANDLE, read_end);
  }

  void StartConsole() override {
    out_ = OpenCollector(".out");
    err_ = OpenCollector(".err");
    saved_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    saved_err_ = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    SetStdHandle(STD_ERROR_HANDLE, err_);
  }
  void StopConsole() override {
    // A null out_ means that no console was started or that it is already stopped, so the
    // destructor can call this in any case.
    if (out_ == nullptr) return;
    // The old handles are put back before the collectors are closed, so no standard handle is left
    // naming a closed file.
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
    SetStdHandle(STD_ERROR_HANDLE, saved_err_);
    CloseHandle(out_);
    CloseHandle(err_);
    out_ = err_ = nullptr;
    // The broken pipe is closed only here, past the check of out_, so BreakConsoleOut belongs
    // between StartConsole and StopConsole.
    if (broken_out_ != nullptr) CloseHandle(broken_out_);
    broken_out_ = nullptr;
  }
  std::string ConsoleOut() override { return Slurp(W(dir_ + ".out")); }
  std::string ConsoleErr() override { return Slurp(W(dir_ + ".err")); }
  bool BreakConsoleOut() override {
    HANDLE read_end = nullptr;
    if (!CreatePipe(&read_end, &broken_out_, nullptr, 0)) std::abort();
    // With no read end left, every write to the pipe fails.
    CloseHandle(read_end);
    SetStdHandle(STD_OUTPUT_HANDLE, broken_out_);
    return true;
  }

  // Windows keeps a process's current directory from being removed; where
  // it is removed all the same (wine), the host must say so.
  bool RemoveCurrentDirectory() override {
    wchar_t cwd[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, cwd) == 0) return false;
    // Kept for the destructor, which must leave the removed directory again; empty means that the
    // current directory was never moved.
    old_cwd_ = cwd;
    const std::wstring gone = W(dir_ + ".gone");
    if (!CreateDirectoryW(gone.c_str(), nullptr) || !SetCurrentDirectoryW(gone.c_str())) return false;
    if (RemoveDirectoryW(gone.c_str())) return true;
    // The system refused the removal, so the process steps out of the directory first and then
    // removes it.
    SetCurrentDirectoryW(old_cwd_.c_str());
    RemoveDirectoryW(gone.c_str());
    return false;
  }

  std::optional<std::pair<DosDate, DosTime>> Now() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // The hundredths are given as 0, so a test can compare the time only to the second.
    return std::make_pair(DosDate{t.wYear, t.wMonth, t.wDay, t.wDayOfWeek},
                          DosTime{t.wHour, t.wMinute, t.wSecond, 0});
  }

 private:
  std::wstring Path(const std::string& name) const { return W(dir_ + "\\" + name); }
  void Write(const std::string& name, const std::string& data) {
    std::wstring path = Path(name);
    // CREATE_ALWAYS is refused on a read-only or hidden file that is already there. For a new file
    // this call fails, which does no harm.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // A short write counts as a failure too. Aborting keeps a test from going on with files it did
    // not ask for.
    if (f == INVALID_HANDLE_VALUE ||
        !::WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) || written != data.size())
      std::abort();
    CloseHandle(f);
  }
  // A file beside the test directory, not in it.
  HANDLE OpenCollector(const char* suffix) {
    // The sharing lets Slurp read what has arrived while this handle is still open, and
    // CREATE_ALWAYS empties a collector left by an earlier run.
    HANDLE f = CreateFileW(W(dir_ + suffix).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) std::abort();
    return f;
  }

  std::string dir_;
  std::wstring old_cwd_;
  // A writable array, because argv is made of plain char pointers; 11 letters and the closing zero
  // make 12.
  char arg0_[12] = "kelvane.exe";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<WindowsHost> host_;
  HANDLE saved_in_ = nullptr, input_ = nullptr, saved_out_ = nullptr, saved_err_ = nullptr;
  // For held_ the mark for none is INVALID_HANDLE_VALUE, which CreateFileW returns on failure; for
  // the others it is nullptr, and the checks above differ accordingly.
  HANDLE out_ = nullptr, err_ = nullptr, held_ = INVALID_HANDLE_VALUE, broken_out_ = nullptr;
  std::vector<HANDLE> temps_held_;
};

// A writer of WritersAtOnceLoseNoChange, in a program of its own: this test
// program started again with KV_WRITER_FILE and KV_WRITER_ROUNDS set.
// Elsewhere it does nothing.
TEST(WindowsContractWriter, AddsOneEachRound) {
  char name[MAX_PATH * 4] = "", rounds[16] = "";
  if (GetEnvironmentVariableA("KV_WRITER_FILE", name, sizeof name) == 0 ||
      GetEnvironmentVariableA("KV_WRITER_ROUNDS", rounds, sizeof rounds) == 0)
    return;
  static char arg0[] = "kvconfig.exe";
  static char* argv[] = {arg0, nullptr};
  WindowsHost writer(1, argv);
  // A result other than 0 fails this case, and with it the exit code that RunWriters reads in the
  // parent.
  EXPECT_EQ(contract::AddOneEachRound(writer, name, std::atoi(rounds)), 0);
}

}  // namespace

// Runs each test of the shared contract with WindowsHostFixture as its host.
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, HostContractTest, ::testing::Types<WindowsHostFixture>);

}  // namespace kelvane
