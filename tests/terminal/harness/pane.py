"""A tmux pane with a plain bash in it: the driver under every terminal run.

Its own tmux server (its own socket) and an 80 x N pane running bash in the
scenario's directory, with that directory's bin/ first on PATH. It types
commands, marks and waits for their exit codes, presses keys, reads the
pane's lines and tmux's formats, waits for a state to show, and checks that
the shell got its terminal back exactly as it was.
"""

import difflib
import os
import re
import subprocess
import time
from pathlib import Path

# Seconds any awaited state may take to show: a bound for a run that went
# wrong, never a pace, so generous enough for a slow or loaded machine.
TIMEOUT = 60.0


class Failure(Exception):
    pass


class Pane:
    def __init__(self, d):
        self.d = Path(d)
        self.sock = str(self.d) + ".sock"
        self.step = 0
        self.rows = 25
        self.timeout = TIMEOUT
        (self.d / "bin").mkdir(parents=True)

    def path(self, name):
        return self.d / name

    # tmux ------------------------------------------------------------------
    def tm(self, *args, check=True):
        r = subprocess.run(["tmux", "-S", self.sock, *args], capture_output=True, encoding="utf-8",
                           errors="replace", timeout=TIMEOUT)
        if check and r.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {r.stderr.strip()}")
        return r.stdout

    def fmt(self, f):
        return self.tm("display", "-p", f).rstrip("\n")

    def lines(self):
        """The pane's lines, trailing blanks trimmed."""
        return self.tm("capture-pane", "-p").rstrip("\n").split("\n") + [""] * self.rows

    def has(self, text):
        return text in self.tm("capture-pane", "-p")

    def keys(self, *keys):
        self.tm("send-keys", *keys)

    def type(self, text):
        self.tm("send-keys", "-l", "--", text)
        self.keys("Enter")

    def dump(self):
        if subprocess.run(["tmux", "-S", self.sock, "has-session"], capture_output=True).returncode != 0:
            return "  (the tmux server is gone)"
        shown = "\n".join(f"  {n:2d}|{line}" for n, line in enumerate(self.lines()[:self.rows], 1))
        return (f"  --- pane ({self.rows} lines) ---\n{shown}\n  --- alternate_on={self.fmt('#{alternate_on}')}"
                f" cursor_flag={self.fmt('#{cursor_flag}')} cursor={self.fmt('#{cursor_x},#{cursor_y}')}")

    def stop(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], capture_output=True)

    # waiting -----------------------------------------------------------------
    def wait(self, what, check, timeout=None):
        """Polls CHECK until it returns True; it may return a string telling
        what it saw instead. The terminal gets a screen in several writes, so
        every check of the screen waits; TIMEOUT (default: the pane's own)
        bounds it."""
        end = time.monotonic() + (timeout or self.timeout)
        while True:
            seen = check()
            if seen is True:
                return
            if time.monotonic() > end:
                raise Failure(f"timed out waiting for {what}" + (f" ({seen})" if seen else ""))
            time.sleep(0.05)

    def expect(self, cond, message):
        if not cond:
            raise Failure(message)

    def expect_fmt(self, f, value, what=None):
        def shows():
            got = self.fmt(f)
            return got == value or f"shown {got}"
        self.wait(f"{what or f}: {value}", shows)

    def expect_line(self, n, text, what=None):
        def shows():
            got = self.lines()[n - 1]
            return got == text.rstrip(" ") or f"shown [{got}]"
        self.wait(f"{what or f'line {n}'}: [{text.rstrip(' ')}]", shows)

    def wait_for(self, text, what=None):
        self.wait(what or f"[{text}] on the screen", lambda: self.has(text))

    # the shell ---------------------------------------------------------------
    def start(self, rows=25, env=None):
        """A tmux server of its own with a plain bash in the scenario's
        directory; ENV adds to the shell's few variables."""
        self.rows = rows
        env = {"HOME": str(self.d), "PATH": f"{self.d}/bin:{os.environ['PATH']}", "LANG": "C.UTF-8",
               "HISTFILE": "/dev/null", **(env or {})}
        subprocess.run(["tmux", "-S", self.sock, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                        "-y", str(rows), "-c", str(self.d), "PS1='$ ' exec bash --norc --noprofile"],
                       env=env, check=True)
        self.tm("set-option", "-g", "status", "off")
        self.expect_line(1, "$", "the shell prompt")
        self.expect_fmt("#{pane_width}x#{pane_height}", f"80x{rows}", "pane size")
        self.shell("stty -a > stty.before")
        self.title = self.fmt("#{pane_title}")

    def launch(self, command):
        """Types COMMAND with a mark of its exit code after it; does not wait."""
        self.step += 1
        self.typed = f'{command}; echo "<{self.step}:$?>"'
        self.type(self.typed)

    def wait_rc(self):
        """Waits for the mark of the last launched command and the new prompt.
        The mark ends its line: a program may have left the cursor behind
        its own text (a question cut short)."""
        def ended():
            lines = self.lines()
            for a, b in zip(lines, lines[1:]):
                m = re.search(rf"<{self.step}:(\d+)>$", a)
                if m and b == "$":
                    self.rc = int(m.group(1))
                    return True
            return False
        self.wait(f"the end of: {self.typed}", ended)
        return self.rc

    def expect_rc(self, code):
        got = self.wait_rc()
        self.expect(got == code, f"exit code of [{self.typed}]: expected {code}, got {got}")

    def shell(self, command):
        """A shell command that must end with exit code 0."""
        self.launch(command)
        self.expect_rc(0)

    def fresh_screen(self):
        """Clears the pane and leaves a line of the shell's own."""
        self.shell("printf '\\033[H\\033[2J'; echo 'shell text before the run'")

    def no_attributes(self, what):
        def none():
            shown = [line for line in self.tm("capture-pane", "-p", "-e").split("\n") if "\x1b" in line]
            return not shown or f"shown: {[repr(s) for s in shown]}"
        self.wait(f"no attributes on the shell's text {what}", none)

    def terminal_back(self):
        """The terminal as the shell left it: alternate screen off, cursor
        shown, no attributes on the shell's text, the same line modes."""
        self.expect_fmt("#{alternate_on}", "0", "alternate screen after the run")
        self.expect_fmt("#{cursor_flag}", "1", "cursor visible after the run")
        self.no_attributes("after the run")
        self.shell("stty -a > stty.after")
        self.expect_same_modes("stty.after", "stty -a differs after the run")

    def expect_same_modes(self, name, message):
        changed = self.changed_modes(name)
        self.expect(not changed, f"{message}: {' '.join(changed)}")

    def changed_modes(self, name):
        """How the modes `stty -a` left in NAME differ from the shell's own."""
        before, after = (self.path(n).read_text().split() for n in ("stty.before", name))
        return [d for d in difflib.ndiff(before, after) if d[0] in "+-"]

    # processes -----------------------------------------------------------------
    def pid(self, name="kv.pid"):
        return int(self.path(name).read_text())

    def running(self, name):
        """Whether a process named NAME reads the pane's terminal."""
        tty = self.fmt("#{pane_tty}")
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if (Path(f"/proc/{pid}/comm").read_text().strip() == name
                        and os.readlink(f"/proc/{pid}/fd/0") == tty):
                    return True
            except OSError:
                continue
        return False

    def wait_ended(self, pid, what):
        """Waits until no process PID is left (WHAT names it)."""
        def ended():
            try:
                os.kill(pid, 0)
                return False
            except ProcessLookupError:
                return True
        self.wait(f"{what} to end", ended)
