#!/usr/bin/env python3
"""The Windows programs in a console under wine, drawn in a tmux pane.

    wine_terminal_test.py KELVANE.EXE KVCONFIG.EXE [--tools DIR] [SCENARIO... | unix/SCENARIO...]

DIR holds the test tools wine_unix_program.exe, wine_console_size.exe and
wine_console_program.exe (default: beside KELVANE.EXE).

Each scenario gets the pane of the Unix runs' harness (its own tmux server,
a plain bash in an 80 x 25 pane) through the adapter of wine_scenarios.py,
runs the programs through wine there, presses keys, and checks the pane, the
exit code and the files left behind. wine draws its console on the pane (its
own console, conhost); Windows itself is not checked here. Full screens are
compared cell by cell with the golden screens of the in-process runs. Then
the Unix suite's own scenarios run against the same programs
(wine_scenarios.py: unix/NAME, those that do not apply left out, each with
its reason). Exit code 77 (skipped) when tmux or wine is missing.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# The harness of the terminal runs on Unix: its pane, its configuration
# files, its reading of the pane as cells and its golden screens serve here
# too.
TERMINAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "terminal")
sys.path.insert(0, TERMINAL)
sys.dont_write_bytecode = True  # nothing written into the source tree
import kvterm  # noqa: E402
from harness import runner  # noqa: E402
from scenarios import main_screen  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_scenarios  # noqa: E402

SKIP = 77
Failure = kvterm.Failure


def config(t, command, cycles=2, days=3):
    t.launch("kvconfig ./work.kvc --command '%s' --cycles %d --days %d" % (command, cycles, days))
    check(t.wait_rc() == 0, "kvconfig failed")
    return t.path("work.kvc").read_bytes()


def check(condition, what):
    if not condition:
        raise Failure(what)


def user_screen_back(t, marker):
    check(t.fmt("#{alternate_on}") == "0", "still on the alternate screen")
    check(any(marker in l for l in t.lines()), "the user's text is not back")
    check(t.fmt("#{cursor_flag}") == "1", "the cursor is not visible")


def ends_unchanged(t, code, what, before, name="work.kvc"):
    """WHAT ends the program with CODE, the user's screen back, NAME as BEFORE."""
    got = t.wait_rc()
    check(got == code, "%s ends with %d" % (what, got))
    user_screen_back(t, "user text before")
    check(t.path(name).read_bytes() == before, "%s changed the file" % what)


QUESTION = "Want to do one now? (Y/N/R)"


def start_due(t):
    t.type("echo user text before")
    t.launch("kelvane ./work.kvc")
    t.wait_for(QUESTION)


def write_config(t, command, cycles, maxdays, entries):
    """A configuration file kelvane.kvc written directly, for a history of
    given dates; returns its bytes."""
    path = t.path("kelvane.kvc")
    kvterm.write_config(path, command, cycles, maxdays, entries)
    with open(path, "rb") as f:
        return f.read()


def t_main_screen(t):
    # The history of the golden screen; only its question shows today's date.
    before = write_config(t, "BACKUP.BAT", 3, 14, main_screen.HISTORY)
    t.type("echo user text before")
    t.launch("kelvane ./kelvane.kvc /f")
    t.wait_for(QUESTION)
    t.expect_screen("colour_two_entries", days=main_screen.DAYS)
    check(t.fmt("#{alternate_on}") == "1", "not on the alternate screen")
    left, right = kvterm.question_geometry(kvterm.question(main_screen.DAYS))
    cursor = t.fmt("#{cursor_flag},#{cursor_x},#{cursor_y}")
    check(cursor == "1,%d,20" % (right - 3), "the cursor is not in the answer cell: %s" % cursor)
    t.keys("n")
    check(t.wait_rc() == 0, "N does not end with 0")
    user_screen_back(t, "user text before")
    with open(t.path("kelvane.kvc"), "rb") as f:
        check(f.read() == before, "N changed the file")


