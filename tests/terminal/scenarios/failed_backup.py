"""A backup program that fails: the question whether to record it anyway,
asked under the program's last lines, and a terminal taken back whole
whatever a program left."""

import shutil
import subprocess

from kvscreen import Style
from kvterm import UPDATED, WAIT_GO, parse_cells, scenario

QUESTION = "Record it anyway? (Y/N)"
NOT_RECORDED = "  The backup program failed (exit code {}); this backup has not been recorded"
# What a program may leave behind: its screen off the alternate screen,
# colours, a hidden cursor, the line-drawing character set, bracketed paste,
# mouse reports, application cursor keys and keypad, raw mode.
LEAVES_ALL = ("printf '\\033[?1049l\\033[31;44;1m\\033[?25l\\033(0\\016\\033[?2004h\\033[?1000h\\033[?1006h"
              "\\033[?1h\\033=\\033[5;10r' > /dev/tty\nstty raw -echo < /dev/tty\n")


def failing_run(t, end, before="", after=""):
    """A due run whose backup program runs BEFORE, prints a line, runs AFTER
    and ends with END (a shell command); Y and a key start it, and the
    question is waited for."""
    t.write_program("backup", f'{before}echo "backup failing"\n{after}{end}\n')
    t.config()
    t.start()
    t.ask()
    t.answer_yes()
    t.wait_for(QUESTION, "the question after the failed backup program")


def expect_question_under(t, said, code):
    """The lines SAID stand, as the program wrote them, above the question
    about exit code CODE, whose line has no attributes; the cursor waits
    after the question."""
    question = f"The backup program failed (exit code {code}). {QUESTION}"

    def shown():
        lines = t.lines()[:t.rows]
        at = [i for i, line in enumerate(lines) if line.startswith(question)]
        if not at:
            return f"no line starts with the question: {lines}"
        above = [line for line in lines[:at[0]] if line]
        if said and above[-len(said):] != said:
            return f"above the question: {above[-len(said):]}"
        cells = parse_cells(t.tm("capture-pane", "-p", "-e"))[at[0]][:len(question)]
        if any(style != Style() for _, style in cells):
            return "the question is not in the terminal's own colours"
        return t.fmt("#{cursor_flag},#{cursor_x},#{cursor_y}") == f"1,{len(question) + 1},{at[0]}" or \
            "the cursor is not after the question"
    t.wait("the program's lines with the question under them", shown)


@scenario
def failed_backup_recorded(t):
    # Exit code 3: asked under the program's line, on its screen; Y records
    # the backup as ever, and the user's screen comes back.
    failing_run(t, "exit 3")
    expect_question_under(t, ["backup failing"], 3)
    t.expect_fmt("#{alternate_on}", "1", "the question on the alternate screen")
    t.keys("y")
    t.expect_rc(0)
    t.check_back(UPDATED)
    t.expect_entry(2, number=2)


@scenario
def failed_backup_not_recorded(t):
    # Killed by a signal: the question names it; Esc records nothing and
    # ends with 7, the reason left on the console.
    failing_run(t, "kill -KILL $$")
    t.expect(t.has("The backup program failed (signal 9). " + QUESTION), "the question names the signal")
    t.keys("Escape")
    t.expect_rc(7)
    t.check_back("  The backup program failed (signal 9); this backup has not been recorded")
    t.expect_unchanged("a failed backup not recorded")


@scenario
def failed_backup_suspended(t):
    # Ctrl-Z at the question, then fg: the question is shown again (the
    # program's lines went with the screen), nothing of the frame before the
    # program; N then records nothing.
    failing_run(t, "exit 3")
    expect_question_under(t, ["backup failing"], 3)
    t.keys("C-z")
    t.expect_rc(148)
    t.expect(t.has("Stopped"), "the shell does not report the stopped job")
    t.no_shade("the reminder's screen stays while it is stopped")
    t.terminal_back()
    t.launch("fg")
    t.wait("the question again after fg", lambda: t.lines()[1].startswith(
        f"The backup program failed (exit code 3). {QUESTION}"))
    t.expect(not t.has("Kelvane > "), "the screen from before the program is drawn again")
    t.expect_fmt("#{alternate_on},#{cursor_flag}", "1,1", "the question on the alternate screen, cursor shown")
    t.keys("n")
    t.expect_rc(7)
    t.wait_for(NOT_RECORDED.format(3).strip(), "the reason after N")
    t.no_shade()
    t.terminal_back()
    t.expect_unchanged("a failed backup not recorded")


