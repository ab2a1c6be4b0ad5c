#include "platform/unix/unix_host_test.h"

namespace kelvane {
namespace {

// --- Console ---------------------------------------------------------------------------

// Runs `body` in a child with standard output and error on pipes; returns
// what each got and the exit code. The pipes are read once the child has
// ended (the texts are small), so that the child may look at what it wrote.
struct Captured {
  std::string out, err;
  int code = -1;
};
Captured Capture(const std::function<void(int out_fd)>& body) {
  int out[2], err[2];
  Captured c;
  if (pipe(out) != 0 || pipe(err) != 0) return c;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    ::close(out[1]);
    ::close(err[1]);
    body(out[0]);
    _exit(100);
  }
  ::close(out[1]);
  ::close(err[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  c.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) c.out.append(buffer, static_cast<size_t>(n));
  while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) c.err.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::close(err[0]);
  return c;
}

TEST_F(UnixHostTest, ConsoleTextGoesOutOnceAtTheEnd) {
  Captured c = Capture([this](int out_read) {
    UnixHost host(1, argv_);
    host.console.WriteConsole("Kelvane \xC4\xB0 \xFF!\r\n");
    host.console.WriteConsole("\x1B[2J\x01\r");
    host.console.WriteConsole("10%\r20%\r");  // a lone carriage return acts on the terminal
    host.console.WriteConsole("\nnext\r");
    fcntl(out_read, F_SETFL, O_NONBLOCK);
    char probe;
    if (::read(out_read, &probe, 1) > 0) _exit(99);  // written before the end
    host.process.Terminate(0);
  });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out, "Kelvane ─░  !\n←[2J☺\r10%\r20%\nnext\r");
  EXPECT_EQ(c.err, "");
}

TEST_F(UnixHostTest, ErrorsFollowTheConsoleText) {
  Captured c = Capture([this](int) {
    dup2(1, 2);  // one stream shows the order
    UnixHost host(1, argv_);
    host.console.WriteConsole("first\r\n");
    host.console.WriteError("Runtime error \x1B[31m5\n");
    host.process.Terminate(5);
  });
  EXPECT_EQ(c.code, 5);
  EXPECT_EQ(c.out, "first\nRuntime error ←[31m5\n");
}

// Standard output made to fail in each way a user can: the text is lost and
// the run ends with the run-time error of the console's write fault.
struct BrokenOutput {
  const char* what;
  std::function<void()> make;
  int error;
};
std::vector<BrokenOutput> BrokenOutputs() {
  return {
      {"read-only", [] { dup2(::open("/dev/null", O_RDONLY), 1); }, 29},
      {"closed", [] { ::close(1); }, 29},
      {"full", [] { dup2(::open("/dev/full", O_WRONLY), 1); }, 29},
      {"reader gone",
       [] {
         int fds[2];
         if (pipe(fds) != 0) _exit(98);
         ::close(fds[0]);
         dup2(fds[1], 1);
       },
       29},
  };
}

TEST_F(UnixHostTest, AFailedConsoleWriteIsARunTimeError) {
  for (const BrokenOutput& broken : BrokenOutputs()) {
    Captured c = Capture([&](int) {
      broken.make();
      UnixHost host(1, argv_);
      host.console.WriteConsole("lost\r\n");
      host.process.Terminate(1);  // even an end with an error of its own
    });
    EXPECT_EQ(c.code, broken.error) << broken.what;
    EXPECT_EQ(c.err, "Runtime error " + std::to_string(broken.error) + "\n") << broken.what;
  }
}

// A standard stream the parent closed gets /dev/null in the wrong
// direction, so that no file opened later takes its number; an open one is
// left alone.
TEST_F(UnixHostTest, ClosedStandardStreamsAreOccupied) {
  Write("work.kvc", "data");
  Captured c = Capture([&](int) {
    ::close(0);
    ::close(1);
    UnixHost host(1, argv_);
    const int in = fcntl(0, F_GETFL), out = fcntl(1, F_GETFL), err = fcntl(2, F_GETFL);
    int handle = -1;
    const bool opened = host.files.OpenFile("WORK.KVC", OpenMode::kRead, &handle) == 0;
    _exit(in != -1 && (in & O_ACCMODE) == O_WRONLY && out != -1 && (out & O_ACCMODE) == O_RDONLY && err != -1 &&
                  (err & O_ACCMODE) == O_WRONLY && opened
              ? 0
              : 1);
  });
  EXPECT_EQ(c.code, 0);
}

