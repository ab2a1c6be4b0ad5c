/*
 * Two switches turn errno values into DOS error numbers, one for file calls and one for starting a
 * program, and two predicates pick out the values on which a save takes another course than plain
 * failure.
 */
#include "platform/unix/unix_errors.h"

#include <errno.h>

namespace kelvane {

int DosErrorOf(int error, int other) {
  // clang-format off
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return kTooManyOpenFiles;
    // EEXIST counts as access denied here, so CreateTemp tests for it before asking this table.
    case EACCES: case EPERM: case EROFS: case ETXTBSY: case EISDIR: case EEXIST: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case ENOLCK: case EOPNOTSUPP: return kLockViolation;
    default: return other;
  }
  // clang-format on
}

int ExecErrorOf(int error) {
  // clang-format off
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EACCES: case ETXTBSY: case EPERM: return kAccessDenied;
    case ENOMEM: case E2BIG: return kNotEnoughMemory;
    case ENOEXEC: return kBadFormat;
    default: return kGeneralFailure;  // outside the table of texts
  }
  // clang-format on
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

bool TakesNoNewFile(int error) {
  // A temporary's name is longer than the file's own, so ENAMETOOLONG can refuse it where the file
  // itself fits.
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT ||
         error == ENAMETOOLONG;
}

}  // namespace kelvane
