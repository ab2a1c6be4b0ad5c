// The contract every host keeps, as one typed test suite. A host takes part
// with a fixture class (see HostFixture) and one line in a test file of its
// own:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Unix, HostContractTest, ::testing::Types<UnixHostFixture>);
//
// The tests speak only through Host; the fixture is the side door that sets
// up files and programs in the host's own way and looks at what it wrote.
// Include this header in one source file of a test binary only.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/file_table.h"
#include "platform/host/host.h"

namespace kelvane {

// Attributes a fixture gives a file it creates.
struct FileAttributes {
  bool read_only = false;
  bool hidden = false;
  bool system = false;
};

// Ways a program run cannot start, with the DOS error each gives.
enum class FailedRun {
  kMissing = 2,       // no such program
  kBadDirectory = 3,  // a directory of its name does not exist
  kRefused = 5,       // the user may not run it
  kNotAProgram = 11,  // not in a format the host can run
};

// What the suite needs of a host. A test constructs one fixture, does all
// its setting up through it, then uses host().
class HostFixture {
 public:
  virtual ~HostFixture() = default;
  // A fresh host, the same parts for the whole test.
  virtual Host host() = 0;
  // DOS name of an empty directory of the test's own, without closing
  // backslash.
  virtual std::string Dir() = 0;
  // Creates the file `name` of Dir() holding `data`. False when this host
  // cannot give a file these attributes here (the test is then skipped).
  virtual bool AddFile(const std::string& name, const std::string& data, FileAttributes attributes = {}) = 0;
  virtual void AddDirectory(const std::string& name) = 0;
  // Content of the file `name` of Dir(), nothing when it does not exist.
  virtual std::optional<std::string> FileData(const std::string& name) = 0;
  // Puts a new file holding `data` under the name `name` of Dir(), as a
  // writer that takes no lock does: made beside it and renamed over it.
  virtual void ReplaceFile(const std::string& name, const std::string& data) = 0;
  // Makes the temporary file that a save of the file `of` of Dir() with
  // this `suffix` makes, as a killed save leaves it, or (`held`) as a save
  // that still runs holds it; returns its name for FileData.
  virtual std::string AddTemp(const std::string& of, const std::string& suffix, bool held) = 0;
  // Every name in Dir(), hidden ones too, in the host's own form.
  virtual std::vector<std::string> Listing() = 0;
  // Gives the file `existing` of Dir() a second name, `name` (a hard link).
  // False where this host has no such links (the test is then skipped).
  virtual bool AddLink(const std::string& name, const std::string& existing) = 0;
  // How many names the file `name` of Dir() has.
  virtual int Links(const std::string& name) = 0;
  // Gives the file `name` of Dir() owner, mode or attributes other than a
  // new file gets, of those a save keeps; returns Dressing(name).
  virtual std::string Dress(const std::string& name) = 0;
  // What a save keeps of the file `name` of Dir() besides its content, as
  // text.
  virtual std::string Dressing(const std::string& name) = 0;
  // Ends host() as the end of the run ends it, with the files it holds open;
  // the next host() is a fresh one.
  virtual void EndHost() = 0;
  // Runs `writers` programs at once, each contract::AddOneEachRound(a host
  // of its own, `name`, `rounds`); whether every one of them got through.
  // Nothing where this host runs no two programs at once (the test is then
  // skipped).
  virtual std::optional<bool> RunWriters(int writers, const std::string& name, int rounds) = 0;
  // The file-system steps of host(), for the save's fault table.
  virtual FileSystem& Disk() = 0;
  // Creates a program that writes its parameter words, joined by blanks, into
  // the file `marker` of Dir() and then ends as `exit` says; returns the DOS
  // name that runs it, "" when no program here can end so (a signal on a
  // host without signals).
  virtual std::string AddProgram(const std::string& name, const std::string& marker, ChildExit exit = {}) = 0;
  // Sets up a run that fails as `how`; returns the DOS name to run.
  virtual std::string PrepareFailedRun(FailedRun how) = 0;
  // The lines standard input holds; it ends after them.
  virtual void SetInput(const std::vector<std::string>& lines) = 0;
  // Between these two, standard output and error are collected;
  // ConsoleOut and ConsoleErr give what reached them so far, as the host
  // wrote it. Nothing may be asserted in between (test output would be
  // collected too).
  virtual void StartConsole() = 0;
  virtual void StopConsole() = 0;
  virtual std::string ConsoleOut() = 0;
  virtual std::string ConsoleErr() = 0;
  // After StartConsole: standard output takes no text from now on (its
  // reader has gone), until StopConsole. False when this host cannot do
  // that (the test is then skipped).
  virtual bool BreakConsoleOut() = 0;
  // The local date and time now, as the host should report them; nothing
  // when the host's clock is scripted.
  virtual std::optional<std::pair<DosDate, DosTime>> Now() = 0;
  // Makes the current directory one that has since been removed (the old
  // one back at the end). False where this host cannot be left in one (the
  // test is then skipped).
  virtual bool RemoveCurrentDirectory() = 0;
};

namespace contract {

inline std::string Text(const uint8_t* data, size_t n) {
  return std::string(reinterpret_cast<const char*>(data), n);
}
inline const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Console text with each CR LF as LF: hosts end lines in their own way.
inline std::string UnixLines(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

// One of the writers of the concurrent updates: adds one to the number in
// the file `name` `rounds` times, each time through an update of its own,
// and asks again while another writer holds the lock, as the runtime does.
// 0 when every round went through, else the result that stopped it.
inline int AddOneEachRound(Host host, const std::string& name, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    int handle = -1, open;
    while ((open = host.files.OpenFile(name, OpenMode::kUpdate, &handle)) == kSharingViolation)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (open != 0) return open;
    uint8_t buffer[32];
    size_t got = 0;
    if (int read = host.files.ReadFile(handle, buffer, sizeof buffer, &got); read != 0) return read;
    const std::string next = std::to_string(std::stoi(Text(buffer, got)) + 1);
    size_t written = 0;
    if (int write = host.files.WriteFile(handle, Bytes(next), next.size(), &written); write != 0) return write;
    if (int close = host.files.CloseFile(handle); close != 0) return close;
  }
  return 0;
}

// How the step of a FaultyDisk fails.
enum class Fault {
  kFails,     // with an error
  kDiskFull,  // as on a full disk: a write makes no progress, and the
              // directory takes no new file; any other step fails
  kKilled,    // the writer is killed there
};

// The steps of a real FileSystem, the `fail_at`-th of which fails as `how`
// says. A killed writer's steps from there on do not reach the system: what
// it holds (its temporary, its lock) is let go as the system lets go of what
// a process held, and nothing else is done.
class FaultyDisk : public FileSystem {
 public:
  FaultyDisk(FileSystem& real, int fail_at, Fault how = Fault::kFails)
      : real_(real), fail_at_(fail_at), how_(how) {}
  std::string hit;             // the step that failed, "" when none did
  bool hit_after_put = false;  // it came after the new content was in place
  // Called once, just before the first lock is taken: what another writer
  // does between our open and our lock.
  std::function<void()> before_lock;

