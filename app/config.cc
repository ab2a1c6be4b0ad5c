#include "app/config.h"

#include "app/block.h"
#include "app/history.h"
#include "app/record_file.h"
#include "support/inout.h"

namespace kelvane {

namespace {

ConfigRecord in_use;

// The record as LOADCONFIG found it, to tell a file damaged since from one
// that was odd already.
ConfigRecord loaded;

// The file's layout, field by field in the order of its bytes, walked once
// by the encoder and once by the decoder. `walk` offers Text(std::string&)
// for the command and its ending 0, Byte(uint8_t&) and Word(uint16_t&) for
// a 16-bit value stored high byte first.
template <class Walk>
void WalkLayout(ConfigRecord& record, Walk& walk) {
  walk.Text(record.BACKCOMM);
  walk.Byte(record.CYCLES);
  walk.Word(record.MAXDAYS);
  for (int I = 1; I <= kHistorySize; ++I) {
    BACKHISTTYPE& entry = record.HISTORY[I];
    walk.Byte(entry.NUMBER);
    walk.Word(entry.YEAR);
    walk.Word(entry.MONTH);
    walk.Word(entry.DAY);
    walk.Word(entry.HOUR);
    walk.Word(entry.MIN);
  }
}

// Every field as the record holds it; an empty entry too is written with
// whatever it holds.
struct Encoder {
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

// As the block stream takes them: a text of at most 255 characters, ended
// by a 0 or by the end of the bytes; past the end every byte is 0.
struct Decoder {
  std::string_view bytes;
  size_t at = 0;
  bool past_end = false;         // a field reached past the bytes
  bool command_unended = false;  // no 0 ended the command
  bool zero_after_255 = false;   // ... but a 0 follows its 255 characters
  uint8_t Next() {
    if (at < bytes.size()) return static_cast<uint8_t>(bytes[at++]);
    past_end = true;
    return 0;
  }
  void Text(std::string& s) {
    s.clear();
    while (s.size() < 255 && at < bytes.size()) {
      char c = static_cast<char>(Next());
      if (c == 0) return;
      s += c;
    }
    command_unended = true;
    zero_after_255 = s.size() == 255 && at < bytes.size() && bytes[at] == 0;
    if (s.size() < 255) past_end = true;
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

ConfigRecord& CurrentRecord() { return in_use; }
std::string& BACKCOMM = in_use.BACKCOMM;
uint8_t& CYCLES = in_use.CYCLES;
uint16_t& MAXDAYS = in_use.MAXDAYS;
BACKHISTTYPE (&HISTORY)[kHistorySize + 1] = in_use.HISTORY;
std::string CONFIGNAME;
std::string CONFIGIDENTITY;

std::string EncodeRecord(const ConfigRecord& record) {
  ConfigRecord copy = record;
  Encoder encoder;
  WalkLayout(copy, encoder);
  return std::move(encoder.bytes);
}

DecodedRecord DecodeRecord(std::string_view bytes) {
  DecodedRecord decoded;
  Decoder decoder{bytes};
  WalkLayout(decoded.record, decoder);
  if (decoder.command_unended) {
    decoded.fault = decoder.zero_after_255 ? RecordFault::kCommandTooLong : RecordFault::kNotARecord;
  } else if (decoder.past_end) {
    decoded.fault = RecordFault::kNotARecord;
  } else {
    for (int I = 1; I <= kHistorySize; ++I) {
      const BACKHISTTYPE& entry = decoded.record.HISTORY[I];
      if (entry.NUMBER != 0 && !PlausibleEntry(entry)) decoded.fault = RecordFault::kNotARecord;
    }
  }
  return decoded;
}

void InitConfig() {
  in_use = ConfigRecord{};
  loaded = ConfigRecord{};
  CONFIGNAME.clear();
  CONFIGIDENTITY.clear();
}

void LOADCONFIG() {
  ConfigRecord record;
  if (EXIST(CONFIGNAME)) {
    OPENINBLOCK(CONFIGNAME);
    CONFIGIDENTITY = FileIdentity(INF);
    // No more than the record's bytes: what lies after it is never read.
    std::string bytes;
    while (bytes.size() < kRecordReach && !ENDOFBLOCK) bytes += CHARIN();
    CLOSEINBLOCK();
    record = DecodeRecord(bytes).record;
  }
  in_use = record;
  loaded = record;
}

SaveOutcome SAVECONFIG(const RecordedBackup& backup) {
  RecordUpdate update(CONFIGNAME, Waiter::kReminder);
  // Whether the file held is the one that was loaded (nothing loaded: any).
  const auto same_file = [&update] { return CONFIGIDENTITY.empty() || update.Identity() == CONFIGIDENTITY; };
  const int error = update.Hold();
  if (error == kFileNotFound) {
    // Gone meanwhile: made anew from the record, where it was and under the
    // host name it had.
    const std::string where = CONFIGIDENTITY.empty() ? CONFIGNAME : DosNameOfHostPath(CONFIGIDENTITY);
    if (update.HoldNew(where) != 0 || !same_file()) update.FailToOpen();
    update.Commit(in_use);
    return SaveOutcome::kUpdated;
  }
  if (error != 0 || !same_file()) update.FailToOpen();
  DecodedRecord now = update.Read();
  if (now.fault != RecordFault::kNone) {
    // Merged into, such a file would lose the history; the record holds it.
    // A file as odd as when it was loaded is simply rewritten from it.
    const bool damaged = now.record != loaded;
    update.Commit(in_use);
    return damaged ? SaveOutcome::kRestored : SaveOutcome::kUpdated;
  }
  PutRecorded(now.record, backup);
  in_use = now.record;
  update.Commit(in_use);
  return SaveOutcome::kUpdated;
}

}  // namespace kelvane