def t_within_limit(t):
    before = write_config(t, "BACKUP.BAT", 3, 7, [kvterm.days_ago(3)])
    t.type("echo user text before")
    # Windows also takes '/' between the parts of a name.
    t.launch("kelvane ./kelvane.kvc")
    check(t.wait_rc() == 0, "within-limit run failed")
    lines = t.lines()
    note = ["  3 days since the last backup, within the 7 day limit.",
            "  Add a \"/F\" to the command line to force Kelvane to activate."]
    at = [i for i, l in enumerate(lines) if l == note[0]]
    check(at and lines[at[0] + 1] == note[1], "no within-limit note:\n%s" % "\n".join(lines))
    check(t.fmt("#{alternate_on}") == "0", "the within-limit run took the screen")
    check(not any(kvterm.SHADE in l for l in lines), "the within-limit run drew the screen")
    with open(t.path("kelvane.kvc"), "rb") as f:
        check(f.read() == before, "the within-limit run changed the file")


def t_yes_records(t):
    with open(t.path("backup.bat"), "wb") as f:
        f.write(b"@echo off\r\necho ran %1 %2> done.txt\r\n")
    history = [kvterm.days_ago(15, 9, 30)]
    before = write_config(t, "backup.bat A: /s", 3, 7, history)
    t.type("echo user text before")
    t.launch("kelvane ./kelvane.kvc")
    t.wait_for(QUESTION)
    stamp_before = kvterm.now_stamp()
    t.keys("y")
    t.wait_for('Prepare backup "B" and press any key to continue')
    t.expect_screen("prompt_prepare", rows=range(19, 26), text={25: kvterm.centre(kvterm.CHOICES["y"], 80)})
    check(t.fmt("#{cursor_flag}") == "0", "the cursor shows at the prepare message")
    t.keys("x")
    code = t.wait_rc()
    stamp_after = kvterm.now_stamp()
    check(code == 0, "exit code %d" % code)
    t.wait_for("The backup history file has been updated")
    user_screen_back(t, "user text before")
    with open(t.path("done.txt"), "rb") as f:
        ran = f.read()
        check(ran == b"ran A: /s\r\n", "the backup program did not get its words as given: %r" % ran)
    with open(t.path("kelvane.kvc"), "rb") as f:
        after = f.read()
    # Command, cycles and limit kept as they were, the old entry kept, set B
    # recorded now, nothing else.
    command, cycles, maxdays, entries = kvterm.read_config(t.path("kelvane.kvc"))
    check(len(after) == len(before), "file size changed")
    check((command, cycles, maxdays) == ("backup.bat A: /s", 3, 7),
          "command, cycles or limit wrong: %r" % ((command, cycles, maxdays),))
    check(entries[0] == history[0], "entry 1 changed: %r" % (entries[0],))
    check(entries[1][0] == 2 and stamp_before <= kvterm.entry_stamp(entries[1]) <= stamp_after,
          "entry 2 is not set B dated now: %r" % (entries[1],))
    check(entries[2:] == [(0,) * 6] * 3, "entries 3 to 5 not empty: %r" % (entries[2:],))
    # The next start is within the limit: the note alone, nothing changed.
    t.type("clear")
    t.launch("kelvane ./kelvane.kvc")
    check(t.wait_rc() == 0, "within-limit run failed")
    check(any(l == "  0 days since the last backup, within the 7 day limit." for l in t.lines()),
          "no within-limit note")
    check(t.fmt("#{alternate_on}") == "0", "the within-limit run took the screen")
    with open(t.path("kelvane.kvc"), "rb") as f:
        check(f.read() == after, "the within-limit run changed the file")


def t_esc_and_no(t):
    # The history of the golden screen after Esc, but for the date it shows.
    before = write_config(t, "backup.bat", 3, 7, [kvterm.days_ago(15)])
    t.type("echo user text before")
    t.launch("kelvane ./kelvane.kvc")
    t.wait_for(QUESTION)
    t.keys("y")
    t.wait_for("press any key to continue")
    # wine gives Esc with character 0 (Windows: 27); the key decides.
    t.keys("Escape")
    t.wait_for(QUESTION)
    t.expect_screen("prompt_after_cancel", text={10: None})
    left, right = kvterm.question_geometry(kvterm.question(15))
    cursor = t.fmt("#{cursor_flag},#{cursor_x},#{cursor_y}")
    check(cursor == "1,%d,20" % (right - 3), "the cursor is not in the answer cell: %s" % cursor)
    t.keys("n")
    ends_unchanged(t, 0, "Esc and N", before, "kelvane.kvc")
    check(not os.path.exists(t.path("done.txt")), "the backup ran")


def t_ctrl_c(t):
    before = config(t, "backup.bat")
    start_due(t)
    t.keys("C-c")
    ends_unchanged(t, 130, "Ctrl-C", before)


