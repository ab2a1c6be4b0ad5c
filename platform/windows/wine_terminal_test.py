#!/usr/bin/env python3
"""The Windows programs in a console under wine, drawn in a tmux pane.

    wine_terminal_test.py KELVANE.EXE KVCONFIG.EXE [--tools DIR] [SCENARIO... | unix/SCENARIO...]

DIR holds the test tools wine_unix_program.exe and wine_console_program.exe
(default: beside KELVANE.EXE).

Each scenario starts its own tmux server with a plain bash in an 80 x 25
pane, runs the programs through wine there, presses keys, and checks the
pane, the exit code and the files left behind. wine draws its console on the
pane (its own console, conhost); Windows itself is not checked here. Full
screens are compared cell by cell with the golden screens of the in-process
runs, through the Unix suite's driver (tests/terminal/kvterm.py). Then the
Unix suite's own scenarios run against the same programs (wine_scenarios.py:
unix/NAME, those that do not apply left out, each with its reason).
Exit code 77 (skipped) when tmux or wine is missing.
"""
import importlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The driver of the terminal runs on Unix: its configuration files, its
# reading of the pane as cells and its golden screens serve here too.
TERMINAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "terminal")
sys.path.insert(0, TERMINAL)
sys.dont_write_bytecode = True  # nothing written into the source tree
import kvterm  # noqa: E402
from scenarios import main_screen  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_scenarios  # noqa: E402

SKIP = 77
TOOLS = None  # the folder of the test programs (--tools)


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

    def picture(self):
        """The pane as the golden screens hold one. wine's console sends 16
        colours, and the terminal's default colours (SGR 39 and 49) for its
        own default of grey on black (attribute 07), where Windows has no
        terminal between: those are read back as grey and black."""
        rows = kvterm.parse_cells(self.tmux("capture-pane", "-p", "-e", "-N"))
        rows = [[(g, s._replace(fg=s.fg or "37", bg=s.bg or "40")) for g, s in row] for row in rows]
        return kvterm.Picture.of_cells(rows, "16")

    def expect_screen(self, golden, days=None, rows=range(1, 26), text=None):
        """The pane shows ROWS of the golden screen, its question relaid for
        DAYS, TEXT giving other text for a line (None: any)."""
        want = kvterm.Picture.golden(golden)
        if days is not None:
            want = kvterm.with_question(want, days)
        for r, line in (text or {}).items():
            want.text[r - 1] = line
        self.expect_picture(want, golden, rows)

    def expect_picture(self, want, name, rows=range(1, 26)):
        differences = []

        def same():
            differences[:] = self.picture().differences(want, rows)
            return not differences
        try:
            self.wait("the screen of " + name, same, 15)
        except Failure as e:
            raise Failure("%s\n  %s" % (e, "\n  ".join(differences)))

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


def write_config(pane, command, cycles, maxdays, entries):
    """A configuration file kelvane.kvc written directly, for a history of
    given dates; returns its bytes."""
    path = os.path.join(pane.dir, "kelvane.kvc")
    kvterm.write_config(path, command, cycles, maxdays, entries)
    with open(path, "rb") as f:
        return f.read()


def t_main_screen(pane, kelvane, kvconfig):
    # The history of the golden screen; only its question shows today's date.
    before = write_config(pane, "BACKUP.BAT", 3, 14, main_screen.HISTORY)
    pane.type("echo user text before")
    pane.run("wine %s kelvane.kvc /f" % kelvane)
    pane.wait_text(QUESTION)
    pane.expect_screen("colour_two_entries", main_screen.DAYS)
    check(pane.show("#{alternate_on}") == "1", "not on the alternate screen")
    left, right = kvterm.question_geometry(kvterm.question(main_screen.DAYS))
    cursor = pane.show("#{cursor_flag},#{cursor_x},#{cursor_y}")
    check(cursor == "1,%d,20" % (right - 3), "the cursor is not in the answer cell: %s" % cursor)
    pane.keys("n")
    check(pane.exit_code() == 0, "N does not end with 0")
    user_screen_back(pane, "user text before")
    with open(os.path.join(pane.dir, "kelvane.kvc"), "rb") as f:
        check(f.read() == before, "N changed the file")


