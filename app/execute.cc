#include "app/execute.h"

#include "app/config.h"
#include "app/kelvane.h"
#include "platform/dos/dos.h"
#include "screen/screen1.h"
#include "screen/screen2.h"
#include "support/envir.h"
#include "support/strings.h"

namespace kelvane {

namespace {

// No DOS error tells this one truly (8 would blame the memory), so it has a
// text of its own.
const char* const kLineTooLong = "Command line longer than 255 characters";

struct DosErrorName {
  DosError code;
  const char* text;
};

const DosErrorName kDosErrors[] = {
    {kFileNotFound, "File not found"},
    {kPathNotFound, "Path not found"},
    {kAccessDenied, "Access denied"},
    {kInvalidHandle, "Invalid handle"},
    {kNotEnoughMemory, "Insufficient memory to run backup program."},
    {kBadEnvironment, "Invalid environment"},
    {kBadFormat, "Backup program has an invalid format"},
    {kNoMoreFiles, "No more files"},
};

}  // namespace

std::string DosErrorText(int code) {
  for (const DosErrorName& e : kDosErrors)
    if (e.code == code) return e.text;
  return "Undefined error";
}

std::string FINDFILE(const std::string& S) {
  std::string DIRN, FILEN, EXTN;
  FSPLIT(S, DIRN, FILEN, EXTN);
  const std::string ext = UPPERCASE(STRIP(STRIP(EXTN, 'b', ' '), 'b', '.'));
  if (ext.empty()) {
    // Searched whole: cut at 255, the name would be that of another file.
    for (const char* suffix : {".COM", ".EXE", ".BAT"}) {
      std::string found = PATHSEARCH(S + suffix);
      if (!found.empty()) return found;
    }
    return "";
  }
  if (ext == "EXE" || ext == "COM" || ext == "BAT") return PATHSEARCH(S);
  return kNotExecutable;
}

namespace {

// Cut, the name would be that of some other file. DOS refuses a name too
// long for it as a path it cannot find.
void RefuseLongName(const std::string& name) {
  if (name.size() > kMaxText) CRITICALERROR(5, DosErrorText(kPathNotFound));
}

}  // namespace

void EXECUTEBACKUP() {
  // The program is found under its DOS (upper-case) name, but its words are
  // handed over as the user wrote them: the host tells case apart. The stored
  // command keeps its case.
  std::string COMM = STRIP(BEFORE(UPPERCASE(BACKCOMM), " "), 'b', ' ');
  std::string PARAM = STRIP(AFTER(BACKCOMM, " "), 'b', ' ');
  std::string SHOWN = UPPERCASE(PARAM);  // the parameters as the echo line shows them
  const std::string S = FINDFILE(COMM);
  if (S == kNotExecutable) CRITICALERROR(3, COMM);
  if (S.empty()) CRITICALERROR(4, COMM);
  RefuseLongName(S);
  COMM = S;
  std::string DIRN, FILEN, EXTN;
  FSPLIT(COMM, DIRN, FILEN, EXTN);
  if (EXTN == ".BAT") {
    // Cut, the line would run the batch file with lost or shortened words.
    const std::string line = "/C " + COMM + " " + PARAM;
    if (line.size() > kMaxText) CRITICALERROR(5, kLineTooLong);
    PARAM = line;
    SHOWN = "/C " + COMM + " " + SHOWN;
    COMM = GETENV("COMSPEC");
    RefuseLongName(COMM);
  }
  CLEARSCREEN(7);
  GOTOXY(1, 2);
  NORMALCURSOR();
  ConsoleWriteLn(Cap255("Kelvane > " + COMM + " " + SHOWN));
  EXEC(COMM, PARAM);
  CURSOROFF();
  if (DOSERROR != 0) CRITICALERROR(5, DosErrorText(DOSERROR));
}

}  // namespace kelvane
