#!/usr/bin/env python3
"""The Windows programs in a console under wine, drawn in a tmux pane.

    wine_terminal_test.py KELVANE.EXE KVCONFIG.EXE [SCENARIO...]

Each scenario starts its own tmux server with a plain bash in an 80 x 25
pane, runs the programs through wine there, presses keys, and checks the
pane, the exit code and the files left behind. wine draws its console on the
pane (its own console, conhost); Windows itself is not checked here.
Exit code 77 (skipped) when tmux or wine is missing.
"""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


class Failure(Exception):
    pass


class Pane:
    def __init__(self, base, name, columns=80, lines=25):
        self.sock = os.path.join(base, name + ".sock")
        self.dir = os.path.join(base, name)
        os.makedirs(self.dir)
        env = {k: os.environ[k] for k in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "PATH", "HOME")
               if k in os.environ}
        env["LANG"] = "C.UTF-8"
        env["PS1"] = "$ "
        command = "cd %s && env -i %s bash --norc --noprofile" % (
            self.dir, " ".join("%s='%s'" % kv for kv in env.items()))
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(lines), command)
        self.height = lines
        self.runs = 0

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.sock, *args], check=True, capture_output=True,
                              text=True).stdout

    def close(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], capture_output=True)

    def lines(self):
        return self.tmux("capture-pane", "-p").split("\n")[:self.height]

    def coloured(self):
        return self.tmux("capture-pane", "-p", "-e").split("\n")[:self.height]

    def show(self, what):
        return self.tmux("display", "-p", what).strip()

    def type(self, line):
        self.tmux("send-keys", "-l", line)
        self.tmux("send-keys", "Enter")

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def run(self, command):
        """Types a command line that ends by printing its exit code."""
        self.runs += 1
        self.type("%s; echo \"rc$((%d))=$?\"" % (command, self.runs))

    def wait(self, what, test, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            if test():
                return
            time.sleep(0.1)
        raise Failure("no %s; the pane:\n%s" % (what, "\n".join("  |" + l for l in self.lines())))

    def wait_text(self, text, seconds=30):
        self.wait(repr(text), lambda: any(text in l for l in self.lines()), seconds)

    def exit_code(self):
        marker = re.compile(r"rc%d=(\d+)$" % self.runs)
        self.wait("end of run %d" % self.runs, lambda: any(marker.search(l) for l in self.lines()))
        return int(next(marker.search(l) for l in self.lines() if marker.search(l)).group(1))


def config(pane, exe, command, cycles=2, days=3):
    pane.run("wine %s work.kvc --command '%s' --cycles %d --days %d" % (exe, command, cycles, days))
    if pane.exit_code() != 0:
        raise Failure("kvconfig failed")
    with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
        return f.read()


def check(condition, what):
    if not condition:
        raise Failure(what)


def user_screen_back(pane, marker):
    check(pane.show("#{alternate_on}") == "0", "still on the alternate screen")
    check(any(marker in l for l in pane.lines()), "the user's text is not back")
    check(pane.show("#{cursor_flag}") == "1", "the cursor is not visible")


QUESTION = "Want to do one now? (Y/N/R)"


def start_due(pane, kelvane):
    pane.type("echo user text before")
    pane.run("wine %s work.kvc" % kelvane)
    pane.wait_text(QUESTION)


def t_full_screen(pane, kelvane, kvconfig):
    config(pane, kvconfig, "backup.bat A:")
    start_due(pane, kelvane)
    lines = pane.lines()
    # The screen of the first run: no backup yet, two medium sets, 3 days.
    check(lines[0] == "\u2591" * 80, "the top line is not shaded whole: %r" % lines[0])
    check("Kelvane 2.03, your backup reminder" in lines[2], "no title")
    check("Backup History - WORK.KVC" in lines[7], "no history title")
    check("Backup cycle: A, B" in lines[15], "no cycle line")
    check("Backup request after 3 days" in lines[16], "no limit line")
    check("It's been 0 days since your last backup. " + QUESTION in lines[20], "no question")
    check("Yes, do a backup" in lines[24] and "Re-do the last backup" in lines[24], "no help line")
    # Colours reach the pane: shading bright white on black, the question on blue.
    coloured = pane.coloured()
    check(coloured[0].startswith("\x1b[97m"), "shading not bright white: %r" % coloured[0][:20])
    check("\x1b[44m It's been" in coloured[20], "question not on blue")
    check(pane.show("#{alternate_on}") == "1", "not on the alternate screen")
    pane.keys("n")
    check(pane.exit_code() == 0, "N does not end with 0")
    user_screen_back(pane, "user text before")


def t_yes_records(pane, kelvane, kvconfig):
    with open(os.path.join(pane.dir, "backup.bat"), "wb") as f:
        f.write(b"@echo off\r\necho ran %1 %2> done.txt\r\n")
    before = config(pane, kvconfig, "backup.bat A: /s")
    start_due(pane, kelvane)
    pane.keys("y")
    pane.wait_text('Prepare backup "A" and press any key to continue')
    pane.keys("x")
    code = pane.exit_code()
    check(code == 0, "exit code %d" % code)
    pane.wait_text("The backup history file has been updated")
    user_screen_back(pane, "user text before")
    with open(os.path.join(pane.dir, "done.txt"), "rb") as f:
        check(f.read() == b"ran A: /S\r\n", "the backup program did not get its words")
    with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
        after = f.read()
    now = datetime.datetime.now()
    # Command upper-cased, cycles and limit kept, entry 1 is set A today.
    check(after[:17] == b"BACKUP.BAT A: /S\x00", "command not stored upper-cased: %r" % after[:20])
    check(len(after) == len(before), "file size changed")
    n = after.index(0)
    check(after[n + 1:n + 4] == b"\x02\x00\x03", "cycles or limit changed: %r" % after[n:n + 4])
    entry = after[n + 4:n + 15]
    check(entry[0] == 1, "entry 1 is not set A: %r" % entry)
    year, month, day = (int.from_bytes(entry[i:i + 2], "big") for i in (1, 3, 5))
    check((year, month, day) == (now.year, now.month, now.day), "not dated today: %r" % entry)
    # The next start is within the limit: the note alone, nothing changed.
    pane.type("clear")
    pane.run("wine %s work.kvc" % kelvane)
    check(pane.exit_code() == 0, "within-limit run failed")
    check(any(l == "  0 days since the last backup, within the 3 day limit." for l in pane.lines()),
          "no within-limit note")
    check(pane.show("#{alternate_on}") == "0", "the within-limit run took the screen")
    with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
        check(f.read() == after, "the within-limit run changed the file")


def t_esc_and_no(pane, kelvane, kvconfig):
    before = config(pane, kvconfig, "backup.bat")
    start_due(pane, kelvane)
    pane.keys("y")
    pane.wait_text("press any key to continue")
    pane.keys("Escape")
    pane.wait_text(QUESTION)
    pane.keys("n")
    check(pane.exit_code() == 0, "N after Esc does not end with 0")
    user_screen_back(pane, "user text before")
    with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
        check(f.read() == before, "Esc and N changed the file")
    check(not os.path.exists(os.path.join(pane.dir, "done.txt")), "the backup ran")


def t_ctrl_c(pane, kelvane, kvconfig):
    before = config(pane, kvconfig, "backup.bat")
    start_due(pane, kelvane)
    pane.keys("C-c")
    code = pane.exit_code()
    check(code == 130, "Ctrl-C ends with %d" % code)
    user_screen_back(pane, "user text before")
    with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
        check(f.read() == before, "Ctrl-C changed the file")


def t_ctrl_c_goes_to_the_child(pane, kelvane, kvconfig):
    with open(os.path.join(pane.dir, "slow.bat"), "wb") as f:
        f.write(b"@echo off\r\necho started> started.txt\r\nset /p x=type:\r\necho after> done.txt\r\n")
    config(pane, kvconfig, "slow.bat")
    start_due(pane, kelvane)
    pane.keys("y")
    pane.wait_text("press any key to continue")
    pane.keys("x")
    pane.wait_text("type:")
    pane.keys("C-c")
    code = pane.exit_code()
    # The batch file was stopped; Kelvane waited for it and recorded it.
    check(code == 0, "Ctrl-C in the backup program ended Kelvane with %d" % code)
    check(not os.path.exists(os.path.join(pane.dir, "done.txt")), "the batch file was not interrupted")
    pane.wait_text("The backup history file has been updated")
    user_screen_back(pane, "user text before")


def t_cannot_start(pane, kelvane, kvconfig):
    with open(os.path.join(pane.dir, "bad.exe"), "wb") as f:
        f.write(b"not a program\r\n")
    cases = [
        ("backup.txt", 3, "BACKUP.TXT"),
        ("C:\\nodir\\backup.exe", 4, "C:\\NODIR\\BACKUP.EXE"),
        ("bad", 5, "Backup program has an invalid format"),
    ]
    for command, code, subject in cases:
        before = config(pane, kvconfig, command)
        pane.type("clear")
        start_due(pane, kelvane)
        pane.keys("y")
        pane.wait_text("press any key to continue")
        pane.keys("x")
        got = pane.exit_code()
        check(got == code, "%s: exit code %d, not %d" % (command, got, code))
        check(any(subject in l for l in pane.lines()), "%s: no report naming %s" % (command, subject))
        user_screen_back(pane, "user text before")
        with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
            check(f.read() == before, "%s: the failed run changed the file" % command)


def t_console_sizes(pane, kelvane, kvconfig):
    config(pane, kvconfig, "backup.bat")
    # Larger than 80 x 25: the screen at the top left, blank around it.
    pane.tmux("resize-window", "-x", "100", "-y", "30")
    pane.height = 30
    start_due(pane, kelvane)
    lines = pane.lines()
    check(lines[0] == "\u2591" * 80, "top line not at the left: %r" % lines[0])
    check(QUESTION in lines[20] and "Re-do the last backup" in lines[24], "not at the top")
    check(all(l.strip() == "" for l in lines[25:30]), "lines below the screen not blank")
    pane.keys("n")
    check(pane.exit_code() == 0, "N does not end with 0")
    # Shorter: the top lines are cut, the prompt and help line stay in view.
    pane.tmux("resize-window", "-x", "80", "-y", "22")
    pane.height = 22
    pane.type("clear")
    start_due(pane, kelvane)
    lines = pane.lines()
    check(QUESTION in lines[17], "question not moved up by the cut lines")
    check("Re-do the last backup" in lines[21], "help line not at the bottom")
    pane.keys("n")
    check(pane.exit_code() == 0, "N does not end with 0")
    user_screen_back(pane, "user text before")


def t_kvconfig_asks(pane, kelvane, kvconfig):
    pane.run("wine %s new.kvc" % kvconfig)
    for prompt, answer in (("Backup command (program and parameters) []:", "backup.bat A:"),
                           ("Number of medium sets, 1 to 5 [1]:", "3"),
                           ("Day limit, 0 to 65535 (0: remind at every start) [0]:", "7")):
        pane.wait_text(prompt)
        pane.type(answer)
    check(pane.exit_code() == 0, "kvconfig failed")
    with open(os.path.join(pane.dir, "new.kvc"), "rb") as f:
        check(f.read() == b"backup.bat A:\x00\x03\x00\x07" + bytes(55), "the file's bytes are wrong")


def t_no_console(pane, kelvane, kvconfig):
    # Started with no terminal at all, wine gives the program no console.
    before = config(pane, kvconfig, "backup.bat")
    run = subprocess.run(["wine", kelvane, "work.kvc"], cwd=pane.dir, stdin=subprocess.DEVNULL,
                         capture_output=True, start_new_session=True, timeout=60)
    check(run.returncode == 6, "exit code %d, not 6" % run.returncode)
    check(b"needs a terminal" in run.stderr, "no report on standard error: %r" % run.stderr)
    with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
        check(f.read() == before, "the run without a console changed the file")


def t_kvconfig_ctrl_c(pane, kelvane, kvconfig):
    pane.run("wine %s new.kvc" % kvconfig)
    pane.wait_text("Backup command (program and parameters) []:")
    pane.keys("C-c")
    code = pane.exit_code()
    check(code == 130, "Ctrl-C at kvconfig's question ends with %d" % code)
    check(not os.path.exists(os.path.join(pane.dir, "new.kvc")), "kvconfig wrote a file")


SCENARIOS = [t_kvconfig_ctrl_c, t_no_console, t_kvconfig_asks, t_full_screen, t_console_sizes, t_yes_records, t_esc_and_no, t_ctrl_c, t_ctrl_c_goes_to_the_child, t_cannot_start]


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if shutil.which("tmux") is None or shutil.which("wine") is None:
        print("tmux or wine is not installed: skipped")
        return SKIP
    kelvane, kvconfig = (os.path.abspath(p) for p in sys.argv[1:3])
    wanted = sys.argv[3:]
    base = tempfile.mkdtemp(prefix="kvw")
    failed = []
    try:
        for scenario in SCENARIOS:
            name = scenario.__name__
            if wanted and name not in wanted:
                continue
            pane = Pane(base, name)
            for program in (kelvane, kvconfig):
                shutil.copy(program, pane.dir)
            try:
                scenario(pane, os.path.basename(kelvane), os.path.basename(kvconfig))
                print("ok   %s" % name)
            except (Failure, subprocess.CalledProcessError) as e:
                print("FAIL %s: %s" % (name, e))
                failed.append(name)
            finally:
                pane.close()
    finally:
        shutil.rmtree(base, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