def t_within_limit(pane, kelvane, kvconfig):
    before = write_config(pane, "BACKUP.BAT", 3, 7, [kvterm.days_ago(3)])
    pane.type("echo user text before")
    # Windows also takes '/' between the parts of a name.
    pane.run("wine %s ./kelvane.kvc" % kelvane)
    check(pane.exit_code() == 0, "within-limit run failed")
    lines = pane.lines()
    note = ["  3 days since the last backup, within the 7 day limit.",
            "  Add a \"/F\" to the command line to force Kelvane to activate."]
    at = [i for i, l in enumerate(lines) if l == note[0]]
    check(at and lines[at[0] + 1] == note[1], "no within-limit note:\n%s" % "\n".join(lines))
    check(pane.show("#{alternate_on}") == "0", "the within-limit run took the screen")
    check(not any(kvterm.SHADE in l for l in lines), "the within-limit run drew the screen")
    with open(os.path.join(pane.dir, "kelvane.kvc"), "rb") as f:
        check(f.read() == before, "the within-limit run changed the file")


def t_yes_records(pane, kelvane, kvconfig):
    with open(os.path.join(pane.dir, "backup.bat"), "wb") as f:
        f.write(b"@echo off\r\necho ran %1 %2> done.txt\r\n")
    history = [kvterm.days_ago(15, 9, 30)]
    before = write_config(pane, "backup.bat A: /s", 3, 7, history)
    pane.type("echo user text before")
    pane.run("wine %s kelvane.kvc" % kelvane)
    pane.wait_text(QUESTION)
    stamp_before = kvterm.now_stamp()
    pane.keys("y")
    pane.wait_text('Prepare backup "B" and press any key to continue')
    pane.expect_screen("prompt_prepare", rows=range(19, 26), text={25: kvterm.centre(kvterm.CHOICES["y"], 80)})
    check(pane.show("#{cursor_flag}") == "0", "the cursor shows at the prepare message")
    pane.keys("x")
    code = pane.exit_code()
    stamp_after = kvterm.now_stamp()
    check(code == 0, "exit code %d" % code)
    pane.wait_text("The backup history file has been updated")
    user_screen_back(pane, "user text before")
    with open(os.path.join(pane.dir, "done.txt"), "rb") as f:
        ran = f.read()
        check(ran == b"ran A: /s\r\n", "the backup program did not get its words as given: %r" % ran)
    with open(os.path.join(pane.dir, "kelvane.kvc"), "rb") as f:
        after = f.read()
    # Command, cycles and limit kept as they were, the old entry kept, set B
    # recorded now, nothing else.
    command, cycles, maxdays, entries = kvterm.read_config(os.path.join(pane.dir, "kelvane.kvc"))
    check(len(after) == len(before), "file size changed")
    check((command, cycles, maxdays) == ("backup.bat A: /s", 3, 7),
          "command, cycles or limit wrong: %r" % ((command, cycles, maxdays),))
    check(entries[0] == history[0], "entry 1 changed: %r" % (entries[0],))
    check(entries[1][0] == 2 and stamp_before <= kvterm.entry_stamp(entries[1]) <= stamp_after,
          "entry 2 is not set B dated now: %r" % (entries[1],))
    check(entries[2:] == [(0,) * 6] * 3, "entries 3 to 5 not empty: %r" % (entries[2:],))
    # The next start is within the limit: the note alone, nothing changed.
    pane.type("clear")
    pane.run("wine %s kelvane.kvc" % kelvane)
    check(pane.exit_code() == 0, "within-limit run failed")
    check(any(l == "  0 days since the last backup, within the 7 day limit." for l in pane.lines()),
          "no within-limit note")
    check(pane.show("#{alternate_on}") == "0", "the within-limit run took the screen")
    with open(os.path.join(pane.dir, "kelvane.kvc"), "rb") as f:
        check(f.read() == after, "the within-limit run changed the file")


def t_esc_and_no(pane, kelvane, kvconfig):
    # The history of the golden screen after Esc, but for the date it shows.
    before = write_config(pane, "backup.bat", 3, 7, [kvterm.days_ago(15)])
    pane.type("echo user text before")
    pane.run("wine %s kelvane.kvc" % kelvane)
    pane.wait_text(QUESTION)
    pane.keys("y")
    pane.wait_text("press any key to continue")
    # wine gives Esc with character 0 (Windows: 27); the key decides.
    pane.keys("Escape")
    pane.wait_text(QUESTION)
    pane.expect_screen("prompt_after_cancel", text={10: None})
    left, right = kvterm.question_geometry(kvterm.question(15))
    cursor = pane.show("#{cursor_flag},#{cursor_x},#{cursor_y}")
    check(cursor == "1,%d,20" % (right - 3), "the cursor is not in the answer cell: %s" % cursor)
    pane.keys("n")
    check(pane.exit_code() == 0, "N after Esc does not end with 0")
    user_screen_back(pane, "user text before")
    with open(os.path.join(pane.dir, "kelvane.kvc"), "rb") as f:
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