  int FindFirst(std::string_view p) override { return Fails("FindFirst") ? kGeneralFailure : real_.FindFirst(p); }
  int OpenExisting(std::string_view n, OpenMode m, OpenedFile* o) override {
    if (Fails("OpenExisting")) return kGeneralFailure;
    const int r = real_.OpenExisting(n, m, o);
    return Hold(r, o->file);
  }
  int OpenToLock(std::string_view n, OpenedFile* o) override {
    if (Fails("OpenToLock")) return kGeneralFailure;
    const int r = real_.OpenToLock(n, o);
    return Hold(r, o->file);
  }
  int Lock(OpenedFile* o) override {
    if (Fails("Lock")) return kLockViolation;
    if (before_lock) std::exchange(before_lock, nullptr)();
    return real_.Lock(o);
  }
  int StillNamed(const OpenedFile& o) override {
    return Fails("StillNamed") ? kGeneralFailure : real_.StillNamed(o);
  }
  int FindTarget(std::string_view n, SaveTarget* t) override {
    return Fails("FindTarget") ? kGeneralFailure : real_.FindTarget(n, t);
  }
  int TargetOfLocked(const OpenedFile& l, SaveTarget* t) override {
    return Fails("TargetOfLocked") ? kGeneralFailure : real_.TargetOfLocked(l, t);
  }
  std::string IdentityOf(const OpenedFile& o) override { return real_.IdentityOf(o); }
  std::string HostPath(std::string_view n) override { return real_.HostPath(n); }
  bool HidesByName(std::string_view n) override { return real_.HidesByName(n); }
  int Read(SystemFile f, uint64_t at, uint8_t* b, size_t n, size_t* d) override {
    return Fails("Read") ? kReadFault : real_.Read(f, at, b, n, d);
  }
  int Write(SystemFile f, uint64_t at, const uint8_t* b, size_t n, size_t* d) override {
    if (!Fails("Write")) return real_.Write(f, at, b, n, d);
    if (how_ != Fault::kDiskFull) return kWriteFault;
    *d = 0;
    return 0;
  }
  int Truncate(SystemFile f, uint64_t n) override {
    return Fails("Truncate") ? kWriteFault : real_.Truncate(f, n);
  }
  int Flush(SystemFile f) override { return Fails("Flush") ? kWriteFault : real_.Flush(f); }
  int Close(SystemFile f) override {
    if (dead_) return kWriteFault;
    held_.erase(std::remove(held_.begin(), held_.end(), f), held_.end());
    const int r = real_.Close(f);  // a failed close still closes
    return Fails("Close") ? kWriteFault : r;
  }
  int CreateTemp(const SaveTarget& t, std::string_view s, TempFile* temp, bool* no_new) override {
    if (Fails("CreateTemp")) {
      *no_new = how_ == Fault::kDiskFull;
      return how_ == Fault::kDiskFull ? kDiskFull : kWriteFault;
    }
    const int r = real_.CreateTemp(t, s, temp, no_new);
    if (r == 0) temps_.push_back(temp->file);
    return r;
  }
  int OpenToRewrite(const SaveTarget& t, SystemFile l, SystemFile* f) override {
    if (Fails("OpenToRewrite")) return kWriteFault;
    const int r = real_.OpenToRewrite(t, l, f);
    return Hold(r, *f);
  }
  int Dress(const SaveTarget& t, const TempFile& temp) override {
    return Fails("Dress") ? kWriteFault : real_.Dress(t, temp);
  }
  bool NameHolds(const SaveTarget& t, SystemFile l) override {
    return !Fails("NameHolds") && real_.NameHolds(t, l);
  }
  int Replace(const SaveTarget& t, TempFile& temp) override {
    if (Fails("Replace")) return kWriteFault;
    const int r = real_.Replace(t, temp);
    put_ = r == 0;
    return r;
  }
  void FlushDirectory(const SaveTarget& t) override {
    if (!Fails("FlushDirectory")) real_.FlushDirectory(t);
  }
  void Remove(TempFile& temp) override {
    if (!dead_) real_.Remove(temp);
  }
  void RemoveAbandonedTemps(const SaveTarget& target) override {
    if (!Fails("RemoveAbandonedTemps")) real_.RemoveAbandonedTemps(target);
  }

 private:
  bool Fails(const char* step) {
    if (dead_) return true;
    if (++steps_ != fail_at_) return false;
    hit = step;
    hit_after_put = put_;
    if (how_ == Fault::kKilled) {
      // The end of the process: its files closed, nothing removed (and
      // no one left to hear how a close went).
      dead_ = true;
      for (SystemFile f : temps_) (void)real_.Close(f);
      for (SystemFile f : held_) (void)real_.Close(f);
    }
    return true;
  }
  int Hold(int result, SystemFile file) {
    if (result == 0) held_.push_back(file);
    return result;
  }

  FileSystem& real_;
  const int fail_at_;
  const Fault how_;
  int steps_ = 0;
  bool dead_ = false, put_ = false;
  std::vector<SystemFile> temps_, held_;
};

}  // namespace contract

template <class Fixture>
class HostContractTest : public ::testing::Test {
 protected:
  Fixture storage_;
  HostFixture& fixture_ = storage_;  // the tests use the interface only
  Host host() { return fixture_.host(); }
  std::string Name(const std::string& name) { return fixture_.Dir() + "\\" + name; }

  // A file read whole through the host; *error is the open's result.
  std::string ReadAll(const std::string& name, OpenMode mode, int* error) {
    int handle = -1;
    *error = host().files.OpenFile(Name(name), mode, &handle);
    if (*error != 0) return "";
    std::string data;
    uint8_t buffer[3];
    while (true) {
      size_t got = 0;
      int read = host().files.ReadFile(handle, buffer, sizeof buffer, &got);
      EXPECT_EQ(read, 0) << name;
      if (read != 0 || got == 0) break;
      data += contract::Text(buffer, got);
    }
    EXPECT_EQ(host().files.CloseFile(handle), 0) << name;
    return data;
  }

