"""The backup program stopped, interrupted or ended by a signal."""

import os
import signal

from kvterm import UPDATED, WAIT_GO, WITH_PID, scenario


def start_child_run(t, step, command="kelvane ./{cfg} /f"):
    """A due run (started with COMMAND) whose backup program leaves its
    process id in `child.pid`, prints a line, runs the shell STEP, then leaves
    its modes in `stty.resumed`, touches `resumed` and waits for `go`; Y and a
    key start it."""
    t.write_program("backup", f"""echo $$ > {{d}}/child.pid
echo "child running"
{step}
stty -a < /dev/tty > {{d}}/stty.resumed 2>&1
: > {{d}}/resumed
{WAIT_GO}
""")
    t.config()
    t.start()
    t.ask(command)
    t.answer_yes()


def stopped_with_child(t, what):
    """The job is stopped as a shell's job stops, the terminal the shell's
    own again, nothing recorded yet."""
    t.expect_rc(148)
    t.expect(t.has("Stopped"), "the shell does not report the stopped job")
    t.terminal_back()
    t.expect_unchanged(what)


def resumed_child_ends(t):
    """After fg the backup program goes on with its own modes on the
    alternate screen; once it ends the backup is recorded and the terminal
    is the shell's again."""
    t.launch("fg")
    t.wait("the backup program going on", t.path("resumed").exists)
    t.expect_fmt("#{alternate_on}", "1", "the backup program back on the alternate screen")
    t.expect_fmt("#{cursor_flag}", "1", "cursor visible for the backup program after fg")
    t.expect_same_modes("stty.resumed", "the backup program's modes after fg")
    t.path("go").touch()
    t.expect_rc(0)
    t.wait_for(UPDATED.strip(), "the confirmation after fg")
    t.no_shade()
    t.terminal_back()
    t.expect_entry(2, number=2)


@scenario
def child_stops(t):
    # A backup program that stops itself: the reminder stops with it, so the
    # shell gets its terminal back; fg continues both.
    start_child_run(t, "kill -STOP $$")
    stopped_with_child(t, "the backup program stopping")
    resumed_child_ends(t)


@scenario
def child_ctrl_z(t):
    # Ctrl-Z while the backup program runs: the job stops with the terminal
    # the shell's own (not left on the alternate screen); fg continues both.
    start_child_run(t, "while [ ! -e {d}/zed ]; do sleep 0.05; done")
    t.wait_for("child running", "the backup program's output")
    t.keys("C-z")
    stopped_with_child(t, "Ctrl-Z during the backup program")
    t.path("zed").touch()
    resumed_child_ends(t)


@scenario
def child_ctrl_c(t):
    # Ctrl-C while the backup program runs is the program's: it ends, and the
    # reminder, which only waits for it, asks whether to record the backup
    # of a program that was ended so; Y records it.
    start_child_run(t, "while :; do sleep 0.05; done")
    t.wait_for("child running", "the backup program's output")
    t.keys("C-c")
    t.wait_for("The backup program failed (signal 2). Record it anyway? (Y/N)", "the question after Ctrl-C")
    t.keys("y")
    t.expect_rc(0)
    t.check_back(UPDATED)
    t.expect_entry(2, number=2)
    t.expect(not t.path("resumed").exists(), "the backup program went on after Ctrl-C")


@scenario
def child_sigterm(t):
    # A termination signal while the backup program runs ends the run: the
    # program gets it too, the terminal comes back, nothing is recorded.
    start_child_run(t, "while :; do sleep 0.05; done", WITH_PID)
    t.wait_for("child running", "the backup program's output")
    os.kill(t.pid(), signal.SIGTERM)
    t.expect_rc(143)
    t.check_back()
    t.expect_unchanged("SIGTERM during the backup program")
    t.wait_ended(t.pid("child.pid"), "the backup program")
