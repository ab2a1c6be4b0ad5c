/*
 * Paints the reminder's 80 by 25 text screen from the loaded configuration and history. OPENSCREEN
 * shades the whole screen first, then lays two shadowed boxes over it and writes the text last,
 * because later steps draw over earlier ones. The drawing calls read the four colour variables at
 * that moment, so a scheme must be chosen before the screen is opened, and a later change shows
 * only in what is drawn afterwards.
 */
#include "app/mainscreen.h"

#include "app/history.h"
#include "app/kelvane.h"
#include "platform/dos/dos.h"
#include "screen/screen1.h"
#include "screen/screen2.h"
#include "support/convert.h"
#include "support/dates3.h"
#include "support/strings.h"

namespace kelvane {

uint8_t BACKCOL = 0x0F;
uint8_t SHADCOL = 0x07;
uint8_t NORMCOL = 0x1F;
uint8_t BOLDCOL = 0x1E;

namespace {

constexpr int16_t kBoxLeft = 18;
constexpr int16_t kBoxRight = 62;
// Both edge columns count: 62 - 18 + 1 = 45.
constexpr uint8_t kBoxWidth = kBoxRight - kBoxLeft + 1;
constexpr uint8_t kShade = 176;

void BoxLine(int16_t line, const std::string& text) {
  DOLINE(line, kBoxLeft, CENTRE(text, kBoxWidth, ' '), BOLDCOL);
}

// A stored month that no calendar has is shown plainly, not looked up.
std::string MonthText(uint16_t month) { return month >= 1 && month <= 12 ? MONTHSTRING(month) : "?"; }

}  // namespace

void InitMainScreen() { INITFORCOLOUR(); }

void INITFORCOLOUR() {
  BACKCOL = CALCATTRIB(15, 0);
  SHADCOL = CALCATTRIB(7, 0);
  NORMCOL = CALCATTRIB(15, 1);
  BOLDCOL = CALCATTRIB(14, 1);
}

void INITFORMONO() {
  BACKCOL = 15;
  SHADCOL = 7;
  NORMCOL = 7;
  BOLDCOL = 15;
}

void OPENSCREEN() {
  FILLBOX(1, 1, 80, 25, kShade, BACKCOL);
  DRAWBOX(kBoxLeft, 2, kBoxRight, 5, BOLDCOL, 0);
  DROPSHADOW(kBoxLeft, 2, kBoxRight, 5, kShade, SHADCOL);
  BoxLine(3, std::string("Kelvane ") + VERSTR + ", " + kScreenNotice[0]);
  BoxLine(4, kScreenNotice[1]);

  DRAWBOX(kBoxLeft, 8, kBoxRight, 17, BOLDCOL, 0);
  DROPSHADOW(kBoxLeft, 8, kBoxRight, 17, kShade, SHADCOL);
  std::string DIRN, FILEN, EXTN;
  FSPLIT(CONFIGNAME, DIRN, FILEN, EXTN);
  BoxLine(8, "Backup History - " + UPPERCASE(FILEN + EXTN));
  HLINE(9, kBoxLeft, kBoxRight, NORMCOL, 1);
  HLINE(15, kBoxLeft, kBoxRight, NORMCOL, 1);
  if (CYCLES > 1) {
    std::string cycle = "Backup cycle: ";
    for (int n = 1; n <= CYCLES && cycle.size() < kMaxText; ++n) {
      cycle += CYCLELETTER(static_cast<uint8_t>(n));
      if (n < CYCLES) cycle += ", ";
    }
    BoxLine(16, Cap255(cycle));
  }
  if (MAXDAYS != 0) BoxLine(17, "Backup request after " + PLURAL(MAXDAYS, "day"));
  BOTTOMLINE();
  DISPLAYDATES();
}

void BOTTOMLINE() { HelpLine("Yes, do a backup      No, don't do a backup      Re-do the last backup"); }

void HelpLine(const std::string& text) {
  DOLINE(25, 1, CENTRE(text, 80, ' '), NORMCOL);
  // Reads the line back from the screen, so the colour goes to the columns where the centred text
  // really landed.
  for (int16_t col = 1; col <= 80; ++col) {
    uint8_t c = GETCHAR(25, col);
    if (c >= 'A' && c <= 'Z') DOATTRIB(25, col, BOLDCOL);
  }
}

void DISPLAYDATES() {
  for (int16_t I = 1; I <= kHistorySize; ++I) ONEDATE(static_cast<int16_t>(9 + I), HISTORY[I]);
}

void ONEDATE(int16_t LINE, BACKHISTTYPE ADATE) {
  // NUMBER 0 marks an unused entry; its line is left blank.
  if (ADATE.NUMBER == 0) return;
  DOLINE(LINE, 20, HistoryLineText(ADATE), NORMCOL);
}

std::string HistoryLineText(const BACKHISTTYPE& ADATE) {
  std::string text;
  if (CYCLES > 1) text = LEFT(std::string(1, CYCLELETTER(ADATE.NUMBER)) + " ", 8, '.') + " ";
  text += INTSTR(ADATE.DAY, 0) + " " + MonthText(ADATE.MONTH) + ", " + INTSTR(ADATE.YEAR, 0);
  // The padding covers the cycle column too: "A ...... " is 9 characters and "5 March, 1991 " 14,
  // so 7 dots fill up to 30, and the time's 11 make 41.
  text = LEFT(text + " ", 30, '.');
  std::string time = " ";
  time += TIMESTRING(ADATE.HOUR, ADATE.MIN);
  text += RIGHT(time, 11, '.');
  return text;
}

}  // namespace kelvane