  // `data` written whole through an open in `mode`: what was read first (an
  // update reads), and the first result that is not 0 (the open's, the
  // write's, the close's), else 0.
  struct Written {
    int result = -1;
    std::string read;
  };
  Written WriteWhole(const std::string& name, OpenMode mode, const std::string& data) {
    Written w;
    int handle = -1;
    w.result = host().files.OpenFile(Name(name), mode, &handle);
    if (w.result != 0) return w;
    uint8_t buffer[64];
    size_t got = 0;
    while (mode == OpenMode::kUpdate && host().files.ReadFile(handle, buffer, sizeof buffer, &got) == 0 && got > 0)
      w.read += contract::Text(buffer, got);
    size_t written = 0;
    w.result = host().files.WriteFile(handle, contract::Bytes(data), data.size(), &written);
    if (w.result == 0 && written != data.size()) w.result = kDiskFull;
    const int closed = host().files.CloseFile(handle);
    if (w.result == 0) w.result = closed;
    return w;
  }
};

TYPED_TEST_SUITE_P(HostContractTest);

using namespace contract;

TYPED_TEST_P(HostContractTest, OpenModesOnNamesThatLeadNowhere) {
  ASSERT_TRUE(this->fixture_.AddFile("plain", "x"));
  this->fixture_.AddDirectory("sub");
  ASSERT_TRUE(this->fixture_.AddFile("sub/file", "x"));
  struct {
    std::string name;
    OpenMode mode;
    int error;
  } cases[] = {
      {"NODIR\\FILE", OpenMode::kReadWrite, kPathNotFound},
      {"NODIR\\FILE", OpenMode::kRead, kPathNotFound},
      {"NODIR\\NEW", OpenMode::kCreate, kPathNotFound},
      {"PLAIN\\FILE", OpenMode::kRead, kPathNotFound},  // a file is no directory
      {"SUB\\MISSING", OpenMode::kReadWrite, kFileNotFound},
      {"SUB\\MISSING", OpenMode::kRead, kFileNotFound},
      {"SUB\\FI*", OpenMode::kReadWrite, kFileNotFound},  // no wildcards in an open
      {"SUB\\FI?E", OpenMode::kRead, kFileNotFound},
      {"SUB\\N*", OpenMode::kCreate, kPathNotFound},
      {"SUB", OpenMode::kReadWrite, kAccessDenied},  // a directory is no file
      {"SUB", OpenMode::kRead, kAccessDenied},
      {"SUB", OpenMode::kCreate, kAccessDenied},
      // A name as a person wrote it, in a folder that is not there or with
      // wildcards, leads nowhere either.
      {"NODIR\\NEW", OpenMode::kCreateAsWritten, kPathNotFound},
      {"N*", OpenMode::kCreateAsWritten, kPathNotFound},
  };
  for (const auto& c : cases) {
    int handle = -1;
    EXPECT_EQ(this->host().files.OpenFile(this->Name(c.name), c.mode, &handle), c.error)
        << c.name << " mode " << static_cast<int>(c.mode);
  }
  int handle = -1;
  EXPECT_EQ(this->host().files.OpenFile("D:\\PLAIN", OpenMode::kRead, &handle), kPathNotFound);
  // Nothing came into being on the way.
  EXPECT_EQ(this->fixture_.FileData("sub/missing"), std::nullopt);
  EXPECT_EQ(this->fixture_.FileData("sub/n*"), std::nullopt);
  EXPECT_EQ(this->host().files.FindFirst(this->Name("SUB\\*")), 0);  // only FILE
  EXPECT_EQ(this->host().files.FindFirst(this->Name("SUB\\M*")), kNoMoreFiles);
}

TYPED_TEST_P(HostContractTest, ReadsStopAtTheEnd) {
  ASSERT_TRUE(this->fixture_.AddFile("five", "hello"));
  ASSERT_TRUE(this->fixture_.AddFile("empty", ""));
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    int handle = -1;
    ASSERT_EQ(this->host().files.OpenFile(this->Name("FIVE"), mode, &handle), 0);
    EXPECT_EQ(this->host().files.Remaining(handle), 5u);
    uint8_t buffer[16];
    size_t got = 99;
    EXPECT_EQ(this->host().files.ReadFile(handle, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(Text(buffer, got), "hello");
    EXPECT_EQ(this->host().files.Remaining(handle), 0u);
    got = 99;
    EXPECT_EQ(this->host().files.ReadFile(handle, buffer, sizeof buffer, &got), 0);  // past the end
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(this->host().files.CloseFile(handle), 0);

    ASSERT_EQ(this->host().files.OpenFile(this->Name("EMPTY"), mode, &handle), 0);
    EXPECT_EQ(this->host().files.Remaining(handle), 0u);
    got = 99;
    EXPECT_EQ(this->host().files.ReadFile(handle, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(this->host().files.CloseFile(handle), 0);
  }
  EXPECT_EQ(this->fixture_.FileData("five"), "hello");
}

TYPED_TEST_P(HostContractTest, HandlesThatAreNotOpen) {
  ASSERT_TRUE(this->fixture_.AddFile("file", "x"));
  int handle = -1;
  ASSERT_EQ(this->host().files.OpenFile(this->Name("FILE"), OpenMode::kRead, &handle), 0);
  EXPECT_EQ(this->host().files.CloseFile(handle), 0);
  uint8_t buffer[1];
  size_t count = 0;
  for (int h : {handle, 99}) {
    EXPECT_EQ(this->host().files.ReadFile(h, buffer, 1, &count), kInvalidHandle) << h;
    EXPECT_EQ(this->host().files.WriteFile(h, Bytes("y"), 1, &count), kInvalidHandle) << h;
    EXPECT_EQ(this->host().files.CloseFile(h), kInvalidHandle) << h;
    EXPECT_EQ(this->host().files.Remaining(h), 0u) << h;
  }
  EXPECT_EQ(this->fixture_.FileData("file"), "x");
}

TYPED_TEST_P(HostContractTest, AReadOnlyHandleRefusesWrites) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "old"));
  int handle = -1;
  ASSERT_EQ(this->host().files.OpenFile(this->Name("WORK.KVC"), OpenMode::kRead, &handle), 0);
  size_t written = 99;
  EXPECT_EQ(this->host().files.WriteFile(handle, Bytes("new"), 3, &written), kAccessDenied);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(this->host().files.Remaining(handle), 3u);
  EXPECT_EQ(this->host().files.CloseFile(handle), 0);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "old");
}

