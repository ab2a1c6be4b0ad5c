"""Started at log-in: the line the README gives for ~/.profile, as written
there, runs the reminder in an interactive login shell, and never in one
that runs a single command."""

import os
import subprocess
from pathlib import Path

from kvterm import days_ago, scenario, write_config

README = Path(__file__).resolve().parents[3] / "README.md"


def profile_line():
    """The README's line for ~/.profile: the first indented line after it
    names the file."""
    lines = README.read_text(encoding="utf-8").splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("Add this line to your `~/.profile`"))
    return next(line[4:] for line in lines[start + 1:] if line.startswith("    "))


@scenario
def login_line(t):
    line = profile_line()
    t.expect("kelvane" in line, f"the README's line for ~/.profile: {line!r}")
    # A portable copy with a due file beside it, first on the login shell's
    # PATH (which /etc/profile sets anew), and the README's line after it.
    t.path("login").mkdir()
    program = t.copy_program("login/kelvane")
    write_config(t.path("login/Kelvane.KVC"), "backup", 1, 7, [days_ago(30)])
    t.path(".profile").write_text(f'PATH={program.parent}:"$PATH"\n{line}\n')

    # No terminal at all (a session of its own): exactly the command's output.
    env = {"HOME": str(t.d), "PATH": os.environ["PATH"], "LANG": "C.UTF-8"}
    ran = subprocess.run(["bash", "-lc", "echo ok"], env=env, cwd=t.d, stdin=subprocess.DEVNULL,
                         capture_output=True, start_new_session=True, timeout=t.timeout)
    t.expect((ran.returncode, ran.stdout, ran.stderr) == (0, b"ok\n", b""),
             f"bash -lc 'echo ok' without a terminal: {ran!r}")

    # A login shell for one command on the terminal: no reminder.
    t.start()
    t.fresh_screen()
    t.launch("bash -lc 'echo ok'")
    t.expect_rc(0)
    lines = t.lines()
    t.expect(lines[3] == "ok", f"the one-command login shell's output: {lines[3]!r}")
    t.expect(not t.has("Kelvane"), "the reminder ran in a one-command login shell")

    # An interactive login shell: the reminder asks, and the shell follows.
    t.fresh_screen()
    t.launch("bash -l")
    t.wait_question()
    t.keys("n")
    # Keys typed before the reminder ends are dropped by it: the shell's
    # line waits until it has.
    t.wait("the reminder to end", lambda: not t.running("kelvane"))
    t.type('shopt -q login_shell && echo "lo""gin shell"')
    t.wait_for("login shell", "the login shell after the reminder")
    t.type("exit")
    t.expect_rc(0)
