// The host contract on the in-memory host.
#include <map>

#include "platform/dos/dos_path.h"
#include "platform/host/host_contract_test.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

// Carries out the contract's steps on one MemoryHost. File names are relative and go through Path
// into the directory made by the constructor; steps this machine cannot offer answer false or
// nullopt.
class MemoryHostFixture : public HostFixture {
 public:
  MemoryHostFixture() { host_.AddDirectory(Dir()); }

  Host host() override { return host_; }
  std::string Dir() override { return "C:\\WORK"; }

  bool AddFile(const std::string& name, const std::string& data, FileAttributes a) override {
    host_.AddFile(Path(name), data, a.read_only, a.hidden, a.system);
    return true;
  }
  void AddDirectory(const std::string& name) override { host_.AddDirectory(Path(name)); }
  std::optional<std::string> FileData(const std::string& name) override { return host_.FileData(Path(name)); }
  // A new entry under the name: another file, as a rename brings.
  void ReplaceFile(const std::string& name, const std::string& data) override { host_.AddFile(Path(name), data); }
  std::vector<std::string> Listing() override { return host_.Listing(Dir()); }
  FileSystem& Disk() override { return host_.disk(); }
  bool AddLink(const std::string&, const std::string&) override { return false; }  // one name a file
  std::optional<bool> RunWriters(int, const std::string&, int) override { return std::nullopt; }
  // Hidden: the one thing a save keeps here.
  std::string Dress(const std::string& name) override {
    // Adds the file again with its own content, now hidden. The file must exist, since the
    // optional is read unchecked.
    host_.AddFile(Path(name), *host_.FileData(Path(name)), false, true);
    return Dressing(name);
  }
  std::string Dressing(const std::string& name) override {
    if (!host_.FileData(Path(name))) return "<none>";
    // FindFirst passes over hidden files, so a failure for a file known to exist means it is
    // hidden.
    return host().files.FindFirst(Path(name)) != 0 ? "hidden" : "seen";
  }
  int Links(const std::string& name) override { return host_.FileData(Path(name)) ? 1 : 0; }
  // A run that ends at once: its end drops what it holds open.
  void EndHost() override {
    // The plus sign turns the lambda into the plain function pointer that Run takes.
    host_.Run(+[] {});
  }
  std::string AddTemp(const std::string& of, const std::string& suffix, bool held) override {
    // Must have the form that Disk gives its temporaries, or the cleanup would not recognise it:
    // "a.txt" becomes ".a.txt" plus the suffix.
    const std::string name = "." + of + suffix;
    host_.AddTemp(Path(name), "", held);
    return name;
  }

  std::string AddProgram(const std::string& name, const std::string& marker, ChildExit exit) override {
    std::string program = Path(name + ".exe");
    host_.AddFile(program, "MZ");
    programs_[program] = {Path(marker), exit};
    // Each call replaces the hook, but the hook searches all of programs_, so programs added
    // earlier still run. It captures this fixture, which must stay in place while the host can run
    // programs.
    host_.on_exec = [this](MemoryHost& h, const MemoryHost::ExecCall& call) {
      for (const auto& [path, program] : programs_) {
        if (!EqualsIgnoreCase(call.path, path)) continue;
        // The marker file shows that the child ran and holds the parameters it was given.
        h.AddFile(program.marker, call.params);
        h.exec_exit = program.exit;
      }
    };
    return program;
  }

  // Program runs are scripted here: the error stands for what a real host
  // would find.
  std::string PrepareFailedRun(FailedRun how) override {
    // The enumerator's value is itself the error number that Exec returns.
    host_.exec_error = static_cast<int>(how);
    return Path("program.exe");
  }

  void SetInput(const std::vector<std::string>& lines) override {
    for (const std::string& line : lines) host_.QueueInputLine(line);
  }

  void StartConsole() override {
    // The host's texts only grow, so the lengths at the start mark where the text of this capture
    // begins.
    out_start_ = host_.console.size();
    err_start_ = host_.errors.size();
  }
  void StopConsole() override {}
  std::string ConsoleOut() override { return host_.console.substr(out_start_); }
  std::string ConsoleErr() override { return host_.errors.substr(err_start_); }
  bool BreakConsoleOut() override {
    host_.console_fails = true;
    return true;
  }

  std::optional<std::pair<DosDate, DosTime>> Now() override { return std::nullopt; }
  bool RemoveCurrentDirectory() override {
    host_.SetCurrentDirectory("");
    return true;
  }

 private:
  std::string Path(std::string name) {
    for (char& c : name)
      if (c == '/') c = '\\';
    // "sub/a.txt" becomes C:\WORK\sub\a.txt. The case is kept here; the host folds it in its own
    // keys, and the program hook compares without regard to it.
    return Dir() + "\\" + name;
  }

  MemoryHost host_;
  struct Program {
    std::string marker;
    ChildExit exit;
  };
  std::map<std::string, Program> programs_;
  size_t out_start_ = 0, err_start_ = 0;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, HostContractTest, ::testing::Types<MemoryHostFixture>);

}  // namespace kelvane