TYPED_TEST_P(HostContractTest, AReadWriteHandleWritesInPlace) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "0123456789"));
  ASSERT_TRUE(this->fixture_.AddFile("short", "abc"));
  int handle = -1;
  ASSERT_EQ(this->host().files.OpenFile(this->Name("WORK.KVC"), OpenMode::kReadWrite, &handle), 0);
  uint8_t buffer[4];
  size_t got = 0, written = 0;
  ASSERT_EQ(this->host().files.ReadFile(handle, buffer, 4, &got), 0);
  EXPECT_EQ(Text(buffer, got), "0123");
  EXPECT_EQ(this->host().files.WriteFile(handle, Bytes("ab"), 2, &written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(this->host().files.Remaining(handle), 4u);  // the write moved the position
  ASSERT_EQ(this->host().files.ReadFile(handle, buffer, 2, &got), 0);
  EXPECT_EQ(Text(buffer, got), "67");
  EXPECT_EQ(this->host().files.CloseFile(handle), 0);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "0123ab6789");

  // Past the end the file grows.
  ASSERT_EQ(this->host().files.OpenFile(this->Name("SHORT"), OpenMode::kReadWrite, &handle), 0);
  ASSERT_EQ(this->host().files.ReadFile(handle, buffer, 2, &got), 0);
  EXPECT_EQ(this->host().files.WriteFile(handle, Bytes("XYZ"), 3, &written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(this->host().files.Remaining(handle), 0u);
  EXPECT_EQ(this->host().files.CloseFile(handle), 0);
  EXPECT_EQ(this->fixture_.FileData("short"), "abXYZ");
  int error = -1;
  EXPECT_EQ(this->ReadAll("SHORT", OpenMode::kRead, &error), "abXYZ");
  EXPECT_EQ(error, 0);
}

TYPED_TEST_P(HostContractTest, ACreatedFileAppearsWhenClosed) {
  ASSERT_TRUE(this->fixture_.AddFile("old.kvc", "old content"));
  for (std::string name : {"NEW.KVC", "OLD.KVC"}) {
    SCOPED_TRACE(name);
    std::optional<std::string> before = this->fixture_.FileData(name == "NEW.KVC" ? "new.kvc" : "old.kvc");
    int handle = -1;
    ASSERT_EQ(this->host().files.OpenFile(this->Name(name), OpenMode::kCreate, &handle), 0);
    EXPECT_EQ(this->host().files.Remaining(handle), 0u);
    size_t written = 0;
    EXPECT_EQ(this->host().files.WriteFile(handle, Bytes("fresh"), 5, &written), 0);
    EXPECT_EQ(written, 5u);
    // Reading a handle being created gives nothing and makes nothing.
    uint8_t buffer[8];
    size_t got = 99;
    EXPECT_EQ(this->host().files.ReadFile(handle, buffer, sizeof buffer, &got), kAccessDenied);
    EXPECT_EQ(got, 0u);
    // Until the close, the old state stands.
    int error = -1;
    EXPECT_EQ(this->host().files.FindFirst(this->Name(name)), before ? 0 : kFileNotFound);
    if (before) {
      EXPECT_EQ(this->ReadAll(name, OpenMode::kRead, &error), *before);
      EXPECT_EQ(error, 0);
    } else {
      this->ReadAll(name, OpenMode::kRead, &error);
      EXPECT_EQ(error, kFileNotFound);
    }
    EXPECT_EQ(this->host().files.CloseFile(handle), 0);
    EXPECT_EQ(this->host().files.FindFirst(this->Name(name)), 0);
    EXPECT_EQ(this->ReadAll(name, OpenMode::kRead, &error), "fresh");
  }
}

// A file dropped instead of closed commits nothing, whatever was written:
// a created file is not made, an old one under its name and an updated one
// stay as they were, no temporary is left, and an update's lock is let go.
TYPED_TEST_P(HostContractTest, ADiscardedFileCommitsNothing) {
  ASSERT_TRUE(this->fixture_.AddFile("old.kvc", "old content"));
  struct {
    const char* name;
    OpenMode mode;
    bool write;
  } cases[] = {{"NEW.KVC", OpenMode::kCreate, true},
               {"NEW.KVC", OpenMode::kCreate, false},
               {"OLD.KVC", OpenMode::kCreate, true},
               {"OLD.KVC", OpenMode::kUpdate, true},
               {"OLD.KVC", OpenMode::kUpdate, false}};
  for (const auto& c : cases) {
    const std::string at = std::string(c.name) + (c.mode == OpenMode::kCreate ? " created" : " updated") +
                           (c.write ? ", written" : "");
    int handle = -1;
    ASSERT_EQ(this->host().files.OpenFile(this->Name(c.name), c.mode, &handle), 0) << at;
    size_t written = 0;
    if (c.write) {
      EXPECT_EQ(this->host().files.WriteFile(handle, Bytes("fresh"), 5, &written), 0) << at;
    }
    EXPECT_EQ(this->host().files.DiscardFile(handle), 0) << at;
    EXPECT_EQ(this->host().files.DiscardFile(handle), kInvalidHandle) << at;
    EXPECT_EQ(this->host().files.CloseFile(handle), kInvalidHandle) << at;
    EXPECT_EQ(this->fixture_.FileData("new.kvc"), std::nullopt) << at;
    EXPECT_EQ(this->fixture_.FileData("old.kvc"), "old content") << at;
    EXPECT_EQ(this->fixture_.Listing().size(), 1u) << at;  // old.kvc alone
    EXPECT_EQ(this->WriteWhole("OLD.KVC", OpenMode::kUpdate, "old content").result, 0) << at << ": lock let go";
  }
}

TYPED_TEST_P(HostContractTest, ReadOnlyFilesAreFoundButNotWritten) {
  if (!this->fixture_.AddFile("locked", "old", {.read_only = true}))
    GTEST_SKIP() << "this host cannot make a file read-only here";
  EXPECT_EQ(this->host().files.FindFirst(this->Name("LOCKED")), 0);
  EXPECT_EQ(this->host().files.FindFirst(this->Name("LO*")), 0);
  int handle = -1;
  // Each refusal in the host's words, so that a person can tell why a file
  // that is there is not opened.
  EXPECT_EQ(this->host().files.OpenFile(this->Name("LOCKED"), OpenMode::kReadWrite, &handle), kAccessDenied);
  EXPECT_NE(this->host().files.FailureReason(), "");
  EXPECT_EQ(this->host().files.OpenFile(this->Name("LOCKED"), OpenMode::kCreate, &handle), kAccessDenied);
  EXPECT_NE(this->host().files.FailureReason(), "");
  EXPECT_EQ(this->host().files.OpenFile(this->Name("LOCKED"), OpenMode::kUpdate, &handle), kAccessDenied);
  EXPECT_NE(this->host().files.FailureReason(), "");
  int error = -1;
  EXPECT_EQ(this->ReadAll("LOCKED", OpenMode::kRead, &error), "old");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(this->host().files.FailureReason(), "");  // none after a call that did not fail
  EXPECT_EQ(this->fixture_.FileData("locked"), "old");
}

TYPED_TEST_P(HostContractTest, SearchFindsOrdinaryFilesByNameAndWildcard) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "x"));
  ASSERT_TRUE(this->fixture_.AddFile("notes", "x"));
  this->fixture_.AddDirectory("sub");
  this->fixture_.AddDirectory("empty");
  ASSERT_TRUE(this->fixture_.AddFile("sub/inner.dat", "x"));
  struct {
    std::string name;
    int error;
  } cases[] = {
      {"WORK.KVC", 0},
      {"work.kvc", 0},  // without regard to case
      {"Work.Kvc", 0},
      {"NOTES", 0},
      {"*.KVC", 0},
      {"*.kvc", 0},
      {"W?RK.*", 0},
      {"w*", 0},
      {"*", 0},
      {"SUB\\INNER.DAT", 0},
      {"SUB\\*.DAT", 0},
      {"MISSING", kFileNotFound},
      {"WORK.KV", kFileNotFound},
      {"*.XYZ", kNoMoreFiles},
      {"W?.KVC", kNoMoreFiles},
      {"SUB", kFileNotFound},  // directories are not ordinary files
      {"SU*", kNoMoreFiles},
      {"EMPTY\\*.*", kNoMoreFiles},
      {"EMPTY\\ANY", kFileNotFound},
      {"NODIR\\WORK.KVC", kPathNotFound},
      {"NODIR\\*.*", kPathNotFound},
      {"WORK.KVC\\X", kPathNotFound},
      {"S*\\INNER.DAT", kPathNotFound},  // wildcards only in the last part
  };
  for (const auto& c : cases) EXPECT_EQ(this->host().files.FindFirst(this->Name(c.name)), c.error) << c.name;
  EXPECT_EQ(this->host().files.FindFirst("D:\\WORK.KVC"), kPathNotFound);  // no such drive
  EXPECT_EQ(this->host().files.FindFirst("C:\\"), kFileNotFound);          // the root is no file
}

