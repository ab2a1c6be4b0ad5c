#include "app/config.h"

#include "app/block.h"
#include "support/inout.h"

namespace kelvane {

std::string BACKCOMM;
uint8_t CYCLES = 1;
uint16_t MAXDAYS = 0;
BACKHISTTYPE HISTORY[kHistorySize + 1];
std::string CONFIGNAME;
std::string CONFIGIDENTITY;

namespace {

// The record as LOADCONFIG found it, to tell a file damaged since from one
// that was odd already.
ConfigRecord loaded;

// The layout walked over the block streams.
struct BlockReader {
  void Text(std::string& s) { s = ASCIIZIN(); }
  void Byte(uint8_t& b) { b = BYTEIN(); }
  void Word(uint16_t& w) { w = WORDIN(); }
};
struct BlockWriter {
  void Text(std::string& s) { ASCIIZOUT(s); }
  void Byte(uint8_t& b) { BYTEOUT(b); }
  void Word(uint16_t& w) { WORDOUT(w); }
};

// The layout walked over bytes in memory, as the block streams move them.
struct BytesWriter {
  std::string bytes;
  void Text(std::string& s) {
    bytes += s;
    bytes += '\0';
  }
  void Byte(uint8_t& b) { bytes += static_cast<char>(b); }
  void Word(uint16_t& w) {
    bytes += static_cast<char>(w >> 8);
    bytes += static_cast<char>(w & 0xFF);
  }
};
struct BytesReader {
  const std::string& bytes;
  size_t at = 0;
  bool past_end = false;
  uint8_t Next() {
    if (at < bytes.size()) return static_cast<uint8_t>(bytes[at++]);
    past_end = true;
    return 0;
  }
  // As ASCIIZIN: at most 255 characters, ended by a 0 or by the bytes' end.
  void Text(std::string& s) {
    s.clear();
    while (s.size() < 255 && at < bytes.size()) {
      char c = static_cast<char>(Next());
      if (c == 0) return;
      s += c;
    }
    if (s.size() < 255) past_end = true;  // no 0 came to end it
  }
  void Byte(uint8_t& b) { b = Next(); }
  void Word(uint16_t& w) {
    uint16_t high = Next();
    w = static_cast<uint16_t>(high * 256 + Next());
  }
};

bool PlausibleEntry(const BACKHISTTYPE& e) {
  return e.YEAR >= 1583 && e.YEAR <= 2300 && e.MONTH >= 1 && e.MONTH <= 12 && e.DAY >= 1 && e.DAY <= 31 &&
         e.HOUR <= 23 && e.MIN <= 59;
}

}  // namespace

ConfigRecord CurrentRecord() {
  ConfigRecord record;
  record.BACKCOMM = BACKCOMM;
  record.CYCLES = CYCLES;
  record.MAXDAYS = MAXDAYS;
  for (int I = 0; I <= kHistorySize; ++I) record.HISTORY[I] = HISTORY[I];
  return record;
}

void SetRecord(const ConfigRecord& record) {
  BACKCOMM = record.BACKCOMM;
  CYCLES = record.CYCLES;
  MAXDAYS = record.MAXDAYS;
  for (int I = 0; I <= kHistorySize; ++I) HISTORY[I] = record.HISTORY[I];
}

void InitConfig() {
  SetRecord(ConfigRecord{});
  loaded = ConfigRecord{};
  CONFIGNAME.clear();
  CONFIGIDENTITY.clear();
}

void LOADCONFIG() {
  ConfigRecord record;
  if (EXIST(CONFIGNAME)) {
    OPENINBLOCK(CONFIGNAME);
    CONFIGIDENTITY = FileIdentity(INF);
    BlockReader reader;
    WalkLayout(record, reader);
    CLOSEINBLOCK();
  }
  SetRecord(record);
  loaded = record;
}

void SAVECONFIG() {
  ConfigRecord record = CurrentRecord();
  OPENOUTBLOCK(CONFIGNAME);
  BlockWriter writer;
  WalkLayout(record, writer);
  CLOSEOUTBLOCK();
}

std::string RecordBytes(const ConfigRecord& record) {
  ConfigRecord copy = record;
  BytesWriter writer;
  WalkLayout(copy, writer);
  return std::move(writer.bytes);
}

std::string RecordBytes() { return RecordBytes(CurrentRecord()); }

ConfigRecord ReadRecord(const std::string& bytes, bool* whole) {
  ConfigRecord record;
  BytesReader reader{bytes};
  WalkLayout(record, reader);
  if (whole != nullptr) *whole = !reader.past_end;
  return record;
}

void ParseRecord(const std::string& bytes) { SetRecord(ReadRecord(bytes)); }

RecordFault CheckRecord(const std::string& bytes) {
  bool whole = false;
  const ConfigRecord record = ReadRecord(bytes, &whole);
  if (record.BACKCOMM.size() > kMaxCommand)
    return bytes.size() > kMaxCommand + 1 && bytes[kMaxCommand + 1] == 0 ? RecordFault::kCommandTooLong
                                                                         : RecordFault::kNotARecord;
  if (!whole) return RecordFault::kNotARecord;
  for (int I = 1; I <= kHistorySize; ++I) {
    const BACKHISTTYPE& entry = record.HISTORY[I];
    if (entry.NUMBER != 0 && !PlausibleEntry(entry)) return RecordFault::kNotARecord;
  }
  return RecordFault::kNone;
}

std::string ReadWhole(ByteFile& file) {
  std::string bytes;
  uint8_t buffer[1024];
  for (;;) {
    size_t got = BlockRead(file, buffer, sizeof buffer);
    if (got == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer), got);
  }
  return bytes;
}