def t_no_color(pane, kelvane, kvconfig):
    # NO_COLOR set and not empty: the monochrome screen, whose two
    # attributes the console shows as they are (0F white, 07 grey on black).
    before = write_config(pane, "BACKUP.BAT", 3, 14, main_screen.HISTORY)
    for value, golden in (("1", "mono_two_entries"), ("", "colour_two_entries")):
        pane.type("clear")
        pane.run("NO_COLOR=%s wine %s kelvane.kvc /f" % (value, kelvane))
        pane.wait_text(QUESTION)
        want = kvterm.Picture.golden(golden)
        want.letters = [row.replace("W", "b").replace("g", "s") for row in want.letters]
        pane.expect_picture(kvterm.with_question(want, main_screen.DAYS), golden)
        pane.keys("n")
        check(pane.exit_code() == 0, "N does not end with 0")
    with open(os.path.join(pane.dir, "kelvane.kvc"), "rb") as f:
        check(f.read() == before, "N changed the file")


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
    # kvconfig refuses the first two at once: the file is written directly.
    cases = [
        ("backup.txt", 3, "BACKUP.TXT", True),
        ("C:\\nodir\\backup.exe", 4, "C:\\NODIR\\BACKUP.EXE", True),
        ("bad", 5, "Backup program has an invalid format", False),
    ]
    for command, code, subject, refused in cases:
        if refused:
            pane.run("wine %s work.kvc --command '%s' --cycles 2 --days 3" % (kvconfig, command))
            got = pane.exit_code()
            check(got == 2, "kvconfig --command %s: exit code %d, not 2" % (command, got))
            path = os.path.join(pane.dir, "work.kvc")
            kvterm.write_config(path, command, 2, 3, [])
            with open(path, "rb") as f:
                before = f.read()
        else:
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
    # wine's console takes the new size in its own time: the screen settles.
    pane.wait("question moved up by the cut lines", lambda: QUESTION in pane.lines()[17], 10)
    pane.wait("help line at the bottom", lambda: "Re-do the last backup" in pane.lines()[21], 10)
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


def t_names_beyond_ascii(pane, kelvane, kvconfig):
    # Names reach the program through UTF-16 as their code page 437
    # characters, and the disk keeps them as they are.
    folder = os.path.join(pane.dir, "M\u00fcller")
    os.makedirs(folder)
    path = os.path.join(folder, "b\u00fcro.kvc")
    kvterm.write_config(path, "BACKUP.BAT", 3, 14, main_screen.HISTORY)
    with open(path, "rb") as f:
        before = f.read()
    pane.type("echo user text before")
    pane.run("wine %s ./M\u00fcller/b\u00fcro.kvc /f" % kelvane)
    pane.wait_text("Backup History - B\u00fcRO.KVC")
    pane.keys("n")
    check(pane.exit_code() == 0, "N does not end with 0")
    user_screen_back(pane, "user text before")
    with open(path, "rb") as f:
        check(f.read() == before, "N changed the file")
    pane.run("wine %s ./gr\u00fcn.kvc" % kelvane)
    check(pane.exit_code() == 1, "a missing file is not error 1")
    check(any(l.endswith("\\GR\u00fcN.KVC") for l in pane.lines()), "the error does not name GR\u00fcN.KVC")
    check(sorted(os.listdir(folder)) == ["b\u00fcro.kvc"], "files made beside it: %s" % os.listdir(folder))


def t_failed_batch_file(pane, kelvane, kvconfig):
    # A real batch file through cmd.exe that prints its reason, colours the
    # console (COLOR 4E) and ends with exit /b 3, with keys typed while it
    # runs: the question stands under its line in the console's plain
    # colours, the keys typed meanwhile do not answer it, N does.
    with open(os.path.join(pane.dir, "failing.bat"), "wb") as f:
        f.write(b"@echo off\r\necho started> started.txt\r\n:wait\r\nif not exist go.txt goto wait\r\n"
                b"echo Fatal: the backup medium is full\r\ncolor 4E\r\nexit /b 3\r\n")
    before = config(pane, kvconfig, "failing.bat")
    start_due(pane, kelvane)
    pane.keys("y")
    pane.wait_text("press any key to continue")
    pane.keys("x")
    pane.wait("the batch file running", lambda: os.path.exists(os.path.join(pane.dir, "started.txt")))
    pane.keys("y", "y", "Enter")
    open(os.path.join(pane.dir, "go.txt"), "w").close()
    question = "The backup program failed (exit code 3). Record it anyway? (Y/N)"
    pane.wait_text(question)

    def under():
        lines = [l.rstrip() for l in pane.lines()]
        at = [i for i, l in enumerate(lines) if l.startswith(question)]
        return at and "Fatal: the backup medium is full" in lines[:at[0]]
    pane.wait("the batch file's reason above the question", under)
    row = kvterm.parse_cells(pane.tmux("capture-pane", "-p", "-e"))[
        [i for i, l in enumerate(pane.lines()) if l.startswith(question)][0]]
    styles = {s for _, s in row[:len(question)]}
    check(all(s.fg in (None, "37") and s.bg in (None, "40") and not s.flags for s in styles),
          "the question is not in the console's plain colours: %r" % styles)
    pane.keys("n")
    code = pane.exit_code()
    check(code == 7, "N at the question ends with %d" % code)
    pane.wait_text("The backup program failed (exit code 3); this backup has not been recorded")
    user_screen_back(pane, "user text before")
    with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
        check(f.read() == before, "a failed backup not recorded changed the file")


