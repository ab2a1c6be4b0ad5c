#include "platform/unix/unix_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/codepage/cp437.h"
#include "platform/unix/unix_errors.h"

namespace kelvane {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The signal is held back for the write and taken out if it came, so that
// no disposition changes and a child program still gets the default.
bool WriteStream(int fd, std::string_view data, bool may_break) {
  if (!may_break) return WriteAll(fd, data);
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_only, &previous);
  bool ok = WriteAll(fd, data);
  int error = errno;
  if (!ok && error == EPIPE) {
    struct timespec none = {0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return ok;
}

// A standard stream that the parent closed: /dev/null in the wrong
// direction takes its place, so that no file opened later gets the number
// (the console text would go into it) and a use of the stream still fails.
void OccupyClosedStreams() {
  // One call for the three: a closed one answers POLLNVAL.
  struct pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(streams, 3, 0) < 0) return;
  for (int fd = 0; fd <= 2; ++fd) {
    if ((streams[fd].revents & POLLNVAL) == 0) continue;
    int null = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

int UnixConsole::Write(std::string_view text, bool may_flush) {
  // A line end goes out as a host line end, so that redirected output is
  // ordinary text; a lone carriage return still acts on the terminal.
  size_t start = 0;
  for (;;) {
    if (held_cr && start < text.size()) {
      held_cr = false;
      if (text[start] != '\n') out += '\r';
    }
    const size_t cr = text.find('\r', start);
    if (cr == std::string_view::npos) break;
    AppendCp437AsUtf8(text.substr(start, cr - start), true, &out);
    held_cr = true;
    start = cr + 1;
  }
  AppendCp437AsUtf8(text.substr(start), true, &out);
  return may_flush && out.size() >= 65536 ? FlushConsole() : 0;
}

int UnixConsole::WriteHostText(std::string_view text) {
  if (held_cr) {
    held_cr = false;
    out += '\r';
  }
  out += text;
  return out.size() >= 65536 ? FlushConsole() : kNoError;
}

bool UnixConsole::MayBreak(int fd) {
  if (fd < 0 || fd > 2) return true;
  if (may_break[fd] < 0) {
    struct stat st;
    may_break[fd] = fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? 1 : 0;
  }
  return may_break[fd] == 1;
}

int UnixConsole::Flush() {
  if (held_cr) {
    out += '\r';
    held_cr = false;
  }
  if (out.empty() || out_fault.failed()) {
    out.clear();
    return 0;
  }
  // The console device of DOS cannot be closed or refuse a handle: any
  // failure is its write fault.
  NoteSent(out);
  if (!WriteStream(STDOUT_FILENO, out, MayBreak(STDOUT_FILENO))) out_fault.Fail();
  on_terminal += out;
  if (on_terminal.size() > 4096) on_terminal.erase(0, on_terminal.size() - 4096);
  out.clear();
  return out_fault.failed() ? kWriteFault : 0;
}

int UnixConsole::FlushConsole() {
  Flush();
  return out_fault.Report();
}

void UnixConsole::WriteError(std::string_view text) {
  Flush();  // a failure here is reported at the end, after this line
  std::string line;
  AppendCp437AsUtf8(text, true, &line);
  NoteSent(line);
  WriteStream(STDERR_FILENO, line, MayBreak(STDERR_FILENO));
}

void UnixConsole::NoteSent(std::string_view data) {
  if (data.empty()) return;
  sent += data.size();
  line_ended = data.back() == '\n';
}

bool UnixConsole::InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// Signals keep their own meaning here: nothing is held that a Ctrl-C must
// put back, so no end is reported.
LineEvent UnixConsole::ReadLine() {
  LineEvent read;
  std::string* line = &read.line;
  Flush();
  while (true) {
    size_t end = input.find('\n');
    if (end != std::string::npos || (input_ended && !input.empty())) {
      line->assign(input, 0, end == std::string::npos ? input.size() : end);
      input.erase(0, end == std::string::npos ? input.size() : end + 1);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      read.got = true;
      return read;
    }
    if (input_ended) return read;
    char buffer[4096];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      input_ended = true;
    } else {
      input.append(buffer, static_cast<size_t>(n));
    }
  }
}

}  // namespace kelvane