def t_no_color(t):
    # NO_COLOR set and not empty: the monochrome screen, whose two
    # attributes the console shows as they are (0F white, 07 grey on black).
    before = write_config(t, "BACKUP.BAT", 3, 14, main_screen.HISTORY)
    for value, golden in (("1", "mono_two_entries"), ("", "colour_two_entries")):
        t.type("clear")
        t.launch("NO_COLOR=%s kelvane ./kelvane.kvc /f" % value)
        t.wait_for(QUESTION)
        want = kvterm.Picture.golden(golden)
        want.letters = [row.replace("W", "b").replace("g", "s") for row in want.letters]
        t.expect_picture(kvterm.with_question(want, main_screen.DAYS), golden)
        t.keys("n")
        check(t.wait_rc() == 0, "N does not end with 0")
    with open(t.path("kelvane.kvc"), "rb") as f:
        check(f.read() == before, "N changed the file")


def t_ctrl_c_goes_to_the_child(t):
    with open(t.path("slow.bat"), "wb") as f:
        f.write(b"@echo off\r\necho started> started.txt\r\nset /p x=type:\r\necho after> done.txt\r\n")
    config(t, "slow.bat")
    start_due(t)
    t.keys("y")
    t.wait_for("press any key to continue")
    t.keys("x")
    t.wait_for("type:")
    t.keys("C-c")
    code = t.wait_rc()
    # The batch file was stopped; Kelvane waited for it and recorded it.
    check(code == 0, "Ctrl-C in the backup program ended Kelvane with %d" % code)
    check(not os.path.exists(t.path("done.txt")), "the batch file was not interrupted")
    t.wait_for("The backup history file has been updated")
    user_screen_back(t, "user text before")


def t_cannot_start(t):
    with open(t.path("bad.exe"), "wb") as f:
        f.write(b"not a program\r\n")
    # kvconfig refuses the first two at once: the file is written directly.
    cases = [
        ("backup.txt", 3, "BACKUP.TXT", True),
        ("C:\\nodir\\backup.exe", 4, "C:\\NODIR\\BACKUP.EXE", True),
        ("bad", 5, "Backup program has an invalid format", False),
    ]
    for command, code, subject, refused in cases:
        if refused:
            t.launch("kvconfig ./work.kvc --command '%s' --cycles 2 --days 3" % command)
            got = t.wait_rc()
            check(got == 2, "kvconfig --command %s: exit code %d, not 2" % (command, got))
            kvterm.write_config(t.path("work.kvc"), command, 2, 3, [])
            before = t.path("work.kvc").read_bytes()
        else:
            before = config(t, command)
        t.type("clear")
        start_due(t)
        t.keys("y")
        t.wait_for("press any key to continue")
        t.keys("x")
        got = t.wait_rc()
        check(got == code, "%s: exit code %d, not %d" % (command, got, code))
        check(any(subject in l for l in t.lines()), "%s: no report naming %s" % (command, subject))
        user_screen_back(t, "user text before")
        with open(t.path("work.kvc"), "rb") as f:
            check(f.read() == before, "%s: the failed run changed the file" % command)


def console_size(t):
    """The size wine's console gives a program started now, as COLUMNSxLINES."""
    t.shell("wine %s > size.txt" % shlex.quote(str(t.tools / "wine_console_size.exe")))
    return t.path("size.txt").read_text().strip()


def resize(t, columns, rows):
    """The pane resized; returns once wine's console takes the new size,
    which it does in its own time."""
    t.tm("resize-window", "-x", str(columns), "-y", str(rows))
    t.rows = rows
    t.expect_fmt("#{pane_width}x#{pane_height}", "%dx%d" % (columns, rows), "the pane's size")
    size = "%dx%d" % (columns, rows)
    t.wait("wine's console at " + size, lambda: (lambda got: got == size or "wine says " + got)(console_size(t)))