def t_program_leaves_the_console(pane, kelvane, kvconfig):
    # A program that says why it fails, then leaves its colours, a hidden
    # cursor, another output mode and a screen buffer of its own shown: the
    # console is taken back whole, the question under its line in plain
    # colours with the cursor shown; N ends with 7, the user's screen back.
    shutil.copy(os.path.join(TOOLS, "wine_console_program.exe"), os.path.join(pane.dir, "careless.exe"))
    before = config(pane, kvconfig, "careless.exe")
    start_due(pane, kelvane)
    pane.keys("y")
    pane.wait_text("press any key to continue")
    pane.keys("x")
    question = "The backup program failed (exit code 3). Record it anyway? (Y/N)"
    pane.wait_text(question)

    def under():
        lines = [l.rstrip() for l in pane.lines()]
        at = [i for i, l in enumerate(lines) if l.startswith(question)]
        return at and "Fatal: the backup medium is write-protected" in lines[:at[0]]
    pane.wait("the program's reason above the question", under)
    check(not any("A SCREEN OF ITS OWN" in l for l in pane.lines()), "the program's own screen buffer is shown")
    row = kvterm.parse_cells(pane.tmux("capture-pane", "-p", "-e"))[
        [i for i, l in enumerate(pane.lines()) if l.startswith(question)][0]]
    styles = {s for _, s in row[:len(question)]}
    check(all(s.fg in (None, "37") and s.bg in (None, "40") and not s.flags for s in styles),
          "the question is not in the console's plain colours: %r" % styles)
    check(pane.show("#{cursor_flag}") == "1", "the cursor is hidden at the question")
    pane.keys("n")
    code = pane.exit_code()
    check(code == 7, "N at the question ends with %d" % code)
    user_screen_back(pane, "user text before")
    with open(os.path.join(pane.dir, "work.kvc"), "rb") as f:
        check(f.read() == before, "a failed backup not recorded changed the file")


SCENARIOS = [t_kvconfig_ctrl_c, t_no_console, t_kvconfig_asks, t_main_screen, t_no_color, t_within_limit,
             t_console_sizes, t_yes_records, t_esc_and_no, t_ctrl_c, t_ctrl_c_goes_to_the_child,
             t_cannot_start, t_names_beyond_ascii, t_failed_batch_file, t_program_leaves_the_console]


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if shutil.which("tmux") is None or shutil.which("wine") is None:
        print("tmux or wine is not installed: skipped")
        return SKIP
    kelvane, kvconfig = (os.path.abspath(p) for p in sys.argv[1:3])
    wanted = sys.argv[3:]
    global TOOLS
    tools = os.path.dirname(kelvane)
    if wanted[:1] == ["--tools"] and len(wanted) > 1:
        tools, wanted = os.path.abspath(wanted[1]), wanted[2:]
    TOOLS = tools
    own = [name for name in wanted if not name.startswith("unix/")]
    unix = [name[5:] for name in wanted if name.startswith("unix/")]
    if not wanted:
        for name, why in wine_scenarios.LEFT_OUT.items():
            print("left out unix/%s: %s" % (name, why))
    base = tempfile.mkdtemp(prefix="kvw")
    failed = []
    # One wine server for the whole run: one that starts and stops between
    # scenarios makes the first program of a scenario race its start.
    subprocess.run(["wineserver", "-p"], check=False)
    try:
        for scenario in SCENARIOS:
            name = scenario.__name__
            if wanted and name not in own:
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
        if unix or not wanted:
            failed += wine_scenarios.run(base, kelvane, kvconfig, tools, unix)
    finally:
        shutil.rmtree(base, ignore_errors=True)
        subprocess.run(["wineserver", "-k"], check=False)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
