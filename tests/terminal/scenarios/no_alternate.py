"""Terminals without an alternate screen (the Linux console, vt100-class
terminals, GNU screen without altscreen), as a tmux pane with
alternate-screen off and TERM=linux: every end leaves nothing of the full
screen; the banner stands afresh at the top with the closing line or the
report under it, and the shell's prompt follows on a clean line."""

import re

from kvterm import UPDATED, banner_at, scenario

LINUX = "TERM=linux kelvane ./{cfg} /f"
FAILED_NOT_RECORDED = "  The backup program failed (exit code 3); this backup has not been recorded"
NOT_FOUND = ("Kelvane 2.03 Error -", "", "I can't find the backup program specified in the configuration",
             "file. The specified program is:", "", "NOSUCH")


def check_afresh(t, *report):
    """After a run on a terminal that cannot bring the user's screen back:
    the screen cleared, the banner from the top, exactly the REPORT lines,
    the exit mark and the prompt, nothing below; the terminal as it was."""
    lines = t.lines()
    t.expect(banner_at(lines, 0), f"the banner is not written afresh at the top: {lines[:8]}")
    want = list(report) + [f"<{t.step}:{t.rc}>", "$"]
    for i, line in enumerate(want, 7):
        t.expect(lines[i] == line, f"line {i + 1}: expected [{line}], shown [{lines[i]}]")
    rest = [line for line in lines[7 + len(want):t.rows] if line]
    t.expect(not rest, f"left below the prompt: {rest}")
    t.no_shade()
    t.terminal_back()


@scenario
def no_alternate_screen(t):
    # N, Y with its closing line, Ctrl-C at the question, and a fatal
    # report: each leaves the banner afresh and its own lines, nothing else.
    t.make_backup()
    t.start()
    t.tm("set-window-option", "-g", "alternate-screen", "off")
    ends = [
        ("n", [], 0, []),
        ("y", ["Enter"], 0, [UPDATED]),
        ("C-c", [], 130, []),
    ]
    for key, more, code, report in ends:
        t.config()
        t.ask(LINUX)
        t.keys(key)
        if more:
            t.wait_for("Prepare backup", "the prepare message")
            t.keys(*more)
        t.expect_rc(code)
        check_afresh(t, *report)
        if code == 0 and report:
            t.expect_entry(2, number=2)
        else:
            t.expect_unchanged(f"{key} on a terminal without an alternate screen")
    t.config("nosuch")
    t.ask(LINUX)
    t.keys("y")
    t.wait_for("Prepare backup", "the prepare message")
    t.keys("Enter")
    t.expect_rc(4)
    check_afresh(t, *NOT_FOUND)


def failed_and_refused(t, sent=None):
    """A failing backup program's run there, answered N at its question;
    with SENT, the pane's bytes from the start go to that file."""
    t.write_program("backup", 'echo "backup failing"\nexit 3\n')
    t.config()
    t.start()
    t.tm("set-window-option", "-g", "alternate-screen", "off")
    if sent:
        t.tm("pipe-pane", "-o", f"cat > {sent}")
    t.ask(LINUX)
    t.answer_yes()
    t.wait_for("Record it anyway? (Y/N)", "the question after the failed backup program")
    t.keys("n")
    t.expect_rc(7)


@scenario
def no_alternate_screen_failed_backup(t):
    # The failed program's question on such a terminal, and N: its lines and
    # the question are gone with the rest, the reason stands under the banner.
    failed_and_refused(t)
    check_afresh(t, FAILED_NOT_RECORDED)
    t.expect(not t.has("backup failing"), "the failed program's lines are left on the screen")
    t.expect_unchanged("a failed backup not recorded")


@scenario
def linux_console_cursor_shapes(t):
    # The Linux console ends ESC [ n SP q at the blank and prints the q: the
    # whole run gives the cursor's shapes only in the console's own
    # ESC [ ? n c, the terminal's own shape last.
    sent = t.path("sent")
    failed_and_refused(t, sent)
    mark = f"<{t.step}:7>".encode()
    t.wait("the run's bytes through tmux's pipe", lambda: sent.exists() and mark in sent.read_bytes())
    data = sent.read_bytes()
    t.expect(not re.search(rb"\x1b\[[0-9]* q", data), "a cursor shape the Linux console does not know was sent")
    shapes = re.findall(rb"\x1b\[\?[0-9]+c", data)
    t.expect(b"\x1b[?2c" in shapes and shapes[-1] == b"\x1b[?0c",
             f"the console's cursor shapes, its own last: {shapes}")
    check_afresh(t, FAILED_NOT_RECORDED)