def t_console_sizes(t):
    config(t, "backup.bat")
    # Larger than 80 x 25: the screen at the top left, blank around it.
    resize(t, 100, 30)
    start_due(t)

    def at_the_top_left():
        lines = t.lines()
        return (lines[0] == "\u2591" * 80 and QUESTION in lines[20] and "Re-do the last backup" in lines[24]
                and all(line.strip() == "" for line in lines[25:30]))
    t.wait("the screen at the top left, blank below it", at_the_top_left)
    t.keys("n")
    check(t.wait_rc() == 0, "N does not end with 0")
    # Shorter: the top lines are cut, the prompt and help line stay in view.
    resize(t, 80, 22)
    t.type("clear")
    start_due(t)
    t.wait("the question moved up by the cut lines", lambda: QUESTION in t.lines()[17])
    t.wait("the help line at the bottom", lambda: "Re-do the last backup" in t.lines()[21])
    t.keys("n")
    check(t.wait_rc() == 0, "N does not end with 0")
    user_screen_back(t, "user text before")


def t_kvconfig_asks(t):
    t.launch("kvconfig ./new.kvc")
    for prompt, answer in (("Backup command (program and parameters) []:", "backup.bat A:"),
                           ("Number of medium sets, 1 to 5 [1]:", "3"),
                           ("Day limit, 0 to 65535 (0: remind at every start) [0]:", "7")):
        t.wait_for(prompt)
        t.type(answer)
    check(t.wait_rc() == 0, "kvconfig failed")
    with open(t.path("new.kvc"), "rb") as f:
        check(f.read() == b"backup.bat A:\x00\x03\x00\x07" + bytes(55), "the file's bytes are wrong")


def t_no_console(t):
    # Started with no terminal at all, wine gives the program no console.
    before = config(t, "backup.bat")
    run = subprocess.run([t.kelvane, "./work.kvc"], cwd=str(t.d), stdin=subprocess.DEVNULL,
                         capture_output=True, start_new_session=True, timeout=t.timeout)
    check(run.returncode == 6, "exit code %d, not 6" % run.returncode)
    check(b"needs a terminal" in run.stderr, "no report on standard error: %r" % run.stderr)
    with open(t.path("work.kvc"), "rb") as f:
        check(f.read() == before, "the run without a console changed the file")


def t_kvconfig_ctrl_c(t):
    t.launch("kvconfig ./new.kvc")
    t.wait_for("Backup command (program and parameters) []:")
    t.keys("C-c")
    code = t.wait_rc()
    check(code == 130, "Ctrl-C at kvconfig's question ends with %d" % code)
    check(not os.path.exists(t.path("new.kvc")), "kvconfig wrote a file")


def t_names_beyond_ascii(t):
    # Names reach the program through UTF-16 as their code page 437
    # characters, and the disk keeps them as they are.
    folder = t.path("M\u00fcller")
    os.makedirs(folder)
    path = os.path.join(folder, "b\u00fcro.kvc")
    kvterm.write_config(path, "BACKUP.BAT", 3, 14, main_screen.HISTORY)
    with open(path, "rb") as f:
        before = f.read()
    t.type("echo user text before")
    t.launch("kelvane ./M\u00fcller/b\u00fcro.kvc /f")
    t.wait_for("Backup History - B\u00fcRO.KVC")
    t.keys("n")
    check(t.wait_rc() == 0, "N does not end with 0")
    user_screen_back(t, "user text before")
    with open(path, "rb") as f:
        check(f.read() == before, "N changed the file")
    t.launch("kelvane ./gr\u00fcn.kvc")
    check(t.wait_rc() == 1, "a missing file is not error 1")
    check(any(l.endswith("\\GR\u00fcN.KVC") for l in t.lines()), "the error does not name GR\u00fcN.KVC")
    check(sorted(os.listdir(folder)) == ["b\u00fcro.kvc"], "files made beside it: %s" % os.listdir(folder))


def failed_question_under(t, reason):
    """The question after a failed backup, on a line of its own under the
    program's REASON, in the console's plain colours."""
    question = "The backup program failed (exit code 3). Record it anyway? (Y/N)"
    t.wait_for(question)

    def at():
        lines = [l.rstrip() for l in t.lines()]
        return next((i for i, l in enumerate(lines) if l.startswith(question) and reason in lines[:i]), None)
    t.wait("the program's reason above the question", lambda: at() is not None)
    row = kvterm.parse_cells(t.tm("capture-pane", "-p", "-e"))[at()]
    styles = {s for _, s in row[:len(question)]}
    check(all(s.fg in (None, "37") and s.bg in (None, "40") and not s.flags for s in styles),
          "the question is not in the console's plain colours: %r" % styles)