TYPED_TEST_P(HostContractTest, HiddenFilesExistButAreNotFound) {
  if (!this->fixture_.AddFile(".secret", "hidden data", {.hidden = true}))
    GTEST_SKIP() << "this host has no hidden files here";
  ASSERT_TRUE(this->fixture_.AddFile("shown", "x"));
  EXPECT_EQ(this->host().files.FindFirst(this->Name(".SECRET")), kFileNotFound);
  EXPECT_EQ(this->host().files.FindFirst(this->Name("*.SECRET")), kNoMoreFiles);
  EXPECT_EQ(this->host().files.FindFirst(this->Name("*ET")), kNoMoreFiles);
  EXPECT_EQ(this->host().files.FindFirst(this->Name("*")), 0);  // only SHOWN
  // Yet it is there: an open by name reads it.
  int error = -1;
  EXPECT_EQ(this->ReadAll(".SECRET", OpenMode::kRead, &error), "hidden data");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(this->ReadAll(".SECRET", OpenMode::kReadWrite, &error), "hidden data");
  EXPECT_EQ(error, 0);
}

// A name that hides a file by itself says so, and a file made under it is
// not found; a plain name hides nothing. (A name that does not hide by
// itself may still be hidden by an attribute: wine gives one to dot names.)
TYPED_TEST_P(HostContractTest, ANameThatHidesAFileSaysSo) {
  for (const char* name : {".DOT.KVC", "PLAIN.KVC"}) {
    int handle = -1;
    ASSERT_EQ(this->host().files.OpenFile(this->Name(name), OpenMode::kCreate, &handle), 0) << name;
    ASSERT_EQ(this->host().files.CloseFile(handle), 0) << name;
    if (this->host().files.HidesByName(this->Name(name))) {
      EXPECT_EQ(this->host().files.FindFirst(this->Name(name)), kFileNotFound) << name;
    }
  }
  EXPECT_FALSE(this->host().files.HidesByName(this->Name("PLAIN.KVC")));
  EXPECT_EQ(this->host().files.FindFirst(this->Name("PLAIN.KVC")), 0);
}

TYPED_TEST_P(HostContractTest, SystemFilesExistButAreNotFound) {
  if (!this->fixture_.AddFile("io.sys", "system data", {.system = true}))
    GTEST_SKIP() << "this host has no system files";
  EXPECT_EQ(this->host().files.FindFirst(this->Name("IO.SYS")), kFileNotFound);
  EXPECT_EQ(this->host().files.FindFirst(this->Name("*.SYS")), kNoMoreFiles);
  int error = -1;
  EXPECT_EQ(this->ReadAll("IO.SYS", OpenMode::kRead, &error), "system data");
  EXPECT_EQ(error, 0);
}

TYPED_TEST_P(HostContractTest, ProgramsRunAndAreWaitedFor) {
  std::string program = this->fixture_.AddProgram("tool", "ran");
  EXPECT_EQ(this->host().process.Exec(program, "one two"), 0);
  // The program has ended when the call returns, its words delivered.
  EXPECT_EQ(this->fixture_.FileData("ran"), "one two");
  EXPECT_EQ(this->host().files.FindFirst(this->Name("RAN")), 0);  // seen at once
}

TYPED_TEST_P(HostContractTest, ProgramsEndAsTheySay) {
  struct Case {
    const char* name;
    ChildExit exit;
    // clang-format off
  } cases[] = {
      {"ok", {0, 0}},
      {"fails", {3, 0}},
      {"top", {255, 0}},
      {"killed", {0, 9}},
      {"termed", {0, 15}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string program = this->fixture_.AddProgram(c.name, std::string(c.name) + ".out", c.exit);
    if (program.empty()) continue;  // no such end on this host
    ChildExit exit{77, 77};
    EXPECT_EQ(this->host().process.Exec(program, "a b", nullptr, &exit), 0) << c.name;
    EXPECT_EQ(exit, c.exit) << c.name << ": " << exit.code << " / " << exit.signal;
    EXPECT_EQ(this->fixture_.FileData(std::string(c.name) + ".out"), "a b") << c.name;
  }
}

TYPED_TEST_P(HostContractTest, ProgramsThatCannotStart) {
  std::vector<std::pair<FailedRun, std::string>> runs;
  for (FailedRun how :
       {FailedRun::kMissing, FailedRun::kBadDirectory, FailedRun::kRefused, FailedRun::kNotAProgram})
    runs.emplace_back(how, this->fixture_.PrepareFailedRun(how));
  for (const auto& [how, program] : runs) {
    this->fixture_.PrepareFailedRun(how);  // a scripted host takes the last one set
    EXPECT_EQ(this->host().process.Exec(program, "x"), static_cast<int>(how)) << program;
  }
}

TYPED_TEST_P(HostContractTest, ConsoleTextAndInputLines) {
  this->fixture_.SetInput({"one", "", "last"});
  Host host = this->host();
  this->fixture_.StartConsole();
  const bool terminal = host.console.InputIsTerminal();
  EXPECT_EQ(host.console.WriteConsole("Command: "), 0);
  std::vector<std::string> lines;
  LineEvent read = host.console.ReadLine();
  const std::string shown_at_first_read = this->fixture_.ConsoleOut();
  bool ended = false;
  for (; read.got; read = host.console.ReadLine()) {
    lines.push_back(read.line);
    ended = ended || read.end;
  }
  ended = ended || read.end;
  const LineEvent again = host.console.ReadLine();
  EXPECT_EQ(host.console.WriteConsole("first\r\nsecond\r\n"), 0);
  host.console.WriteError("Runtime error 5\n");
  const std::string out_at_error = this->fixture_.ConsoleOut();
  const std::string err = this->fixture_.ConsoleErr();
  this->fixture_.StopConsole();

  EXPECT_FALSE(terminal);
  EXPECT_EQ(shown_at_first_read, "Command: ");  // the prompt is out before the wait
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "last"}));
  EXPECT_FALSE(ended);                   // the end of the input is no end of the program
  EXPECT_FALSE(again.got || again.end);  // the end of the input stays the end
  // An error report never overtakes the console text before it.
  EXPECT_EQ(UnixLines(out_at_error), "Command: first\nsecond\n");
  EXPECT_EQ(UnixLines(err), "Runtime error 5\n");
}

