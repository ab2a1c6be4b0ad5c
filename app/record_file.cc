#include "app/record_file.h"

#include "app/block.h"

namespace kelvane {

namespace {

// The name of the update in progress, for the wait's one notice (a plain
// function, called by the runtime).
std::string waiting_for;
Waiter waiting_who = Waiter::kReminder;

void SayWaiting() {
  const std::string rest = " is using " + waiting_for + "; waiting up to " + std::to_string(kLockWaitSeconds) +
                           " seconds";
  if (waiting_who == Waiter::kReminder) {
    ConsoleWriteLn("  Another program" + rest);
  } else {
    WriteStandardError("kvconfig: another program" + rest + "\n");
  }
}

}  // namespace

std::string ReadRecordBytes(ByteFile& file) {
  std::string bytes(kRecordReach, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t n = BlockRead(file, reinterpret_cast<uint8_t*>(bytes.data()) + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

void WriteWholeFile(ByteFile& file, std::string_view bytes, const std::string& name) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // A short write is not committed: the end drops the file, old content kept.
  if (BlockWrite(file, data, bytes.size()) != bytes.size() || CloseFile(file) != 0)
    SAVEFAILED("Error writing output file - ", name);
}

int RecordUpdate::Hold() {
  waiting_for = shown_;
  waiting_who = waiter_;
  const int error = UpdateFile(file_, name_, SayWaiting);
  held_ = error == 0;
  return error;
}

int RecordUpdate::HoldNew(const std::string& where) {
  const int error = RewriteFile(file_, where);
  held_ = error == 0;
  return error;
}

std::string RecordUpdate::Identity() { return FileIdentity(file_); }

DecodedRecord RecordUpdate::Read() { return DecodeRecord(ReadRecordBytes(file_)); }

void RecordUpdate::Commit(const ConfigRecord& record) {
  held_ = false;
  WriteWholeFile(file_, EncodeRecord(record), shown_);
}

void RecordUpdate::RollBack() {
  if (!held_) return;
  held_ = false;
  // Dropped, never closed: the close of a file made anew would commit it.
  DiscardFile(file_);
}

void RecordUpdate::FailToOpen() const { SAVEFAILED("Error opening output file - ", shown_); }

void RecordUpdate::FailToOpen(const std::string& reason) const {
  SAVEFAILED("Error opening output file - ", shown_, reason);
}

}  // namespace kelvane
