#include "app/prompt.h"

#include "app/config.h"
#include "app/execute.h"
#include "app/history.h"
#include "app/kelvane.h"
#include "app/mainscreen.h"
#include "input/keyboard.h"
#include "input/sounds.h"
#include "platform/dos/dos.h"
#include "platform/dos/pc_keys.h"
#include "screen/screen1.h"
#include "screen/screen2.h"
#include "support/strings.h"

namespace kelvane {

namespace {

constexpr uint8_t kScanEsc = pc_key::kEsc;
constexpr uint8_t kScanR = KeyForChar('r').scan;
constexpr uint8_t kScanY = KeyForChar('y').scan;
constexpr uint8_t kScanN = KeyForChar('n').scan;

enum class State { ASK, CHOSEN, PREPARE, RUN, FAILED, RECORD, DONE };

void ChoiceLine(const std::string& text) { DOLINE(25, 1, CENTRE(text, 80, ' '), BOLDCOL); }

// A question in its box on lines 20 to 22, one column wider than the text,
// centred; the answer cell is the second of the three blanks it ends in.
struct QuestionBox {
  int16_t L, left, right, answer;
};

QuestionBox AskQuestion(const std::string& S) {
  QuestionBox box;
  box.L = static_cast<int16_t>(S.size());
  box.left = static_cast<int16_t>(40 - box.L / 2);
  box.right = static_cast<int16_t>(box.left + box.L);
  box.answer = static_cast<int16_t>(box.right - 2);
  CLEARBOX(box.left, 20, box.right, 22, NORMCOL);
  DOLINE(21, box.left, S, NORMCOL);
  DROPSHADOW(box.left, 20, box.right, 22, 176, SHADCOL);
  GOTOXY(box.answer, 21);
  NORMALCURSOR();
  return box;
}

// The key typed at a question, shown in its answer cell.
void EchoKey(const QuestionBox& box) {
  if (ASCII >= 32 && ASCII <= 126)
    DOCHAR(21, box.answer, static_cast<uint8_t>(UPCASE(static_cast<char>(ASCII))), BOLDCOL);
}

// How the backup program ended, in words: its exit code, the signal that
// ended it, or (a Windows program ended by the system) its status in hex.
std::string FailureText(const ChildExit& exit) {
  if (exit.signal != 0) return "signal " + std::to_string(exit.signal);
  if (exit.code <= 255) return "exit code " + std::to_string(exit.code);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(exit.code >> shift) & 0xF];
  return "status 0x" + hex;
}

// Whether the backup of a program that failed is to be recorded all the
// same. Asked under the program's last line, on the screen as it left it,
// so that what it said about its failure can be read with the question;
// only a key typed once the question shows answers it (not one typed while
// the program ran). Y: yes; N or ESC: no.
bool RecordAnyway(const ChildExit& exit) {
  ConsoleWriteLn();
  ConsoleWrite("The backup program failed (" + FailureText(exit) + "). Record it anyway? (Y/N) ");
  FlushKeyboard();
  for (;;) {
    GETSCANCODE();
    if (SCAN == kScanY || SCAN == kScanN || SCAN == kScanEsc) {
      ConsoleWriteLn(SCAN == kScanY ? "Y" : "N");
      return SCAN == kScanY;
    }
    BEEP();
  }
}

}  // namespace

void DOBACKUP() {
  const std::string S = " It's been " + PLURAL(DAYSELAPSED, "day") + " since your last backup." +
                        " Want to do one now? (Y/N/R)   ";
  char CH = 'Y';
  int16_t LASTBACK = 0;

  // ASK entry: the question box.
  const QuestionBox box = AskQuestion(S);
  const int16_t L = box.L, left = box.left, right = box.right;

  State state = State::ASK;
  while (state != State::DONE) {
    switch (state) {
      case State::ASK:
        GETSCANCODE();
        EchoKey(box);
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
        std::string message = CYCLES == 1 ? std::string("Prepare your backup and press any key to continue.")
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
        state = LastChildExit().failed() ? State::FAILED : State::RECORD;
        break;

      case State::FAILED:
        if (!RecordAnyway(LastChildExit())) {
          RESTOREORIGINALSCREEN();
          ConsoleWriteLn("  The backup program failed (" + FailureText(LastChildExit()) +
                         "); this backup has not been recorded");
          Halt(kNotRecordedExit);
        }
        CURSOROFF();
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
