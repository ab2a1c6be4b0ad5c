// A console text write that failed, as every host that writes to a real
// stream keeps it: told to the runtime once, by the call whose write failed
// (the runtime ends the program there), or else, when the run ends before a
// call could tell it, the run-time error its end reports.
#pragma once

#include <string>

#include "platform/host/host.h"

namespace kelvane {

// The report of a run-time error, without its line end.
inline std::string RuntimeErrorText(int dos_error) { return "Runtime error " + std::to_string(dos_error); }

class ConsoleFault {
 public:
  // The write did not reach the stream (later failures change nothing).
  void Fail() {
    if (error_ == kNoError) error_ = kWriteFault;
  }
  // Console text is dropped from the first failure on.
  bool failed() const { return error_ != kNoError; }
  // The DosError for a HostConsole call to return: the failure once, 0 when
  // there is none or it was told already.
  int Report() {
    if (reported_) return kNoError;
    reported_ = error_ != kNoError;
    return error_;
  }
  // The DosError the run ends with, for a failure never told: 0 otherwise.
  int Untold() const { return reported_ ? kNoError : error_; }

 private:
  int error_ = kNoError;
  bool reported_ = false;
};

}  // namespace kelvane
