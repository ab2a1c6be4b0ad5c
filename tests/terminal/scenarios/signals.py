"""Signals, suspending and redirection while the reminder shows."""

import os
import signal

from kvterm import WITH_PID, banner_at, scenario


@scenario
def ctrl_c(t):
    t.start_due()
    t.keys("C-c")
    t.expect_rc(130)
    t.check_back()
    t.expect_unchanged("Ctrl-C")


def killed_at(t, sig, code, at):
    """SIG sent to the reminder at the question or, AT "prepare", at the
    prepare message: the run ends with CODE, the terminal comes back,
    nothing is recorded, nothing runs."""
    t.ask(WITH_PID)
    if at == "prepare":
        t.to_prepare()
    t.expect_fmt("#{alternate_on}", "1", "alternate screen during the run")
    os.kill(t.pid(), sig)
    t.expect_rc(code)
    t.check_back()
    t.expect_unchanged(f"{sig.name} at the {at} step")
    t.expect(not t.path("marker").exists(), f"{sig.name} at the {at} step ran the backup program")


@scenario
def sigterm(t):
    t.set_up_due()
    killed_at(t, signal.SIGTERM, 143, "question")


@scenario
def signals(t):
    # Other signals whose default ends the process: 128 + their number.
    t.set_up_due()
    for sig, code, at in ((signal.SIGUSR1, 138, "question"), (signal.SIGPIPE, 141, "question"),
                          (signal.SIGALRM, 142, "question"), (signal.SIGUSR2, 140, "prepare"),
                          (signal.SIGXCPU, 152, "prepare")):
        killed_at(t, sig, code, at)


@scenario
def sighup(t):
    # The wrapper outlives the hang-up (a trap, not an ignored signal, so the
    # reminder gets the default) and keeps the reminder's exit code.
    t.path("run.sh").write_text("#!/bin/bash\ntrap : HUP\n"
                                "sh -c 'echo $$ > kv.pid; exec \"$@\"' sh \"$@\"\necho $? > kv.rc\n")
    t.path("run.sh").chmod(0o755)
    t.set_up_due()
    t.fresh_screen()
    t.type(f"./run.sh kelvane ./{t.cfg} /f")
    t.wait_question()
    before = t.listing()
    pid = t.pid()
    t.tm("kill-pane")
    rc = t.path("kv.rc")
    t.wait("the exit code after the hang-up", lambda: rc.exists() and rc.stat().st_size > 0)
    t.expect(rc.read_text() == "129\n", f"exit code after the hang-up: {rc.read_text()!r}")
    t.wait_ended(pid, "the reminder")
    t.expect_unchanged("the hang-up")
    left = [n for n in t.listing() if n != "kv.rc"]
    t.expect(left == before, f"files left after the hang-up: {left}, before {before}")


@scenario
def suspend(t):
    t.start_due()
    shown = t.picture()
    t.keys("C-z")
    t.expect_rc(148)
    t.expect(t.has("Stopped"), "the shell does not report the stopped job")
    t.no_shade("the reminder's screen stays while it is stopped")
    command = t.typed
    t.terminal_back()
    t.launch("fg")
    t.expect_prompt()
    t.expect(t.picture().text == shown.text, "the screen after fg is not the one shown before Ctrl-Z")
    t.expect_fmt("#{alternate_on}", "1", "alternate screen after fg")
    t.keys("n")
    t.expect_rc(0)
    lines = t.lines()
    t.expect(lines[2] == f"$ {command}" and banner_at(lines, 3), "the shell's text and the banner are not back")
    t.no_shade()
    t.terminal_back()
    t.expect_unchanged("Ctrl-Z, fg and N")


@scenario
def redirect(t):
    # Standard output is a file: the screen still goes to the terminal, the
    # banner to the file, nothing else anywhere.
    t.set_up_due()
    t.ask("kelvane ./{cfg} /f > out.txt")
    t.expect(t.has("Backup History - KELVANE.KVC"), "the main screen is not on the terminal")
    t.keys("n")
    t.expect_rc(0)
    lines = t.lines()
    t.expect(lines[2] == f"$ {t.typed}" and lines[3] == f"<{t.step}:0>",
             "the terminal shows more than the shell's own text")
    t.terminal_back()
    out = t.path("out.txt").read_text(encoding="utf-8")
    t.expect("\x1b" not in out, "escape sequences went to standard output")
    out_lines = [line.rstrip(" ") for line in out.split("\n")[:-1]]
    t.expect(len(out_lines) == 7 and banner_at(out_lines, 0), f"out.txt does not hold just the banner: {out!r}")
