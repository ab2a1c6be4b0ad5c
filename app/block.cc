#include "app/block.h"

#include <algorithm>
#include <memory>

namespace kelvane {

bool ENDOFBLOCK = false;
int32_t BLOCKTOTALIN = 0;
ByteFile INF;

namespace {

uint16_t BLOCKSIZE = 1000;
std::unique_ptr<uint8_t[]> BYTEINBLOCK;
uint16_t INPOS = 1;
uint16_t NUMREAD = 0;
bool INBLOCKOPEN = false;

[[noreturn]] void Report(const char* line, bool bell) {
  ConsoleWriteLn(std::string(bell ? "\a" : "") + line);
  Halt(0);
}

// Cleared before every read, so that bytes past the end of a short file are
// zeros rather than what the buffer held before.
void ReadBlock() {
  std::fill_n(BYTEINBLOCK.get(), BLOCKSIZE, 0);
  NUMREAD = static_cast<uint16_t>(BlockRead(INF, BYTEINBLOCK.get(), BLOCKSIZE));
  INPOS = 1;
}

}  // namespace

void SAVEFAILED(const std::string& prefix, const std::string& FILENAME) {
  SAVEFAILED(prefix, FILENAME, FileFailureReason());
}

// Said after the user's screen is back, with a non-zero exit code, so that
// nothing claims the history was updated.
void SAVEFAILED(const std::string& prefix, const std::string& FILENAME, const std::string& reason) {
  FailWith(kSaveFailedExit, "\a" + prefix + FILENAME + (reason.empty() ? "" : " (" + reason + ")"));
}

void InitBlock() {
  if (INBLOCKOPEN) BYTEINBLOCK.reset();
  INBLOCKOPEN = false;
  BLOCKSIZE = 1000;
  ENDOFBLOCK = false;
  BLOCKTOTALIN = 0;
  INPOS = 1;
  NUMREAD = 0;
  INF = ByteFile{};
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
  if (INPOS > NUMREAD && FileEof(INF)) ENDOFBLOCK = true;
  return result;
}

char CHARIN() { return static_cast<char>(BYTEIN()); }

uint16_t WORDIN() {
  uint16_t W = static_cast<uint16_t>(BYTEIN() * 256);
  if (!ENDOFBLOCK) W = static_cast<uint16_t>(W + BYTEIN());
  return W;
}

std::string ASCIIZIN() {
  std::string text;
  while (text.size() < 255) {
    char c = CHARIN();
    if (c == 0) break;
    text += c;
    if (ENDOFBLOCK) break;
  }
  return text;
}

}  // namespace kelvane
