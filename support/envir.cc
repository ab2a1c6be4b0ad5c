#include "support/envir.h"

#include "platform/dos/dos.h"
#include "support/inout.h"
#include "support/strings.h"

namespace kelvane {

std::string CURRDIR;
std::string PROGDIR;

std::string SELF() {
  std::string path = ProgramPath();
  // DOS ends the name with a zero byte; nothing behind it belongs to it.
  size_t end = path.find('\0');
  if (end != std::string::npos) path.resize(end);
  return Cap255(std::move(path));
}

void InitEnvir() {
  CURRDIR = Cap255(CurrentDir());
  if (CURRDIR.empty() || CURRDIR.back() != '\\') CURRDIR = Cap255(CURRDIR + '\\');

  PROGDIR = SELF();
  size_t cut = PROGDIR.find_last_of('\\');
  if (cut != std::string::npos) {
    PROGDIR.resize(cut + 1);
  } else {
    PROGDIR = CURRDIR;
  }
  if (PROGDIR.size() < 2 || PROGDIR[1] != ':') PROGDIR = Cap255(CURRDIR.substr(0, 2) + PROGDIR);

  CURRDIR = UPPERCASE(CURRDIR);
  PROGDIR = UPPERCASE(PROGDIR);
  // The current directory would stand in for a folder that is not there.
  if (ProgramFolder().kind == OwnFolder::Kind::kNone) PROGDIR.clear();
}

std::string PATHSEARCH(const std::string& NAME) {
  // Upper-cased whole: a name longer than a text is looked for, never cut.
  std::string N = NAME;
  for (char& c : N) c = UPCASE(c);
  std::string dir, name, ext;
  FSPLIT(N, dir, name, ext);
  if (!dir.empty()) return EXIST(N) ? N : "";

  // A file found is the one found even when its full name is too long for
  // a text (it is never cut, which would name another file): the caller
  // refuses it and must not go on to some other program further along.
  if (EXIST(N)) return CURRDIR + N;

  // The whole value is walked, not only its first 255 characters, so that
  // no entry of a long PATH is lost or used cut short. An empty entry ends
  // the walk, as it always has.
  const std::string value = GETENV("PATH");
  size_t start = 0;
  while (start < value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    if (end == start) break;
    std::string candidate = value.substr(start, end - start) + "\\" + N;
    if (EXIST(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace kelvane