@scenario
def failed_backup_long_output(t):
    # Forty lines, more than the screen holds: the last ones stay readable
    # with the question, ten at least.
    failing_run(t, "exit 4", "for i in $(seq 1 40); do echo \"line $i of the backup\"; done\n")
    expect_question_under(t, [f"line {i} of the backup" for i in range(31, 41)] + ["backup failing"], 4)
    t.keys("n")
    t.expect_rc(7)
    t.check_back(NOT_RECORDED.format(4))
    t.expect_unchanged("a failed backup not recorded")


@scenario
def failed_backup_keys_typed_meanwhile(t):
    # Keys typed while the program ran (an impatient Y, a paste ending in
    # Enter) never answer the question: only the N typed once it shows does.
    t.write_program("backup", f'echo "backup running"\n{WAIT_GO}\necho "backup failing"\nexit 3\n')
    t.config()
    t.start()
    t.ask()
    t.answer_yes()
    t.wait_for("backup running", "the backup program's output")
    t.keys("y")
    t.tm("send-keys", "-l", "yes please")
    t.keys("Enter")
    t.path("go").touch()
    expect_question_under(t, ["backup failing"], 3)
    t.keys("n")
    t.expect_rc(7)
    t.check_back(NOT_RECORDED.format(3))
    t.expect_unchanged("keys typed during a failed backup")


@scenario
def program_leaves_its_modes(t):
    # A program that leaves the alternate screen, colours, a hidden cursor,
    # the line-drawing set, paste and mouse modes, a scroll region and raw
    # mode: the question is as after one that left nothing (plain letters in
    # the terminal's own colours, the cursor shown), and after Y the user's
    # screen, the closing line and the terminal's modes are as ever. One that
    # succeeds leaves no trace either.
    failing_run(t, "exit 3", after=LEAVES_ALL)
    t.expect_fmt("#{alternate_on}", "1", "the question on the alternate screen")
    expect_question_under(t, [], 3)
    t.keys("y")
    t.expect_rc(0)
    t.check_back(UPDATED)
    t.expect_entry(2, number=2)

    t.write_program("backup", LEAVES_ALL)
    t.config()
    t.ask()
    t.answer_yes()
    t.expect_rc(0)
    t.check_back(UPDATED)
    t.expect_entry(2, number=2)


# Real backup programs that fail, each with what it says about it. Each
# makes what it needs in the scenario's directory: a restic repository with
# another password, a tar archive in a folder that is not there, rsync from
# a folder that is not there.
REAL_FAILURES = {
    "restic": ("RESTIC_PASSWORD=wrong restic --no-cache -r {d}/repo backup {d}/data", 1,
               "Fatal: wrong password or no key found"),
    "tar": ("tar -cf missing/backup.tar data", 2, "Cannot open: No such file or directory"),
    "rsync": ("rsync -a missing/ copy/", 23, "failed: No such file or directory"),
}


def real_failure(tool):
    command, code, said = REAL_FAILURES[tool]

    def run(t):
        if shutil.which(tool) is None:
            raise AssertionError(f"{tool} is not installed (tools/packages.txt)")
        t.path("data").mkdir()
        t.path("data/file.txt").write_text("precious\n")
        if tool == "restic":
            subprocess.run(["restic", "--no-cache", "-r", str(t.path("repo")), "init"], check=True,
                           capture_output=True, env={"RESTIC_PASSWORD": "right", "PATH": "/usr/bin:/bin",
                                                     "HOME": str(t.d)}, timeout=60)
        t.write_program("backup", f"cd {{d}} || exit 99\nHOME={{d}} {command}\n")
        t.config()
        t.start()
        t.ask()
        t.answer_yes()
        t.wait_for(QUESTION, f"the question after {tool} failed")

        def says():
            lines = t.lines()[:t.rows]
            q = [i for i, line in enumerate(lines) if QUESTION in line][0]
            # Joined, as a long line wraps at the pane's edge (its blank there
            # trimmed off).
            above = " ".join("".join(line.ljust(80) for line in lines[:q]).split())
            return said in above or f"{tool}'s reason is not above the question"
        t.wait(f"{tool}'s own words with the question", says)
        t.expect(t.has(f"The backup program failed (exit code {code}). {QUESTION}"),
                 f"the question does not name {tool}'s exit code {code}")
        t.keys("n")
        t.expect_rc(7)
        t.check_back(NOT_RECORDED.format(code))
        t.expect_unchanged(f"{tool} failing")
    run.__name__ = f"failed_{tool}"
    return scenario(run)


for _tool in REAL_FAILURES:
    real_failure(_tool)
