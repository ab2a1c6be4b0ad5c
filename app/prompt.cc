#include "app/prompt.h"

#include "app/config.h"
#include "app/execute.h"
#include "app/history.h"
#include "app/kelvane.h"
#include "app/mainscreen.h"
#include "input/keyboard.h"
#include "input/sounds.h"
#include "platform/dos/dos.h"
#include "screen/screen1.h"
#include "screen/screen2.h"
#include "support/strings.h"

namespace kelvane {

namespace {

constexpr uint8_t kScanEsc = 1;
constexpr uint8_t kScanR = 19;
constexpr uint8_t kScanY = 21;
constexpr uint8_t kScanN = 49;

enum class State { ASK, CHOSEN, PREPARE, RUN, RECORD, DONE };

void ChoiceLine(const std::string& text) { DOLINE(25, 1, CENTRE(text, 80, ' '), BOLDCOL); }

}  // namespace

void DOBACKUP() {
  const std::string S = " It's been " + PLURAL(DAYSELAPSED, "day") + " since your last backup." +
                        " Want to do one now? (Y/N/R)   ";
  const int16_t L = static_cast<int16_t>(S.size());
  const int16_t left = static_cast<int16_t>(40 - L / 2);
  const int16_t right = static_cast<int16_t>(left + L);
  const int16_t answer = static_cast<int16_t>(right - 2);
  char CH = 'Y';
  int16_t LASTBACK = 0;

  // ASK entry: the question box.
  CLEARBOX(left, 20, right, 22, NORMCOL);
  DOLINE(21, left, S, NORMCOL);
  DROPSHADOW(left, 20, right, 22, 176, SHADCOL);
  GOTOXY(answer, 21);
  NORMALCURSOR();

  State state = State::ASK;
  while (state != State::DONE) {
    switch (state) {
      case State::ASK:
        GETSCANCODE();
        if (ASCII >= 32 && ASCII <= 126) DOCHAR(21, answer, static_cast<uint8_t>(UPCASE(static_cast<char>(ASCII))), BOLDCOL);
        if (SCAN == kScanY) {
          CH = 'Y';
          ChoiceLine("Yes, do a backup (Press <ESC> to cancel)");
          state = State::CHOSEN;
        } else if (SCAN == kScanR) {
          CH = 'R';
          ChoiceLine("Redo the last backup (Press <ESC> to cancel)");
          state = State::CHOSEN;
        } else if (SCAN == kScanN) {
          CH = 'N';
          ChoiceLine("No, don't do a backup");
          return;
        } else {
          BEEP();
        }
        break;

      case State::CHOSEN: {
        // PREPARE entry: the box turns into the prepare message.
        LASTBACK = FINDLASTBACK();
        CLEARBOX(left, 20, right, 22, BOLDCOL);
        if (CH == 'R' && LASTBACK == 0) CH = 'Y';
        std::string message = CYCLES == 1
                                  ? std::string("Prepare your backup and press any key to continue.")
                                  : std::string("Prepare backup \"") + PREPARELETTER(CH, LASTBACK) +
                                        "\" and press any key to continue";
        CURSOROFF();
        DOLINE(21, left, CENTRE(message, static_cast<uint8_t>(L), ' '), NORMCOL);
        state = State::PREPARE;
        break;
      }

      case State::PREPARE:
        PRESSANYKEY();
        if (SCAN == kScanEsc) {
          ABORTED = true;
          BOTTOMLINE();
          return;
        }
        state = State::RUN;
        break;

      case State::RUN:
        EXECUTEBACKUP();
        state = State::RECORD;
        break;

      case State::RECORD: {
        const SaveOutcome saved = CH == 'Y' ? RECORDBACKUP(LASTBACK) : RECORDREDO(LASTBACK);
        RESTOREORIGINALSCREEN();
        ConsoleWriteLn(saved == SaveOutcome::kRestored
                           ? "  The backup history file was damaged during the backup and has been rewritten"
                           : "  The backup history file has been updated");
        state = State::DONE;
        break;
      }

      case State::DONE:
        break;
    }
  }
}

}  // namespace kelvane