namespace {

void PutBackup(const RecordedBackup& backup) {
  int16_t last = kHistorySize;
  while (last > 0 && HISTORY[last].NUMBER == 0) --last;
  if (backup.redo && last == backup.redo_index && HISTORY[last] == backup.redone) {
    HISTORY[last] = backup.entry;
    return;
  }
  if (last >= kHistorySize) {
    for (int i = 1; i < kHistorySize; ++i) HISTORY[i] = HISTORY[i + 1];
    last = kHistorySize - 1;
  }
  HISTORY[last + 1] = backup.entry;
}

// Whether `file` is the file that was loaded (nothing loaded: any file).
bool SameFile(ByteFile& file) { return CONFIGIDENTITY.empty() || FileIdentity(file) == CONFIGIDENTITY; }

void WriteAndClose(ByteFile& file, const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (BlockWrite(file, data, bytes.size()) != bytes.size()) SAVEFAILED("Error writing output file - ", CONFIGNAME);
  if (CloseFile(file) != 0) SAVEFAILED("Error writing output file - ", CONFIGNAME);
}

// On the screen, while the save waits for another program to let go of the
// file.
void SayFileInUse() {
  ConsoleWriteLn("  Another program is using " + CONFIGNAME + "; waiting up to " +
                 std::to_string(kLockWaitSeconds) + " seconds");
}

}  // namespace

SaveOutcome SAVEBACKUP(const RecordedBackup& backup) {
  ByteFile file;
  int error = UpdateFile(file, CONFIGNAME, SayFileInUse);
  if (error == kFileNotFound) {
    // Gone meanwhile: made anew from the record, where it was and under the
    // host name it had.
    const std::string where = CONFIGIDENTITY.empty() ? CONFIGNAME : DosNameOfHostPath(CONFIGIDENTITY);
    if (RewriteFile(file, where) != 0 || !SameFile(file)) SAVEFAILED("Error opening output file - ", CONFIGNAME);
    WriteAndClose(file, RecordBytes());
    return SaveOutcome::kUpdated;
  }
  if (error != 0 || !SameFile(file)) SAVEFAILED("Error opening output file - ", CONFIGNAME);
  const std::string now = ReadWhole(file);
  if (CheckRecord(now) != RecordFault::kNone) {
    // Merged into, such a file would lose the history; the record holds it.
    // A file as odd as when it was loaded is simply rewritten from it.
    const bool damaged = ReadRecord(now) != loaded;
    WriteAndClose(file, RecordBytes());
    return damaged ? SaveOutcome::kRestored : SaveOutcome::kUpdated;
  }
  ParseRecord(now);
  PutBackup(backup);
  WriteAndClose(file, RecordBytes());
  return SaveOutcome::kUpdated;
}

}  // namespace kelvane