TYPED_TEST_P(HostContractTest, AFailedConsoleWriteIsToldOnce) {
  Host host = this->host();
  this->fixture_.StartConsole();
  const bool broken = this->fixture_.BreakConsoleOut();
  std::vector<int> results;
  if (broken) {
    results.push_back(host.console.WriteConsole("lost\r\n"));
    results.push_back(host.console.FlushConsole());
    results.push_back(host.console.WriteConsole("lost too\r\n"));
    results.push_back(host.console.FlushConsole());
    host.console.WriteError("Runtime error 29\n");
  }
  const std::string err = this->fixture_.ConsoleErr();
  this->fixture_.StopConsole();
  if (!broken) GTEST_SKIP() << "this host cannot break its standard output";

  // The write fault, told by the write or at the latest by the flush after
  // it (the text may be held until then), and told once: the runtime ends
  // the program at that call.
  const std::vector<std::vector<int>> told = {{kWriteFault, 0, 0, 0}, {0, kWriteFault, 0, 0}};
  EXPECT_TRUE(results == told[0] || results == told[1])
      << results[0] << " " << results[1] << " " << results[2] << " " << results[3];
  EXPECT_EQ(UnixLines(err), "Runtime error 29\n");  // the report still reaches standard error
}

TYPED_TEST_P(HostContractTest, TheClockGivesACalendarDateAndATime) {
  auto before = this->fixture_.Now();
  DosDate date = this->host().clock.GetDate();
  DosTime time = this->host().clock.GetTime();
  auto after = this->fixture_.Now();

  using namespace std::chrono;
  year_month_day ymd{year{date.year}, month{date.month}, day{date.day}};
  ASSERT_TRUE(ymd.ok()) << date.year << "-" << date.month << "-" << date.day;
  EXPECT_GE(date.year, 1980);
  EXPECT_EQ(date.day_of_week, weekday{sys_days{ymd}}.c_encoding());  // 0 = Sunday
  EXPECT_LT(time.hour, 24);
  EXPECT_LT(time.minute, 60);
  EXPECT_LT(time.second, 60);
  EXPECT_LT(time.hundredths, 100);
  if (!before) return;  // a scripted clock: nothing outside to compare with
  auto key = [](const DosDate& d, const DosTime& t) {
    return std::make_tuple(d.year, d.month, d.day, t.hour, t.minute, t.second);
  };
  if (key(before->first, {}) != key(after->first, {})) return;  // midnight came between the reads
  EXPECT_LE(key(before->first, before->second), key(date, time));
  EXPECT_LE(key(date, time), key(after->first, after->second));
}

TYPED_TEST_P(HostContractTest, AnUpdateReadsThenReplacesWhenClosed) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "0123456789"));
  ASSERT_TRUE(this->fixture_.AddFile("other", "x"));
  this->fixture_.AddDirectory("sub");
  int handle = -1;
  ASSERT_EQ(this->host().files.OpenFile(this->Name("WORK.KVC"), OpenMode::kUpdate, &handle), 0);
  EXPECT_EQ(this->host().files.Remaining(handle), 10u);
  uint8_t buffer[16];
  size_t got = 0, written = 0;
  ASSERT_EQ(this->host().files.ReadFile(handle, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(Text(buffer, got), "0123456789");
  EXPECT_EQ(this->host().files.WriteFile(handle, Bytes("new"), 3, &written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "0123456789");  // until the close
  EXPECT_EQ(this->host().files.CloseFile(handle), 0);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "new");

  // Nothing written: the file stays as it is.
  ASSERT_EQ(this->host().files.OpenFile(this->Name("WORK.KVC"), OpenMode::kUpdate, &handle), 0);
  EXPECT_EQ(this->host().files.CloseFile(handle), 0);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "new");

  struct {
    std::string name;
    int error;
  } cases[] = {{"NODIR\\FILE", kPathNotFound},
               {"SUB\\MISSING", kFileNotFound},
               {"SUB", kAccessDenied},
               {"SUB\\F*", kFileNotFound}};
  for (const auto& c : cases)
    EXPECT_EQ(this->host().files.OpenFile(this->Name(c.name), OpenMode::kUpdate, &handle), c.error) << c.name;
  EXPECT_EQ(this->fixture_.FileData("sub/missing"), std::nullopt);
  if (this->fixture_.AddFile("locked", "old", {.read_only = true})) {
    EXPECT_EQ(this->host().files.OpenFile(this->Name("LOCKED"), OpenMode::kUpdate, &handle), kAccessDenied);
    EXPECT_EQ(this->fixture_.FileData("locked"), "old");
  }
}

// The lock of an update is never waited for by the host: a second update
// of the file is refused at once while the first holds it.
TYPED_TEST_P(HostContractTest, ASecondUpdateIsRefusedWhileTheLockIsHeld) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "0"));
  int first = -1, second = -1;
  ASSERT_EQ(this->host().files.OpenFile(this->Name("WORK.KVC"), OpenMode::kUpdate, &first), 0);
  EXPECT_EQ(this->host().files.OpenFile(this->Name("work.kvc"), OpenMode::kUpdate, &second), kSharingViolation);
  EXPECT_EQ(this->host().files.CloseFile(first), 0);
  ASSERT_EQ(this->host().files.OpenFile(this->Name("work.kvc"), OpenMode::kUpdate, &second), 0);
  EXPECT_EQ(this->host().files.CloseFile(second), 0);
}

// A writer that takes no lock put another file under the name while the
// update held its lock: the update fails, and the other file stays.
TYPED_TEST_P(HostContractTest, AnUpdateFailsWhereTheNameNoLongerHoldsItsFile) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "old"));
  int handle = -1;
  size_t written = 0;
  ASSERT_EQ(this->host().files.OpenFile(this->Name("WORK.KVC"), OpenMode::kUpdate, &handle), 0);
  EXPECT_EQ(this->host().files.WriteFile(handle, Bytes("mine"), 4, &written), 0);
  this->fixture_.ReplaceFile("work.kvc", "theirs");
  EXPECT_NE(this->host().files.CloseFile(handle), 0);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "theirs");
}

// Another writer put a new file under the name between the update's open
// and its lock: the update takes the lock of the file the name then holds,
// reads that file, and its change goes into it.
TYPED_TEST_P(HostContractTest, AnUpdateLocksTheFileTheNameHoldsOnceLocked) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "old"));
  contract::FaultyDisk disk(this->fixture_.Disk(), 0);
  disk.before_lock = [this] { this->fixture_.ReplaceFile("work.kvc", "theirs"); };
  FileTable table(disk);
  int handle = -1;
  ASSERT_EQ(table.OpenFile(this->Name("WORK.KVC"), OpenMode::kUpdate, &handle), 0);
  uint8_t buffer[16];
  size_t got = 0, written = 0;
  ASSERT_EQ(table.ReadFile(handle, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(Text(buffer, got), "theirs");
  EXPECT_EQ(table.WriteFile(handle, Bytes("mine"), 4, &written), 0);
  EXPECT_EQ(table.CloseFile(handle), 0);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "mine");
}

