/*
 * Output is gathered as UTF-8 in one buffer and leaves through Flush, which writes to standard
 * output and records a failure in out_fault. Reading a line or reporting an error flushes first,
 * so prompts and earlier text appear before the wait or the report. Input collects in a second
 * buffer, from which ReadLine cuts one line per call and keeps the rest for the next.
 */
#include "platform/windows/windows_stdio.h"

#include <algorithm>
#include <iterator>

#include "platform/codepage/cp437.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_names.h"

namespace kelvane {

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// A console gets the whole text in one UTF-16 call; a file or pipe may take only part, so the loop
// goes on with the rest. Pieces of at most 1 MiB keep the length within a DWORD.
bool WriteAll(HANDLE h, std::string_view utf8) {
  if (utf8.empty()) return true;
  if (IsConsole(h)) {
    std::wstring w = Wide(utf8);
    DWORD written = 0;
    return WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr) != 0;
  }
  while (!utf8.empty()) {
    DWORD written = 0;
    // A device that takes nothing would be asked for ever.
    if (!::WriteFile(h, utf8.data(), static_cast<DWORD>(std::min<size_t>(utf8.size(), 1 << 20)), &written,
                     nullptr) ||
        written == 0)
      return false;
    utf8.remove_prefix(written);
  }
  return true;
}

int WindowsStdio::Write(std::string_view text, bool may_flush) {
  AppendCp437AsUtf8(text, true, &out_);
  return may_flush && out_.size() >= 65536 ? FlushConsole() : kNoError;
}

int WindowsStdio::WriteHostText(std::string_view utf8) {
  out_ += utf8;
  return out_.size() >= 65536 ? FlushConsole() : kNoError;
}

void WindowsStdio::Flush() {
  if (out_.empty()) return;
  // The console device of DOS cannot be closed or refuse a handle: any
  // failure is its write fault.
  if (!out_fault.failed() && !WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), out_)) out_fault.Fail();
  // Cleared after a failure too, so the same text is never tried twice.
  out_.clear();
}

int WindowsStdio::FlushConsole() {
  Flush();
  return out_fault.Report();
}

bool WindowsStdio::InputIsTerminal() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

void WindowsStdio::WriteError(std::string_view text) {
  Flush();
  std::string line;
  AppendCp437AsUtf8(text, true, &line);
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), line);
}

LineEvent WindowsStdio::ReadLine() {
  Flush();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  LineEvent read;
  while (true) {
    size_t end = input_.find('\n');
    // Once input has ended, a last line without a line break still counts: "a\r\nb" gives "a",
    // then "b", then a result without got set.
    if (end != std::string::npos || (input_ended_ && !input_.empty())) {
      read.line.assign(input_, 0, end == std::string::npos ? input_.size() : end);
      input_.erase(0, end == std::string::npos ? input_.size() : end + 1);
      if (!read.line.empty() && read.line.back() == '\r') read.line.pop_back();
      read.got = true;
      return read;
    }
    if (input_ended_) return read;
    if (IsConsole(in)) {
      wchar_t buffer[1024];
      DWORD n = 0;
      read.end = WindowsConsole::ReadTypedLine(in, buffer, static_cast<DWORD>(std::size(buffer)), &n);
      if (read.end) return read;
      if (n == 0) {
        // The end is remembered: later calls read no more.
        input_ended_ = true;
        continue;
      }
      std::wstring_view typed(buffer, n);
      // Ctrl-Z at the start of a line ends console input, as for a C runtime.
      if (typed.front() == 0x1A) {
        input_ended_ = true;
        continue;
      }
      // A piece without a line break waits in input_ while the loop reads on.
      input_ += Narrow(typed);
    } else {
      char buffer[4096];
      DWORD n = 0;
      if (!::ReadFile(in, buffer, sizeof buffer, &n, nullptr) || n == 0) {
        input_ended_ = true;
      } else {
        input_.append(buffer, n);
      }
    }
  }
}

}  // namespace kelvane
