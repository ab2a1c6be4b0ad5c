/*
 * Moves bytes between its callers and one input and one output file, through a heap buffer for
 * each direction. BYTEIN refills its buffer through ReadBlock, and the character, word and text
 * readers are built on it; BYTEOUT hands each full buffer to WriteBlock, and CLOSEOUTBLOCK the
 * remainder. A transfer on a closed stream, or a second open without a close, ends the program
 * through Report. A failed output call ends it through SaveFailed.
 */
#include "app/block.h"

#include <algorithm>
#include <memory>

namespace kelvane {

bool ENDOFBLOCK = false;
int32_t BLOCKTOTALIN = 0;
int32_t BLOCKTOTALOUT = 0;
ByteFile INF;
ByteFile OUTF;

namespace {

uint16_t BLOCKSIZE = 1000;
std::unique_ptr<uint8_t[]> BYTEINBLOCK;
std::unique_ptr<uint8_t[]> BYTEOUTBLOCK;
// Both positions count from 1 and name the next byte, so buffer accesses subtract 1, and BLOCKSIZE
// + 1 means used up or full.
uint16_t INPOS = 1;
uint16_t OUTPOS = 1;
uint16_t NUMREAD = 0;
uint16_t NUMWRITTEN = 0;
bool INBLOCKOPEN = false;
bool OUTBLOCKOPEN = false;
std::string OUTNAME;

[[noreturn]] void Report(const char* line, bool bell) {
  ConsoleWriteLn(std::string(bell ? "\a" : "") + line);
  Halt(0);
}

// A save that did not reach the disk whole: said after the user's screen is
// back, with a non-zero exit code, so that nothing claims the history was
// updated.
[[noreturn]] void SaveFailed(const std::string& prefix, const std::string& reason = FileFailureReason()) {
  FailWith(kSaveFailedExit, "\a" + prefix + OUTNAME + (reason.empty() ? "" : " (" + reason + ")"));
}

// Cleared before every read, so that bytes past the end of a short file are
// zeros rather than what the buffer held before.
void ReadBlock() {
  std::fill_n(BYTEINBLOCK.get(), BLOCKSIZE, 0);
  NUMREAD = static_cast<uint16_t>(BlockRead(INF, BYTEINBLOCK.get(), BLOCKSIZE));
  INPOS = 1;
}

void WriteBlock(uint16_t count) {
  NUMWRITTEN = static_cast<uint16_t>(BlockWrite(OUTF, BYTEOUTBLOCK.get(), count));
  if (NUMWRITTEN != count) SaveFailed("Error writing output file - ");
}

}  // namespace

void SAVEFAILED(const std::string& prefix, const std::string& FILENAME) {
  SAVEFAILED(prefix, FILENAME, FileFailureReason());
}

void SAVEFAILED(const std::string& prefix, const std::string& FILENAME, const std::string& reason) {
  // SaveFailed prints OUTNAME, so the caller's file name has to be stored there first.
  OUTNAME = FILENAME;
  SaveFailed(prefix, reason);
}

void InitBlock() {
  if (INBLOCKOPEN) BYTEINBLOCK.reset();
  if (OUTBLOCKOPEN) BYTEOUTBLOCK.reset();
  INBLOCKOPEN = false;
  OUTBLOCKOPEN = false;
  BLOCKSIZE = 1000;
  ENDOFBLOCK = false;
  BLOCKTOTALIN = 0;
  BLOCKTOTALOUT = 0;
  INPOS = OUTPOS = 1;
  NUMREAD = NUMWRITTEN = 0;
  INF = ByteFile{};
  OUTF = ByteFile{};
}

void OPENINBLOCK(const std::string& FILENAME) {
  if (INBLOCKOPEN) Report("UNIT BLOCK ERROR: OpenInBlock called, block already open", false);
  if (ResetFile(INF, FILENAME) != 0) {
    // A file that may be read but not written is found, but not opened as
    // DOS opens it: the host's reason says so.
    const std::string reason = FileFailureReason();
    ConsoleWriteLn("\aCan't find " + FILENAME);
    if (!reason.empty()) ConsoleWriteLn(reason);
    Halt(0);
  }
  BYTEINBLOCK = std::make_unique<uint8_t[]>(BLOCKSIZE);
  ReadBlock();
  // Cleared even for an empty file: BYTEIN notices the end only after it has handed out a byte.
  ENDOFBLOCK = false;
  BLOCKTOTALIN = 0;
  INBLOCKOPEN = true;
}

void CLOSEINBLOCK() {
  if (!INBLOCKOPEN) return;
  if (int error = CloseFile(INF); error != 0) RunError(error);
  INBLOCKOPEN = false;
  BYTEINBLOCK.reset();
}

uint8_t BYTEIN() {
  if (!INBLOCKOPEN) Report("UNIT BLOCK ERROR: In file not open", true);
  if (INPOS > BLOCKSIZE) ReadBlock();
  uint8_t result = BYTEINBLOCK[INPOS - 1];
  ++INPOS;
  ++BLOCKTOTALIN;
  // Both tests are needed. After byte 1000 of a 2000-byte file INPOS is 1001, past NUMREAD, but
  // the file goes on; after byte 2000 both hold.
  if (INPOS > NUMREAD && FileEof(INF)) ENDOFBLOCK = true;
  return result;
}

char CHARIN() { return static_cast<char>(BYTEIN()); }

uint16_t WORDIN() {
  uint16_t W = static_cast<uint16_t>(BYTEIN() * 256);
  // A word cut after its high byte gets 0 as its low byte: a final 07 gives 0x0700.
  if (!ENDOFBLOCK) W = static_cast<uint16_t>(W + BYTEIN());
  return W;
}

std::string ASCIIZIN() {
  std::string text;
  // At 255 characters the loop ends without reading a 0 that may follow; the next read gets it.
  while (text.size() < 255) {
    char c = CHARIN();
    if (c == 0) break;
    text += c;
    if (ENDOFBLOCK) break;
  }
  return text;
}

void OPENOUTBLOCK(const std::string& FILENAME) {
  if (OUTBLOCKOPEN) Report("UNIT BLOCK ERROR: OpenOutBlock called, block already open", false);
  OUTNAME = FILENAME;
  if (RewriteFile(OUTF, FILENAME) != 0) SaveFailed("Error opening output file - ");
  BYTEOUTBLOCK = std::make_unique<uint8_t[]>(BLOCKSIZE);
  std::fill_n(BYTEOUTBLOCK.get(), BLOCKSIZE, 26);
  OUTPOS = 1;
  BLOCKTOTALOUT = 0;
  OUTBLOCKOPEN = true;
}

void CLOSEOUTBLOCK() {
  if (!OUTBLOCKOPEN) return;
  // Writes only what BYTEOUT stored, not the filler behind it: after 1001 bytes OUTPOS is 2, so 1
  // byte is left to write.
  if (OUTPOS > 1) WriteBlock(static_cast<uint16_t>(OUTPOS - 1));
  if (CloseFile(OUTF) != 0) SaveFailed("Error writing output file - ");
  OUTBLOCKOPEN = false;
  BYTEOUTBLOCK.reset();
}

void BYTEOUT(uint8_t BY) {
  if (!OUTBLOCKOPEN) Report("UNIT BLOCK ERROR: Out file not open", true);
  BYTEOUTBLOCK[OUTPOS - 1] = BY;
  ++OUTPOS;
  ++BLOCKTOTALOUT;
  if (OUTPOS > BLOCKSIZE) {
    WriteBlock(BLOCKSIZE);
    OUTPOS = 1;
  }
}

void CHAROUT(char CH) { BYTEOUT(static_cast<uint8_t>(CH)); }

void WORDOUT(uint16_t W) {
  BYTEOUT(static_cast<uint8_t>(W >> 8));
  BYTEOUT(static_cast<uint8_t>(W & 0xFF));
}

void ASCIIZOUT(const std::string& S) {
  for (char c : S) CHAROUT(c);
  CHAROUT(0);
}

}  // namespace kelvane
