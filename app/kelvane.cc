/*
 * Decides at start-up whether a backup is due and, if it is, hands over to the full-screen
 * reminder. KelvaneMain starts the units and calls INIT, which shows the banner, reads the command
 * line, loads the configuration and compares the days elapsed with the limit. A run within the
 * limit ends there with a short note; otherwise DOBACKUP is repeated for as long as the user
 * cancels. Fatal errors leave through CRITICALERROR, with the error number as exit code.
 */
#include "app/kelvane.h"

#include "app/block.h"
#include "app/config.h"
#include "app/history.h"
#include "app/mainscreen.h"
#include "app/prompt.h"
#include "input/keyboard.h"
#include "input/sounds.h"
#include "platform/dos/dos.h"
#include "screen/screen1.h"
#include "screen/screen2.h"
#include "support/convert.h"
#include "support/dates3.h"
#include "support/envir.h"
#include "support/inout.h"
#include "support/strings.h"

namespace kelvane {

bool FORCEBACKUP = false;
int32_t LASTBACKUP = 0;
uint16_t DAYSELAPSED = 0;
bool ABORTED = false;

const char* const kScreenNotice[2] = {
    "your backup reminder",
    "Shareware: if it saves your data, register!",
};

namespace {

// The maker's notice beside the banner box.
const char* const kBannerNotice[3] = {
    "A backup reminder for your hard disk. Shareware.",
    "If Kelvane ever saves your data, please register.",
    "Copy it freely for friends, clubs and bulletin boards.",
};

// Error 2's lines. Beside the program, as DOS has them; an installed copy
// says where its user's file belongs, or why there is none.
void NoDefaultFile() {
  ConsoleWriteLn("You did not specify a configuration file on the");
  const OwnFolder folder = ProgramFolder();
  switch (folder.kind) {
    case OwnFolder::Kind::kBeside:
      ConsoleWriteLn("command line, and the default configuration file");
      ConsoleWriteLn("KELVANE.KVC isn't in the same subdirectory as");
      ConsoleWriteLn("the Kelvane.EXE program. To create this file, you");
      ConsoleWriteLn("should run the KVCONFIG.EXE program.");
      break;
    case OwnFolder::Kind::kUsers:
      ConsoleWriteLn("command line, and the default configuration file");
      ConsoleWriteLn("Kelvane.KVC isn't in your configuration folder:");
      ConsoleWriteLn();
      ConsoleWriteHostText(folder.host_name);
      ConsoleWriteLn();
      ConsoleWriteLn();
      ConsoleWriteLn("To create it there, run kvconfig.");
      break;
    case OwnFolder::Kind::kNone:
      ConsoleWriteLn("command line, and there can be no default");
      ConsoleWriteLn("configuration file: " + folder.why + ".");
      ConsoleWriteLn("Name a configuration file on the command line.");
      break;
  }
  ConsoleWriteLn();
}

// Sets the starting values again, so that a second KelvaneMain in the same process doesn't inherit
// a "/F" or a day count from the first.
void ResetGlobals() {
  FORCEBACKUP = false;
  LASTBACKUP = 0;
  DAYSELAPSED = 0;
  ABORTED = false;
}

}  // namespace

void TITLE() {
  // The seven lines go out as one text: the banner is written at every start.
  const std::string side = " \xB3";
  std::string banner = "\n";
  banner += " \xDA" + REPLICATE('\xC4', 14) + "\xB7\n";
  // The box is 14 wide inside: 9 for the name with its blanks, 4 for the version and 1 blank. A
  // version of another width would push the right border out of line.
  banner += side + " Kelvane " + LEFT(VERSTR, 4, ' ') + " \xBA  " + kBannerNotice[0] + "\n";
  banner += side + REPLICATE(' ', 14) + "\xBA  " + kBannerNotice[1] + "\n";
  banner += side + REPLICATE(' ', 14) + "\xBA  " + kBannerNotice[2] + "\n";
  banner += " \xD4" + REPLICATE('\xCD', 14) + "\xBC  \n";
  banner += "\n";
  ConsoleWrite(banner);
  UPDATERESTORESCREEN();
}

// Reads HISTORY, so the configuration must be loaded first.
void GETDATES() {
  const int16_t I = FINDLASTBACK();
  if (I == 0) {
    // With no backup on record the days elapsed come out as 0, which would pass as within the
    // limit; forcing makes the reminder appear anyway.
    FORCEBACKUP = true;
    LASTBACKUP = TODAY();
  } else {
    LASTBACKUP = DATENUMBER(HISTORY[I].MONTH, HISTORY[I].DAY, HISTORY[I].YEAR);
  }
}

uint16_t ElapsedDays() {
  int16_t ELAPSED = 0;
  if (HISTORY[1].NUMBER != 0) {
    // The low 16 bits of the difference, read as a signed number.
    uint32_t difference = static_cast<uint32_t>(TODAY()) - static_cast<uint32_t>(LASTBACKUP);
    ELAPSED = static_cast<int16_t>(static_cast<uint16_t>(difference & 0xFFFF));
  }
  // A last backup dated tomorrow gives a difference of -1 and counts as 0 days. The largest count
  // that can be returned is 32767.
  if (ELAPSED < 0) ELAPSED = 0;
  return static_cast<uint16_t>(ELAPSED);
}

// The limit day itself is still within: with MAXDAYS 7, 7 days pass and 8 are due. MAXDAYS 0 turns
// the limit off, so the reminder comes on every run.
bool WithinLimit() { return MAXDAYS != 0 && DAYSELAPSED <= MAXDAYS && !FORCEBACKUP; }

// The closing calls depend on their order: LOADCONFIG fills HISTORY, GETDATES takes LASTBACKUP
// from it, and ElapsedDays counts from that. FORCEBACKUP is cleared at the start and not again,
// since both "/F" and GETDATES may set it.
void GETPARAM() {
  CONFIGNAME.clear();
  FORCEBACKUP = false;
  const int count = ParamCount();
  for (int I = 1; I <= count; ++I) {
    // Upper case lets "/f" work as well as "/F".
    std::string S = UPPERCASE(ParamStr(I));
    if (S == "/F") {
      FORCEBACKUP = true;
      continue;
    }
    bool fits = true;
    // Any other word is taken as a configuration name. Each one must exist, and a later one
    // replaces an earlier one.
    CONFIGNAME = CompleteConfigName(S, &fits);
    if (!fits || !EXIST(CONFIGNAME)) CRITICALERROR(1, CONFIGNAME);
  }
  if (CONFIGNAME.empty()) {
    CONFIGNAME = Cap255(PROGDIR + "Kelvane.KVC");
    // PROGDIR is tested first: without it the name would have no directory and could match a file
    // in the current one.
    if (PROGDIR.empty() || !EXIST(CONFIGNAME)) CRITICALERROR(2, "");
  }
  LOADCONFIG();
  GETDATES();
  DAYSELAPSED = ElapsedDays();
}

std::string CompleteConfigName(const std::string& S, bool* fits) {
  std::string DIRN, FILEN, EXTN;
  FSPLIT(S, DIRN, FILEN, EXTN);
  *fits = DIRN + FILEN + EXTN == S;
  if (!*fits) {
    // The parts uncut, so that what is named is the file asked for.
    size_t cut = S.find_last_of("\\:");
    DIRN = cut == std::string::npos ? "" : S.substr(0, cut + 1);
    std::string rest = cut == std::string::npos ? S : S.substr(cut + 1);
    // The extension starts at the first dot, so "A.B.C" splits into "A" and ".B.C".
    size_t dot = rest.find('.');
    FILEN = rest.substr(0, dot);
    EXTN = dot == std::string::npos ? "" : rest.substr(dot);
  }
  if (DIRN.empty()) {
    // The name is still completed after a misfit, because GETPARAM passes it on to the error
    // report.
    if (PROGDIR.empty()) *fits = false;
    DIRN = PROGDIR;
  }
  if (EXTN.empty()) EXTN = ".KVC";
  std::string name = DIRN + FILEN + EXTN;
  // PROGDIR and ".KVC" may have been added since the first test, so a name that passed it can
  // still be too long here.
  if (name.size() > 255) *fits = false;
  return Cap255(name);
}

void EXITWITHMESSAGE() {
  // \xFF looks like a blank in the DOS character set. The escape ends at the "t" of "to"; a
  // following word that began with a hex digit, such as "add", would be read as part of it.
  ConsoleWrite("  " + PLURAL(DAYSELAPSED, "day") + " since the last backup, within the " + INTSTR(MAXDAYS, 0) +
               " day limit.\n"
               "  Add a \"/F\"\xFFto the command line to force Kelvane to activate.\n"
               "\n");
  Halt(0);
}

void CRITICALERROR(int16_t NUM, const std::string& S) {
  const std::string subject = S;  // a copy: the caller's text may be a global
  // Comes before any output, so that the report lands on the user's own screen. Errors 1 and 2
  // arise before OPENSCREEN, the others may come while the reminder is showing, so both states
  // pass through here.
  RESTOREORIGINALSCREEN();
  ConsoleWriteLn(std::string("\aKelvane ") + VERSTR + " Error - ");
  ConsoleWriteLn();
  switch (NUM) {
    case 1:
      ConsoleWriteLn("I can't find the requested configuration");
      ConsoleWriteLn("file. The file should probably be on the same");
      ConsoleWriteLn("drive and in the same subdirectory as KELVANE.EXE");
      ConsoleWriteLn();
      ConsoleWriteLn("The file I was looking for was:");
      ConsoleWriteLn();
      ConsoleWriteLn(subject);
      ConsoleWriteLn();
      ConsoleWriteLn("If the file doesn't exist, you can create it");
      ConsoleWriteLn("by using the KVCONFIG.EXE program.");
      ConsoleWriteLn();
      break;
    case 2:
      NoDefaultFile();
      break;
    case 3:
      ConsoleWriteLn("The specified backup program isn't an executable program.");
      ConsoleWriteLn("Executable program files must end with \".COM\", \".EXE\", or");
      ConsoleWriteLn("\".BAT\". You can fix this by running the KVCONFIG.EXE program.");
      ConsoleWriteLn();
      ConsoleWriteLn("The specified backup program I'm looking for is: ");
      ConsoleWriteLn();
      ConsoleWriteLn(subject);
      break;
    case 4:
      ConsoleWriteLn("I can't find the backup program specified in the configuration");
      ConsoleWriteLn("file. The specified program is:");
      ConsoleWriteLn();
      ConsoleWriteLn(subject);
      break;
    case 5:
      ConsoleWriteLn("A DOS error was reported when I attempted to run the backup");
      ConsoleWriteLn("program. The DOS error code reports \"" + subject + "\"");
      ConsoleWriteLn();
      ConsoleWriteLn("This backup has not been recorded.");
      break;
    default:
      break;
  }
  // The caller's number becomes the exit code, also for a number without a text of its own, which
  // prints just the heading.
  Halt(NUM);
}

// The banner comes first, so it also stands above the note or an error from GETPARAM. The due test
// needs the days and limit that GETPARAM sets up.
void INIT() {
  TITLE();
  GETPARAM();
  if (WithinLimit()) EXITWITHMESSAGE();
  // Reached only when a reminder is due; the end within the limit leaves this flag as it was.
  RESTORESCREEN = true;
  if (MODE == COLOUR) {
    INITFORCOLOUR();
  } else {
    INITFORMONO();
  }
  // The reminder is a full screen: without a terminal to show it on, the run
  // says so and ends (exit code 6), nothing recorded. Where a window was
  // opened for it, the run there asks and records: this one is done, and its
  // 0 says the reminder is shown, not that a backup was made.
  switch (TakeFullScreen()) {
    case FullScreen::kHere:
      break;
    case FullScreen::kNowhere:
      WriteStandardError("Kelvane: a backup is due, but the reminder needs a terminal to show it.\n");
      // Halt doesn't return, so control can't run on into the next case.
      Halt(6);
    case FullScreen::kInWindow:
      WriteStandardError("Kelvane: a backup is due; the reminder is shown in a terminal window of its own.\n");
      Halt(0);
  }
  // Opened only once the full screen is granted here, so the two ends above draw nothing.
  OPENSCREEN();
}

void KelvaneMain() {
  InitSounds();
  InitScreen1();
  InitKeyboard();
  InitEnvir();
  InitScreen2();
  InitBlock();
  InitConfig();
  InitMainScreen();
  // Must come before INIT, which sets these values from the command line and the history.
  ResetGlobals();

  INIT();
  do {
    // Cleared before each pass: left set, one cancel would bring the question back even after a
    // finished backup.
    ABORTED = false;
    DOBACKUP();
  } while (ABORTED);
  // Reached when DOBACKUP returns without a cancel; runs that end differently halt earlier with
  // their own exit code.
  Halt(0);
}

}  // namespace kelvane
