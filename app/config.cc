#include "app/config.h"

#include "app/block.h"
#include "support/inout.h"

namespace kelvane {

std::string BACKCOMM;
uint8_t CYCLES = 1;
uint16_t MAXDAYS = 0;
BACKHISTTYPE HISTORY[kHistorySize + 1];
std::string CONFIGNAME;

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
}

void LOADCONFIG() {
  SetDefaults();
  if (!EXIST(CONFIGNAME)) return;
  OPENINBLOCK(CONFIGNAME);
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

}  // namespace kelvane
