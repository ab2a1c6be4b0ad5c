/*
 * Prints the loaded settings, or asks for new ones on the console. Both work on the global record
 * (BACKCOMM, CYCLES, MAXDAYS, HISTORY), which the caller fills beforehand. Each question runs in
 * one loop that repeats until a checking function accepts the answer. The answers end up only in
 * those globals, so the caller must take them from there and save them.
 */
#include "app/kvconfig_dialogue.h"

#include <cstdint>
#include <string>

#include "app/config.h"
#include "app/history.h"
#include "app/mainscreen.h"
#include "app/kvconfig_program.h"
#include "app/kvconfig_record.h"
#include "platform/dos/dos.h"
#include "support/convert.h"
#include "support/strings.h"

namespace kelvane::kvconfig {

namespace {

std::string CycleList(uint8_t cycles) {
  std::string s;
  // The counter is an int: a uint8_t could never pass a `cycles` of 255, and the loop would not
  // end.
  for (int n = 1; n <= cycles; ++n) {
    if (n > 1) s += ", ";
    s += CYCLELETTER(static_cast<uint8_t>(n));
  }
  return s;
}

std::string LimitText(uint16_t days) {
  return days == 0 ? std::string("0 (a reminder at every start)") : PLURAL(days, "day");
}

void ShowHistory(bool only_used) {
  for (int i = 1; i <= kHistorySize; ++i) {
    // Entries keep their slot number, so with slot 2 unused the short list goes from 1 to 3.
    if (HISTORY[i].NUMBER == 0) {
      if (!only_used) ConsoleWriteLn("  " + INTSTR(i, 0) + "  -");
    } else {
      ConsoleWriteLn("  " + INTSTR(i, 0) + "  " + HistoryLineText(HISTORY[i]));
    }
  }
}

// The answer as typed, in code page 437, or "" with *why.
using Taker = std::string (*)(const std::string& answer, std::string* why);

// Asks until an answer is good; an empty answer keeps `current`.
std::string Ask(const std::string& question, const std::string& current, Taker take) {
  for (;;) {
    ConsoleWrite(question + " [" + current + "]: ");
    std::string answer;
    if (!ReadInputLine(&answer)) {
      ConsoleWriteLn();
      Fail(kExitDue, "the input ended; nothing was written");
    }
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    // The default is returned without passing through `take`, so the caller must offer a valid
    // one. With no default, an empty answer is left for `take` to judge.
    if (answer.empty() && !current.empty()) return current;
    std::string why;
    std::string value = take(answer, &why);
    if (why.empty()) return value;
    ConsoleWriteLn("  Sorry: " + why + ".");
  }
}

}  // namespace

[[noreturn]] void Show() {
  ConsoleWriteLn("File:           " + ShownName(CONFIGNAME));
  ConsoleWriteLn("Backup command: " + BACKCOMM);
  ConsoleWriteLn("Medium sets:    " + INTSTR(CYCLES, 0) + (CYCLES > 0 ? " (" + CycleList(CYCLES) + ")" : ""));
  ConsoleWriteLn("Day limit:      " + LimitText(MAXDAYS));
  ConsoleWriteLn("History:");
  ShowHistory(false);
  Halt(0);
}

void Dialogue(bool exists) {
  ConsoleWriteLn("Kelvane configuration file " + ShownName(CONFIGNAME));
  if (exists && FINDLASTBACK() != 0) {
    ConsoleWriteLn("The recorded backups are kept:");
    ShowHistory(true);
  }
  BACKCOMM = Ask("Backup command (program and parameters)", BACKCOMM, StoredCommand);
  // A stored count outside 1 to MAXCYCLE, such as 0, is offered as 1, since Enter would accept it
  // unchecked.
  std::string cycles = Ask("Number of medium sets, " + CyclesRange(),
                           INTSTR(CYCLES >= 1 && CYCLES <= MAXCYCLE ? CYCLES : 1, 0),
                           [](const std::string& v, std::string* why) {
                             if (!Number(v, 1, MAXCYCLE)) *why = CyclesProblem();
                             return v;
                           });
  // Number has a value here because a typed answer passed the same range and the default lies
  // within it.
  CYCLES = static_cast<uint8_t>(*Number(cycles, 1, MAXCYCLE));
  std::string days = Ask("Day limit, 0 to 65535 (0: remind at every start)", INTSTR(MAXDAYS, 0),
                         [](const std::string& v, std::string* why) {
                           if (!Number(v, 0, 65535)) *why = DaysProblem();
                           return v;
                         });
  MAXDAYS = static_cast<uint16_t>(*Number(days, 0, 65535));
}

}  // namespace kelvane::kvconfig