// An update (under the lock) and a save alike remove the temporary files
// that killed saves of the same file left, and nothing else: a save whose
// file is not there yet too, as the first save of an output killed left it.
TYPED_TEST_P(HostContractTest, UpdatesAndSavesRemoveTheTemporariesNoWriterHolds) {
  ASSERT_TRUE(this->fixture_.AddFile("other.kvc", "o"));
  const std::string others = this->fixture_.AddTemp("other.kvc", ".kv0a1b2e", false);
  struct {
    const char* file;
    OpenMode mode;
    bool exists;
  } cases[] = {{"work.kvc", OpenMode::kUpdate, true},
               {"save.kvc", OpenMode::kCreate, true},
               {"new.kvc", OpenMode::kCreate, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.exists) {
      ASSERT_TRUE(this->fixture_.AddFile(c.file, "kept"));
    }
    const std::string left = this->fixture_.AddTemp(c.file, ".kv0a1b2c", false);
    const std::string held = this->fixture_.AddTemp(c.file, ".kv0a1b2d", true);
    const std::string no_temp = this->fixture_.AddTemp(c.file, ".kvzz1b2f", false);
    EXPECT_EQ(this->WriteWhole(c.file, c.mode, "kept").result, 0);
    EXPECT_EQ(this->fixture_.FileData(left), std::nullopt);
    EXPECT_EQ(this->fixture_.FileData(held), "");     // its writer still runs
    EXPECT_EQ(this->fixture_.FileData(no_temp), "");  // not a save's name
    EXPECT_EQ(this->fixture_.FileData(others), "");   // another file's
    EXPECT_EQ(this->fixture_.FileData(c.file), "kept");
  }
}

// The one order of a save over this host's own steps, each step made to
// fail in turn, on a full disk too, or the writer killed there: the old
// content or the new one, whole, and the file's owner, mode or attributes
// kept; a failure said (but where the new content was already in place, or
// where a directory that takes no new file has the file rewritten in place);
// no temporary left after a failure, nor after the next update once a
// killed writer left one.
TYPED_TEST_P(HostContractTest, ASaveFailingOrKilledAtAnyStepLeavesOldOrNewWhole) {
  const std::string old_content = "old history", new_content(3000, 'n');
  for (OpenMode mode : {OpenMode::kCreate, OpenMode::kUpdate}) {
    for (contract::Fault how : {contract::Fault::kFails, contract::Fault::kDiskFull, contract::Fault::kKilled}) {
      const bool killed = how == contract::Fault::kKilled, full = how == contract::Fault::kDiskFull;
      for (int step = 1;; ++step) {
        ASSERT_TRUE(this->fixture_.AddFile("work.kvc", old_content));
        const std::string dressed = this->fixture_.Dress("work.kvc");
        contract::FaultyDisk disk(this->fixture_.Disk(), step, how);
        int result = -1;
        {
          FileTable table(disk);
          int handle = -1;
          size_t written = 0;
          result = table.OpenFile(this->Name("WORK.KVC"), mode, &handle);
          if (result == 0) result = table.WriteFile(handle, Bytes(new_content), new_content.size(), &written);
          if (result == 0) result = table.CloseFile(handle);
        }
        const std::string at = std::string(mode == OpenMode::kCreate ? "create" : "update") +
                               (killed ? ", killed"
                                : full ? ", disk full"
                                       : ", failed") +
                               " at step " + std::to_string(step) + " (" + disk.hit + ")";
        const std::optional<std::string> content = this->fixture_.FileData("work.kvc");
        if (killed) {
          EXPECT_TRUE(content == old_content || content == new_content) << at;
          // The next update, under the lock, removes what the killed one left.
          int handle = -1;
          ASSERT_EQ(this->host().files.OpenFile(this->Name("WORK.KVC"), OpenMode::kUpdate, &handle), 0) << at;
          EXPECT_EQ(this->host().files.CloseFile(handle), 0) << at;
        } else if (result == 0) {
          EXPECT_EQ(content, new_content) << at;
          EXPECT_TRUE(disk.hit.empty() || disk.hit_after_put || disk.hit == "FlushDirectory" ||
                      disk.hit == "RemoveAbandonedTemps" || (full && disk.hit == "CreateTemp"))
              << at;
        } else {
          EXPECT_EQ(content, old_content) << at;
          EXPECT_FALSE(full && disk.hit == "CreateTemp") << at << ": not rewritten in place";
        }
        EXPECT_EQ(this->fixture_.Dressing("work.kvc"), dressed) << at;
        const std::vector<std::string> names = this->fixture_.Listing();
        EXPECT_EQ(names.size(), 1u) << at << ": " << (names.size() > 1 ? names[1] : "");  // work.kvc alone
        if (disk.hit.empty()) break;  // every step has had its turn
      }
    }
  }
}

// A file with another link is rewritten in place, by a save and by an
// update alike, so that both names see the new content and stay one file.
TYPED_TEST_P(HostContractTest, HardLinksAllSeeTheNewContent) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "old"));
  if (!this->fixture_.AddLink("other.kvc", "work.kvc")) GTEST_SKIP() << "no hard links on this host";
  EXPECT_EQ(this->WriteWhole("WORK.KVC", OpenMode::kCreate, "new").result, 0);
  EXPECT_EQ(this->fixture_.FileData("other.kvc"), "new");
  EXPECT_EQ(this->WriteWhole("OTHER.KVC", OpenMode::kUpdate, "newer, longer").result, 0);
  const auto shorter = this->WriteWhole("WORK.KVC", OpenMode::kUpdate, "short");
  EXPECT_EQ(shorter.result, 0);
  EXPECT_EQ(shorter.read, "newer, longer");
  EXPECT_EQ(this->fixture_.FileData("other.kvc"), "short");
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "short");
  EXPECT_EQ(this->fixture_.Links("work.kvc"), 2);
  const std::vector<std::string> names = this->fixture_.Listing();
  EXPECT_EQ(names.size(), 2u) << (names.size() > 2 ? names[2] : "");  // the two names, no temporary
}

// Two writers at once, each adding one to the number in the file many times
// over: the lock lets no change of one get lost to the other, and each reads
// the file as the other left it (a commit puts a new file under the name,
// which the writer waiting on the old one must notice).
TYPED_TEST_P(HostContractTest, WritersAtOnceLoseNoChange) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "0"));
  const std::optional<bool> ran = this->fixture_.RunWriters(2, this->Name("WORK.KVC"), 300);
  if (!ran) GTEST_SKIP() << "this host runs no two programs at once";
  EXPECT_TRUE(*ran);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "600");
  EXPECT_EQ(this->fixture_.Listing().size(), 1u);  // no temporary left
}

// A run that ends with a save still open leaves the old content, and no
// temporary.
TYPED_TEST_P(HostContractTest, AnUnfinishedSaveEndsWithTheRun) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "old content"));
  ASSERT_TRUE(this->fixture_.AddFile("other.kvc", "other content"));
  int created = -1, updated = -1;
  size_t written = 0;
  ASSERT_EQ(this->host().files.OpenFile(this->Name("WORK.KVC"), OpenMode::kCreate, &created), 0);
  ASSERT_EQ(this->host().files.WriteFile(created, Bytes("new"), 3, &written), 0);
  ASSERT_EQ(this->host().files.OpenFile(this->Name("OTHER.KVC"), OpenMode::kUpdate, &updated), 0);
  ASSERT_EQ(this->host().files.WriteFile(updated, Bytes("new"), 3, &written), 0);
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "old content");
  this->fixture_.EndHost();
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "old content");
  EXPECT_EQ(this->fixture_.FileData("other.kvc"), "other content");
  const std::vector<std::string> names = this->fixture_.Listing();
  EXPECT_EQ(names.size(), 2u) << (names.size() > 2 ? names[2] : "");  // no temporary left
  // The lock went with the run.
  EXPECT_EQ(this->WriteWhole("OTHER.KVC", OpenMode::kUpdate, "next").result, 0);
}

