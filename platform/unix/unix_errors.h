// How the Unix host reports a failed system call: the errno values as DOS
// error numbers.
#pragma once

#include "platform/host/host.h"

namespace kelvane {

// The DOS error for a failed file call; `other` for what DOS has no word for.
int DosErrorOf(int error, int other);

// The DOS error for a program that could not be started.
int ExecErrorOf(int error);

// What fills a disk: the write stops short, the caller reports it.
bool IsDiskFull(int error);

// A directory that refuses a new file, where an existing file may still be
// rewritten in place.
bool TakesNoNewFile(int error);

}  // namespace kelvane