// The host reports a failed write once, at the flush that finds it, and
// ends nothing itself.
TEST_F(UnixHostTest, AFailedConsoleWriteIsReportedOnce) {
  Captured c = Capture([&](int) {
    dup2(::open("/dev/full", O_WRONLY), 1);
    UnixHost host(1, argv_);
    host.console.WriteConsole("lost\r\n");
    const int first = host.console.FlushConsole();
    host.console.WriteConsole("more\r\n");
    const int second = host.console.FlushConsole();
    _exit(first == kWriteFault && second == kNoError ? 0 : 1);
  });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.err, "");
}

// The failure ends the run at the flush that finds it: before the screen is
// taken, a key is read or a program runs.
TEST_F(UnixHostTest, AFailedConsoleWriteEndsTheRunThere) {
  Write("say", "#!/bin/sh\ntouch ran\n", 0755);
  // The host reports the failure once; the runtime ends the run with it
  // before the step goes on (so no step's result is ever there to look at).
  const std::function<void()> steps[] = {
      [] { (void)TakeFullScreen(); },
      [] { BiosReadKey(); },
      [] { EXEC("SAY.EXE", ""); },
      [] { DELAY(1); },
      [] {
        std::string line;
        (void)ReadInputLine(&line);
      },
  };
  int index = 0;
  for (const auto& step : steps) {
    Captured c = Capture([&](int) {
      dup2(::open("/dev/full", O_WRONLY), 1);
      UnixHost host(1, argv_);
      StartRuntime(host);
      ConsoleWrite("banner\r\n");
      step();
      _exit(97);  // went on past the failed write
    });
    EXPECT_EQ(c.code, 29) << "step " << index;
    EXPECT_EQ(c.err, "Runtime error 29\n") << "step " << index;
    ++index;
  }
  EXPECT_NE(::access(Host("ran").c_str(), F_OK), 0) << "the program ran after the failed write";
}

TEST_F(UnixHostTest, ChildProgramsFollowTheConsoleText) {
  Write("say", "#!/bin/sh\necho child\n", 0755);
  Captured c = Capture([this](int) {
    UnixHost host(1, argv_);
    host.console.WriteConsole("Kelvane > SAY\r\n");
    if (host.process.Exec("SAY.EXE", "") != 0) _exit(1);
    host.console.WriteConsole("done\r\n");
    host.process.Terminate(0);
  });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out, "Kelvane > SAY\nchild\ndone\n");
}

// The backup program starts as a fresh program would: every signal at its
// default and none blocked, whatever Kelvane ignores or blocks (a save
// ignores SIGXFSZ only while it writes).
TEST_F(UnixHostTest, ProgramsStartWithDefaultSignals) {
  Write("sigs", "#!/bin/sh\nexec grep -E '^Sig(Ign|Blk)' /proc/self/status > '" + Host("out") + "'\n", 0755);
  Captured c = Capture([this](int) {
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ, SIGUSR1}) signal(sig, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    UnixHost host(1, argv_);
    _exit(host.process.Exec("SIGS.EXE", "") == 0 ? 0 : 1);
  });
  EXPECT_EQ(c.code, 0);
  std::string out = Read("out").value_or("");
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << out;
  EXPECT_EQ(blocked, 0u) << out;
  // The C library's spawn leaves its own two internal signals (32, 33)
  // ignored; no program can ask for them. Every other one is at its default.
  EXPECT_EQ(ignored & ~0x180000000ull, 0u) << out;
}

TEST_F(UnixHostTest, LinesOfStandardInput) {
  Captured c = Capture([this](int out_read) {
    int in[2];
    if (pipe(in) != 0) _exit(1);
    const char text[] = "one\r\ntwo\n\nlast";
    (void)::write(in[1], text, sizeof text - 1);
    ::close(in[1]);
    dup2(in[0], 0);
    UnixHost host(1, argv_);
    if (host.console.InputIsTerminal()) _exit(2);
    host.console.WriteConsole("Command: ");
    std::string seen;
    for (LineEvent read = host.console.ReadLine(); read.got; read = host.console.ReadLine())
      seen += "[" + read.line + "]";
    // The prompt was out before the input was read.
    fcntl(out_read, F_SETFL, O_NONBLOCK);
    char prompt[9] = {};
    if (::read(out_read, prompt, sizeof prompt) != 9 || std::string(prompt, 9) != "Command: ") _exit(3);
    host.console.WriteConsole(seen);
    host.process.Terminate(0);
  });
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out, "[one][two][][last]");
}

}  // namespace
}  // namespace kelvane