TYPED_TEST_P(HostContractTest, FileIdentityTellsFilesApart) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "x"));
  ASSERT_TRUE(this->fixture_.AddFile("other", "y"));
  auto identity = [this](const std::string& name, OpenMode mode) {
    int handle = -1;
    if (this->host().files.OpenFile(this->Name(name), mode, &handle) != 0) return std::string("<not opened>");
    std::string id = this->host().files.FileIdentity(handle);
    if (mode != OpenMode::kCreate) {
      EXPECT_EQ(this->host().files.CloseFile(handle), 0);
    }
    return id;
  };
  const std::string work = identity("WORK.KVC", OpenMode::kRead);
  EXPECT_NE(work, "");
  EXPECT_EQ(identity("work.kvc", OpenMode::kReadWrite), work);
  EXPECT_EQ(identity("WORK.KVC", OpenMode::kUpdate), work);
  EXPECT_EQ(identity("WORK.KVC", OpenMode::kCreate), work);  // the file its commit will write
  EXPECT_NE(identity("OTHER", OpenMode::kRead), work);
  int handle = -1;
  ASSERT_EQ(this->host().files.OpenFile(this->Name("OTHER"), OpenMode::kRead, &handle), 0);
  EXPECT_EQ(this->host().files.CloseFile(handle), 0);
  EXPECT_EQ(this->host().files.FileIdentity(handle), "");
  EXPECT_EQ(this->fixture_.FileData("work.kvc"), "x");
}

TYPED_TEST_P(HostContractTest, HostTextGoesOutAsItStands) {
  Host host = this->host();
  this->fixture_.StartConsole();
  EXPECT_EQ(host.console.WriteConsole("path: "), 0);
  EXPECT_EQ(host.console.WriteHostText("/home/b\xC3\xBCro/\xFF.kvc\n"), 0);
  EXPECT_EQ(host.console.WriteConsole("end\r\n"), 0);
  EXPECT_EQ(host.console.FlushConsole(), 0);
  const std::string out = this->fixture_.ConsoleOut();
  this->fixture_.StopConsole();
  EXPECT_EQ(UnixLines(out), "path: /home/b\xC3\xBCro/\xFF.kvc\nend\n");
}

TYPED_TEST_P(HostContractTest, HostPathNamesTheFileItself) {
  ASSERT_TRUE(this->fixture_.AddFile("work.kvc", "x"));
  ASSERT_TRUE(this->fixture_.AddFile("other", "y"));
  this->fixture_.AddDirectory("sub");
  Host host = this->host();
  int handle = -1;
  ASSERT_EQ(host.files.OpenFile(this->Name("work.kvc"), OpenMode::kRead, &handle), 0);
  const std::string work = host.files.FileIdentity(handle);
  EXPECT_EQ(host.files.CloseFile(handle), 0);
  // One file, however it is named.
  for (const std::string& name : {this->Name("work.kvc"), this->Name("WORK.KVC"), this->Name("sub\\..\\Work.Kvc"),
                                  this->Name(".\\sub\\..\\.\\work.kvc")})
    EXPECT_EQ(host.files.HostPath(name), work) << name;
  EXPECT_NE(host.files.HostPath(this->Name("OTHER")), work);
  EXPECT_NE(host.files.HostPath(this->Name("OTHER")), "");
  // A file not there yet: the name it would be made under.
  const std::string fresh = host.files.HostPath(this->Name("sub\\..\\NEW.KVC"));
  EXPECT_NE(fresh, work);
  ASSERT_GE(fresh.size(), 7u);
  EXPECT_EQ(fresh.substr(fresh.size() - 7), "NEW.KVC");
  ASSERT_EQ(host.files.OpenFile(this->Name("NEW.KVC"), OpenMode::kCreate, &handle), 0);
  EXPECT_EQ(host.files.CloseFile(handle), 0);
  ASSERT_EQ(host.files.OpenFile(this->Name("NEW.KVC"), OpenMode::kRead, &handle), 0);
  EXPECT_EQ(host.files.FileIdentity(handle), fresh);
  EXPECT_EQ(host.files.CloseFile(handle), 0);
  EXPECT_EQ(host.files.HostPath(this->Name("new.kvc")), fresh);
}

TYPED_TEST_P(HostContractTest, ARemovedCurrentDirectoryLeadsNowhere) {
  ASSERT_TRUE(this->fixture_.AddFile("W.KVC", "here"));
  if (!this->fixture_.RemoveCurrentDirectory()) GTEST_SKIP() << "no current directory can be removed here";
  // Gone: told as "", and a name relative to it finds nothing (never a file
  // at the root); a whole name still finds its file.
  EXPECT_EQ(this->host().process.CurrentDirectory(), "");
  int handle = -1;
  for (const char* relative : {"W.KVC", ".\\W.KVC", "..\\W.KVC"}) {
    EXPECT_NE(this->host().files.OpenFile(relative, OpenMode::kRead, &handle), 0) << relative;
    EXPECT_NE(this->host().files.FindFirst(relative), 0) << relative;
  }
  int error = -1;
  EXPECT_EQ(this->ReadAll("W.KVC", OpenMode::kRead, &error), "here");
  EXPECT_EQ(error, 0);
}

REGISTER_TYPED_TEST_SUITE_P(
    HostContractTest, ASecondUpdateIsRefusedWhileTheLockIsHeld, ASaveFailingOrKilledAtAnyStepLeavesOldOrNewWhole,
    AnUpdateFailsWhereTheNameNoLongerHoldsItsFile, AnUpdateLocksTheFileTheNameHoldsOnceLocked,
    UpdatesAndSavesRemoveTheTemporariesNoWriterHolds, OpenModesOnNamesThatLeadNowhere, ReadsStopAtTheEnd,
    HandlesThatAreNotOpen, AReadOnlyHandleRefusesWrites, AReadWriteHandleWritesInPlace,
    ACreatedFileAppearsWhenClosed, ADiscardedFileCommitsNothing, ReadOnlyFilesAreFoundButNotWritten,
    SearchFindsOrdinaryFilesByNameAndWildcard, HiddenFilesExistButAreNotFound, ANameThatHidesAFileSaysSo,
    SystemFilesExistButAreNotFound, ProgramsRunAndAreWaitedFor, ProgramsEndAsTheySay, ProgramsThatCannotStart,
    ConsoleTextAndInputLines, AFailedConsoleWriteIsToldOnce, TheClockGivesACalendarDateAndATime,
    AnUpdateReadsThenReplacesWhenClosed, FileIdentityTellsFilesApart, HostTextGoesOutAsItStands,
    HostPathNamesTheFileItself, ARemovedCurrentDirectoryLeadsNowhere, HardLinksAllSeeTheNewContent,
    AnUnfinishedSaveEndsWithTheRun, WritersAtOnceLoseNoChange);

}  // namespace kelvane
