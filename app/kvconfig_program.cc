#include "app/kvconfig_program.h"

#include "app/execute.h"
#include "app/kvconfig_record.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"
#include "support/inout.h"
#include "support/strings.h"

namespace kelvane::kvconfig {

namespace {

// What the reminder would make of the program `program` (DOS form, as to be
// stored), which the user typed as `word`: "" when it runs that very
// program, else why not.
std::string NotRunAsWritten(const std::string& word, const std::string& program) {
  const std::string COMM = UPPERCASE(program);  // as the reminder takes it
  const std::string found = FINDFILE(COMM);
  if (found == kNotExecutable)
    return word +
           " is not a name Kelvane runs: a program is named without an extension, or with .com, .exe or "
           ".bat (a batch file); give it, or a link to it, such a name";
  std::string DIRN, FILEN, EXTN;
  FSPLIT(COMM, DIRN, FILEN, EXTN);
  if (DIRN.empty()) return "";
  if (found.empty())
    return word +
           " is no program that Kelvane finds there: it looks for a file you may run, named as given or "
           "with .com, .exe or .bat added; give the program's whole path";
  if (found.size() > kMaxText)
    return word + " is longer than the 255 characters of a DOS name once made whole; give a shorter path";
  // A name that is no file itself is looked for with the extensions added,
  // as DOS does; one that is a file must be the one that runs.
  if (!EXIST(program)) return "";
  const std::string runs = HostPathOf(found), meant = HostPathOf(program);
  if (runs != meant)
    return "Kelvane would run " + DosTextOfHostText(runs) + " for " + word + ", not " + DosTextOfHostText(meant) +
           "; rename one of them";
  return "";
}

}  // namespace

std::string StoredCommand(const std::string& host_command, std::string* why) {
  if (*why = CommandProblem(DosTextOfHostText(host_command)); !why->empty()) return "";
  // The reminder would find no program in front of a leading blank.
  const size_t start = host_command.find_first_not_of(' ');
  if (start == std::string::npos) {
    *why = CommandProblem("");
    return "";
  }
  const size_t blank = host_command.find(' ', start);
  const std::string word = host_command.substr(start, blank - start);
  const std::string params = blank == std::string::npos ? "" : host_command.substr(blank);
  std::string program = DosProgramName(word, why);
  if (program.empty()) return "";
  // Where the reminder starts, the current directory may be another.
  std::string DIRN, FILEN, EXTN;
  FSPLIT(program, DIRN, FILEN, EXTN);
  if (!DIRN.empty()) {
    DosPath whole;
    if (!ResolveDosPath(program, CurrentDir(), &whole)) {
      *why = DosTextOfHostText(word) +
             " is relative to the current directory, which no longer exists; give the program's whole path";
      return "";
    }
    program = whole.ToString();
  }
  const std::string command = program + DosTextOfHostText(params);
  if (*why = CommandProblem(command); !why->empty()) return "";
  if (*why = NotRunAsWritten(DosTextOfHostText(word), program); !why->empty()) return "";
  return command;
}

}  // namespace kelvane::kvconfig
