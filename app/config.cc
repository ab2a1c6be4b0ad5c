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

void SetDefaults() {
  BACKCOMM.clear();
  CYCLES = 1;
  MAXDAYS = 0;
  for (BACKHISTTYPE& entry : HISTORY) entry = BACKHISTTYPE{};
}

}  // namespace

void InitConfig() {
  SetDefaults();
  CONFIGNAME.clear();
  CONFIGIDENTITY.clear();
}

void LOADCONFIG() {
  SetDefaults();
  if (!EXIST(CONFIGNAME)) return;
  OPENINBLOCK(CONFIGNAME);
  CONFIGIDENTITY = FileIdentity(INF);
  BACKCOMM = ASCIIZIN();
  CYCLES = BYTEIN();
  MAXDAYS = WORDIN();
  for (int I = 1; I <= kHistorySize; ++I) {
    BACKHISTTYPE& entry = HISTORY[I];
    entry.NUMBER = BYTEIN();
    entry.YEAR = WORDIN();
    entry.MONTH = WORDIN();
    entry.DAY = WORDIN();
    entry.HOUR = WORDIN();
    entry.MIN = WORDIN();
  }
  CLOSEINBLOCK();
}

void SAVECONFIG() {
  OPENOUTBLOCK(CONFIGNAME);
  ASCIIZOUT(BACKCOMM);
  BYTEOUT(CYCLES);
  WORDOUT(MAXDAYS);
  for (int I = 1; I <= kHistorySize; ++I) {
    const BACKHISTTYPE& entry = HISTORY[I];
    BYTEOUT(entry.NUMBER);
    WORDOUT(entry.YEAR);
    WORDOUT(entry.MONTH);
    WORDOUT(entry.DAY);
    WORDOUT(entry.HOUR);
    WORDOUT(entry.MIN);
  }
  CLOSEOUTBLOCK();
}

std::string RecordBytes() {
  std::string bytes = BACKCOMM;
  auto word = [&bytes](uint16_t w) {
    bytes += static_cast<char>(w >> 8);
    bytes += static_cast<char>(w & 0xFF);
  };
  bytes += '\0';
  bytes += static_cast<char>(CYCLES);
  word(MAXDAYS);
  for (int I = 1; I <= kHistorySize; ++I) {
    const BACKHISTTYPE& entry = HISTORY[I];
    bytes += static_cast<char>(entry.NUMBER);
    word(entry.YEAR);
    word(entry.MONTH);
    word(entry.DAY);
    word(entry.HOUR);
    word(entry.MIN);
  }
  return bytes;
}

void ParseRecord(const std::string& bytes) {
  size_t at = 0;
  auto byte = [&]() -> uint8_t { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : (++at, 0); };
  auto word = [&]() -> uint16_t {
    uint16_t high = byte();
    return static_cast<uint16_t>(high * 256 + byte());
  };
  SetDefaults();
  // As ASCIIZIN: at most 255 characters, ended by a 0 or by the file's end.
  while (BACKCOMM.size() < 255 && at < bytes.size()) {
    char c = static_cast<char>(byte());
    if (c == 0) break;
    BACKCOMM += c;
  }
  CYCLES = byte();
  MAXDAYS = word();
  for (int I = 1; I <= kHistorySize; ++I) {
    BACKHISTTYPE& entry = HISTORY[I];
    entry.NUMBER = byte();
    entry.YEAR = word();
    entry.MONTH = word();
    entry.DAY = word();
    entry.HOUR = word();
    entry.MIN = word();
  }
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
  if (BlockWrite(file, data, bytes.size()) != bytes.size())
    SAVEFAILED("Error writing output file - ", CONFIGNAME);
  if (CloseFile(file) != 0) SAVEFAILED("Error writing output file - ", CONFIGNAME);
}

// On the screen, while the save waits for another program to let go of the
// file.
void SayFileInUse() {
  ConsoleWriteLn("  Another program is using " + CONFIGNAME + "; waiting up to " +
                 std::to_string(kLockWaitSeconds) + " seconds");
}

}  // namespace

void SAVEBACKUP(const RecordedBackup& backup) {
  ByteFile file;
  int error = UpdateFile(file, CONFIGNAME, SayFileInUse);
  if (error == kFileNotFound) {
    // Gone meanwhile: made anew from the record, where it was and under the
    // host name it had.
    const std::string where = CONFIGIDENTITY.empty() ? CONFIGNAME : DosNameOfHostPath(CONFIGIDENTITY);
    if (RewriteFile(file, where) != 0 || !SameFile(file))
      SAVEFAILED("Error opening output file - ", CONFIGNAME);
    WriteAndClose(file, RecordBytes());
    return;
  }
  if (error != 0 || !SameFile(file))
    SAVEFAILED("Error opening output file - ", CONFIGNAME);
  ParseRecord(ReadWhole(file));
  PutBackup(backup);
  WriteAndClose(file, RecordBytes());
}

}  // namespace kelvane
