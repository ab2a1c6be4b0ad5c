// Reads and writes a file 1000 bytes at a time: the block stream.
// One input and one output stream, with byte, character, big-endian word and
// zero-terminated text transfers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

namespace kelvane {

constexpr uint16_t MAXBLOCK = 65000;
// Exit code of a save that could not be completed (the old file is kept).
constexpr int kSaveFailedExit = 101;

extern bool ENDOFBLOCK;  // end of the input file, not of a block
extern int32_t BLOCKTOTALIN;
extern int32_t BLOCKTOTALOUT;
extern ByteFile INF;
extern ByteFile OUTF;

// Ends a save that did not reach the disk whole: `prefix` and the file name
// after the user's screen is back, with the host's reason for the failed
// file call (`reason`, or the last one's) in brackets where it gave one;
// exit code kSaveFailedExit.
[[noreturn]] void SAVEFAILED(const std::string& prefix, const std::string& FILENAME);
[[noreturn]] void SAVEFAILED(const std::string& prefix, const std::string& FILENAME, const std::string& reason);

// Start-up of the unit: both streams closed, block size 1000.
void InitBlock();

// Opens for reading and writing: a read-only file is reported as not found.
void OPENINBLOCK(const std::string& FILENAME);
void CLOSEINBLOCK();
uint8_t BYTEIN();
char CHARIN();
uint16_t WORDIN();
std::string ASCIIZIN();

// The output file gets its new content only when CLOSEOUTBLOCK has written
// and committed it; until then the old content stays whole.
void OPENOUTBLOCK(const std::string& FILENAME);
void CLOSEOUTBLOCK();
void BYTEOUT(uint8_t BY);
void CHAROUT(char CH);
void WORDOUT(uint16_t W);
void ASCIIZOUT(const std::string& S);

}  // namespace kelvane
