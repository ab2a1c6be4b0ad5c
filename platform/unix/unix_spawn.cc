#include "platform/unix/unix_spawn.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/unix/unix_terminal.h"

extern char** environ;

namespace kelvane {

int SpawnAndWait(std::string program, std::vector<std::string> args, UnixTerminal* terminal, EndEvent* end,
                 ChildExit* exit) {
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Ctrl-C and Ctrl-\ are for the child while Kelvane waits for it: the one
  // place that says so, from before the terminal is handed over until it is
  // taken back, so that none typed as the child starts or ends is Kelvane's.
  struct sigaction ignore = {}, old_int = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  const bool screen = terminal != nullptr && terminal->is_open();
  if (screen) terminal->SuspendForChild();
  // The child starts as a program started afresh: every signal at its
  // default, none blocked, whatever Kelvane itself ignores or blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  }
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int spawn_error = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  int status = 0;
  if (spawn_error == 0 && screen) {
    status = terminal->WaitForChild(pid);
  } else if (spawn_error == 0) {
    int r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r != pid) status = 0;
  }
  if (spawn_error == 0 && exit != nullptr) {
    *exit = ChildExit{};
    if (WIFEXITED(status)) exit->code = static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) exit->signal = WTERMSIG(status);
  }
  posix_spawnattr_destroy(&attr);

  if (screen) {
    EndEvent came = terminal->ResumeAfterChild();
    if (end != nullptr) *end = came;
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return spawn_error;
}

}  // namespace kelvane
