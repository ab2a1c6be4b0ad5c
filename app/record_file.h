// One update of a configuration file, in the manner of a lock file: hold the
// file's lock, read its record, commit a record in its place or roll back;
// and the one writer of a whole file, with the save's failure texts.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "app/config.h"
#include "platform/dos/dos.h"

namespace kelvane {

// Who waits for a lock, and so where and in whose words it is said.
enum class Waiter {
  kReminder,  // on the reminder's screen
  kKvconfig,  // on standard error, as kvconfig's own lines
};

// The first bytes of an open file, no more than kRecordReach: what a
// record's decoding needs, in memory bounded by the record, not the file.
std::string ReadRecordBytes(ByteFile& file);

// Writes `bytes` as the whole new content of `file` (created, or held for an
// update) and closes it, which commits them; a failure ends the program with
// "Error writing output file - " and `name` (exit kSaveFailedExit), the old
// content kept.
void WriteWholeFile(ByteFile& file, std::string_view bytes, const std::string& name);

// One update of the file `name`. Hold takes its lock; Read gives the record
// as the file then holds it; Commit writes a record in its place and lets
// go; RollBack lets go with the file as it was. Every failure to open or
// write is reported with `name` in the save's words (exit kSaveFailedExit).
class RecordUpdate {
 public:
  // `shown`: the name as the texts give it ("": `name` as it stands).
  RecordUpdate(std::string name, Waiter waiter, std::string shown = "")
      : name_(std::move(name)), shown_(shown.empty() ? name_ : std::move(shown)), waiter_(waiter) {}
  ~RecordUpdate() { RollBack(); }
  RecordUpdate(const RecordUpdate&) = delete;
  RecordUpdate& operator=(const RecordUpdate&) = delete;

  // Takes the lock, waiting up to kLockWaitSeconds while another program
  // holds it (said once, in the waiter's words). 0 when held, else the DOS
  // error: kFileNotFound or kPathNotFound for a file that is not there,
  // kSharingViolation for a lock still held elsewhere.
  int Hold();
  // For a file that is not there: makes it anew under `where` (a DOS name),
  // to be committed; 0 or the DOS error.
  int HoldNew(const std::string& where);
  // Which file is held (FileIdentity).
  std::string Identity();
  // The record of the held file (nothing read for one made anew).
  DecodedRecord Read();
  // Writes `record` whole in place of the file's content and lets go.
  void Commit(const ConfigRecord& record);
  // Lets go with nothing written: a file held anew is not made.
  void RollBack();
  // Ends the program: the file could not be opened for the update, for the
  // host's reason of the last failed open (or the one noted before a later
  // look at the file cleared it).
  [[noreturn]] void FailToOpen() const;
  [[noreturn]] void FailToOpen(const std::string& reason) const;

 private:
  std::string name_;
  std::string shown_;
  Waiter waiter_;
  ByteFile file_;
  bool held_ = false;
};

}  // namespace kelvane