def t_failed_batch_file(t):
    # A real batch file through cmd.exe that prints its reason, colours the
    # console (COLOR 4E) and ends with exit /b 3, with keys typed while it
    # runs: the question stands under its line in the console's plain
    # colours, the keys typed meanwhile do not answer it, N does.
    with open(t.path("failing.bat"), "wb") as f:
        f.write(b"@echo off\r\necho started> started.txt\r\n:wait\r\nif not exist go.txt goto wait\r\n"
                b"echo Fatal: the backup medium is full\r\ncolor 4E\r\nexit /b 3\r\n")
    before = config(t, "failing.bat")
    start_due(t)
    t.keys("y")
    t.wait_for("press any key to continue")
    t.keys("x")
    t.wait("the batch file running", t.path("started.txt").exists)
    t.keys("y", "y", "Enter")
    t.path("go.txt").touch()
    failed_question_under(t, "Fatal: the backup medium is full")
    t.keys("n")
    t.wait_for("The backup program failed (exit code 3); this backup has not been recorded")
    ends_unchanged(t, 7, "N at the question of a failed backup", before)


def t_program_leaves_the_console(t):
    # A program that says why it fails, then leaves its colours, a hidden
    # cursor, an output mode with no line breaks and a screen buffer of its
    # own shown: the console is taken back whole, the question on a line of
    # its own under the program's, in plain colours with the cursor shown; N
    # ends with 7, the user's screen back.
    shutil.copy(t.tools / "wine_console_program.exe", t.path("careless.exe"))
    before = config(t, "careless.exe")
    start_due(t)
    t.keys("y")
    t.wait_for("press any key to continue")
    t.keys("x")
    failed_question_under(t, "Fatal: the backup medium is write-protected")
    check(not any("A SCREEN OF ITS OWN" in l for l in t.lines()), "the program's own screen buffer is shown")
    check(t.fmt("#{cursor_flag}") == "1", "the cursor is hidden at the question")
    t.keys("n")
    ends_unchanged(t, 7, "N at the question of a failed backup", before)


def started(fn):
    """FN run once the pane's shell is up."""
    def run(t):
        t.start()
        fn(t)
    return run


SCENARIOS = {fn.__name__: started(fn) for fn in (
    t_kvconfig_ctrl_c, t_no_console, t_kvconfig_asks, t_main_screen, t_no_color, t_within_limit, t_console_sizes,
    t_yes_records, t_esc_and_no, t_ctrl_c, t_ctrl_c_goes_to_the_child, t_cannot_start, t_names_beyond_ascii,
    t_failed_batch_file, t_program_leaves_the_console)}


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if shutil.which("tmux") is None or shutil.which("wine") is None:
        print("tmux or wine is not installed: skipped")
        return SKIP
    kelvane, kvconfig = (os.path.abspath(p) for p in sys.argv[1:3])
    wanted = sys.argv[3:]
    tools = os.path.dirname(kelvane)
    if wanted[:1] == ["--tools"] and len(wanted) > 1:
        tools, wanted = os.path.abspath(wanted[1]), wanted[2:]
    own = {n: fn for n, fn in SCENARIOS.items() if not wanted or n in wanted}
    unix = wine_scenarios.load_scenarios()
    unix = {n: fn for n, fn in unix.items() if not wanted or "unix/" + n in wanted}
    unknown = [n for n in wanted if n not in SCENARIOS and n[5:] not in unix]
    if unknown:
        print("no such scenario: " + " ".join(unknown), file=sys.stderr)
        return 2
    if not wanted:
        for name, why in wine_scenarios.LEFT_OUT.items():
            print("left out unix/%s: %s" % (name, why))
    base = tempfile.mkdtemp(prefix="kvw")
    os.chmod(base, 0o755)
    # One wine server for the whole run: one that starts and stops between
    # scenarios makes the first program of a scenario race its start.
    subprocess.run(["wineserver", "-p"], check=False)
    try:
        def make(d):
            return wine_scenarios.WineTerm(d, kelvane, kvconfig, tools)
        failed = runner.run(own, make, base, wine_scenarios.JOBS)
        failed += runner.run(unix, make, base, wine_scenarios.JOBS, "unix/")
    finally:
        subprocess.run(["wineserver", "-k"], check=False)
    if failed or os.environ.get("KEEP_BASE") == "1":
        print("the scenarios' files are kept in " + base)
    else:
        shutil.rmtree(base, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
