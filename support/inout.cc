#include "support/inout.h"

#include "platform/dos/dos.h"

namespace kelvane {

bool EXIST(const std::string& FILENAME) {
  SEARCHREC DIRINFO;
  FINDFIRST(FILENAME, 0, DIRINFO);
  if (DOSERROR != 0) return false;
  // A pending I/O error is taken (and cleared) here, so the file found is
  // not trusted while one is outstanding.
  const int pending = INOUTRES;
  INOUTRES = 0;
  return pending == 0;
}

}  // namespace kelvane
