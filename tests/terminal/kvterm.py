"""Terminal runs of the built programs in tmux: the driver.

Each scenario gets its own directory, its own tmux server (its own socket)
and an 80 x 25 pane running a plain bash in that directory, with the built
kelvane and kvconfig first on PATH. It types commands, presses keys and reads
the pane as a person sees it (text, colours, cursor, the alternate screen),
then checks the files left behind and that the shell got its terminal back
exactly as it was (`stty -a` before and after, no attributes left, cursor
shown, alternate screen off). Full screens are compared cell for cell with the
golden screens of the in-process runs (app/testdata, `expect_screen`); the
due histories are built so that those fit, and where today's date shows (the
question's day count) the question box is laid again for it.

Adding a scenario: write a function taking the terminal `t` in the file of
its theme under scenarios/ (notes: within the limit, missing files;
main_screen; keys: N, Y, R, Esc; backup: the backup program and errors 3 to
5; child: the backup program stopped, interrupted or ended; signals:
signals, suspend, redirection; faults: the console failing, pastes, keys
typed ahead, resizing; files: the disk; kernel_names: dot names, long
names, pipes, links, permissions; meanwhile: the file changed or swapped
during the backup, two writers at once; programs: the backup program as
kvconfig takes it; login: the README's line for ~/.profile in real login
shells; system_calls: each system call of a save failed or killed by
strace), or in a new file there (every file
is picked up), and mark it with @scenario; its name is the function's.
Typical body:

    @scenario
    def no(t):
        t.start_due()                   # a due history, the question shown
        t.keys("n")
        t.expect_rc(0)
        t.check_back()                  # shell text, banner, terminal modes
        t.expect_unchanged()

Programs run without a terminal go through `t.run` (as nobody, where the
runs are root's, with unprivileged=True); a second reminder at once gets a
pane of its own from `t.another_pane`.

Run one or a few with  run.py KELVANE KVCONFIG NAME...  (KEEP_BASE=1 keeps
the directories; KELVANE_TERMINAL_JOBS sets how many run at once). A failed
check raises Failure; the report shows the pane as it was then.

The driver's parts live by job in the package harness/ (pane: the tmux
pane and the shell in it; screen: the pane as cells, the golden screens;
fixtures: configuration files, dates, fake backup programs; runner: the
scenarios run in parallel); this module gathers them for the scenarios and
adds what they check of the reminder.
"""

import collections
import importlib
import os
import re
import subprocess
from pathlib import Path

# What the scenarios, run.py and the wine runs use comes from here; the
# harness package holds it by job.
from harness.fixtures import (WAIT_GO, days_ago, dos_name, entry_stamp, make_backup, now_stamp,  # noqa: F401
                              read_config, write_config, write_program, write_reader_gone)
from harness.pane import Failure, Pane  # noqa: F401
from harness.screen import (SHADE, Picture, Style, banner_at, centre, parse_cells, question,  # noqa: F401
                            question_geometry, with_question)

SCENARIOS = {}
HELP = "Yes, do a backup      No, don't do a backup      Re-do the last backup"
UPDATED = "  The backup history file has been updated"
# The reminder started through a shell that leaves its process id in kv.pid.
WITH_PID = "sh -c 'echo $$ > kv.pid; exec kelvane ./{cfg} /f'"
CHOICES = {"y": "Yes, do a backup (Press <ESC> to cancel)", "r": "Redo the last backup (Press <ESC> to cancel)"}


# What a program run directly (not in the pane) left: exit code, standard
# output and standard error.
Ran = collections.namedtuple("Ran", "rc out err")
# Runs a command without root's privileges (as nobody) where the scenarios
# run as root, who may read and write any file.
UNPRIVILEGED = (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
                if os.geteuid() == 0 else [])


def load_scenarios():
    """Every scenario of the files in scenarios/, by name."""
    for module in sorted((Path(__file__).resolve().parent / "scenarios").glob("*.py")):
        importlib.import_module(f"scenarios.{module.stem}")
    return SCENARIOS


def scenario(fn):
    assert fn.__name__ not in SCENARIOS, f"two scenarios named {fn.__name__}"
    SCENARIOS[fn.__name__] = fn
    return fn


class Term(Pane):
    """The pane of one scenario, with the built kelvane and kvconfig in its
    bin/, and what a scenario checks of the reminder."""

    def __init__(self, d, kelvane, kvconfig):
        super().__init__(d)
        os.symlink(kelvane, self.d / "bin" / "kelvane")
        os.symlink(kvconfig, self.d / "bin" / "kvconfig")
        self.kelvane = kelvane
        self.kvconfig = kvconfig
        self.cfg = "kelvane.kvc"
        self.others = []

    def another_pane(self, name):
        """A second pane, with a tmux server and a shell of its own in the
        new subdirectory NAME; stopped with this one."""
        other = Term(self.d / name, self.kelvane, self.kvconfig)
        self.others.append(other)
        return other

    def stop(self):
        for other in self.others:
            other.stop()
        super().stop()

    def copy_program(self, to):
        """A copy of the built kelvane at TO (a name in the scenario's
        directory). Copied by cp, a process of its own: the scenarios run in
        threads, and a file this process held open for writing would be
        inherited by another thread's child between its fork and its exec,
        so that running the copy fails with "Text file busy"."""
        subprocess.run(["cp", self.kelvane, str(self.path(to))], check=True)
        return self.path(to)

    # programs run directly -------------------------------------------------
    def run(self, program, *args, unprivileged=False, timeout=None):
        """PROGRAM ("kelvane", "kvconfig" or a path) with ARGS in the
        scenario's directory, no terminal, at most TIMEOUT seconds (default:
        the pane's bound); as nobody where UNPRIVILEGED."""
        timeout = timeout or self.timeout
        argv = [{"kelvane": self.kelvane, "kvconfig": self.kvconfig}.get(program, str(program)), *args]
        if unprivileged and UNPRIVILEGED:
            self.d.chmod(0o755)  # reachable whatever the umask
        env = {"HOME": str(self.d), "PATH": f"{self.d}/bin:{os.environ['PATH']}", "LANG": "C.UTF-8"}
        try:
            r = subprocess.run((UNPRIVILEGED if unprivileged else []) + argv, cwd=self.d, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"[{' '.join(argv)}] did not end within {timeout} s")
        return Ran(r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace"))

    def expect_ran(self, ran, rc, what):
        self.expect(ran.rc == rc, f"{what}: exit code {ran.rc}, expected {rc} (out: {ran.out!r}; err: {ran.err!r})")

    def expect_one_line(self, text, what):
        """TEXT is one line of its own (a report, a refusal)."""
        self.expect(text.endswith("\n") and text.count("\n") == 1 and text.strip(),
                    f"{what}: not one line: {text!r}")

    def give_away(self, *names):
        """Files and directories NAMES (whole trees) handed to the user of
        unprivileged runs."""
        if UNPRIVILEGED:
            for name in names:
                for path in [self.path(name), *self.path(name).rglob("*")]:
                    os.chown(path, 65534, 65534, follow_symlinks=False)

    def picture(self, colours="16"):
        return Picture.of_cells(parse_cells(self.tm("capture-pane", "-p", "-e", "-N")), colours)

    def check_back(self, *report):
        """After a run started on a fresh screen: the shell's text, the command
        line, the banner, exactly the REPORT lines, the exit mark; no trace of
        the reminder's screen; the terminal as it was."""
        lines = self.lines()
        self.expect(lines[0] == "shell text before the run", "the shell's own text is not back on line 1")
        self.expect(lines[2] == f"$ {self.typed}", "the command line is not back on line 3")
        self.expect(banner_at(lines, 3), "the banner is not below the command line")
        for i, want in enumerate(list(report) + [f"<{self.step}:{self.rc}>"], 10):
            self.expect(lines[i] == want, f"line {i + 1}: expected [{want}], shown [{lines[i]}]")
        self.no_shade()
        self.terminal_back()

    def no_shade(self, message="parts of the reminder's screen are left in the shell's screen"):
        self.expect(not self.has(SHADE), message)

    # the reminder --------------------------------------------------------------
    def write_program(self, name, body):
        write_program(self.d, name, body)

    def make_backup(self, name="backup"):
        make_backup(self.d, name)

    def config(self, command=None, entries=((1, 15),), cycles=3, maxdays=7):
        """The configuration file `cfg` (and a copy to compare with later);
        ENTRIES of (set, days ago[, hour, minute]) or whole history entries.
        The default is a due history whose prompt matches the golden prompt
        screens."""
        self.history = [e if len(e) == 6 else days_ago(e[1], *e[2:], number=e[0]) for e in entries]
        write_config(self.path(self.cfg), dos_name(self.d / "backup") if command is None else command,
                     cycles, maxdays, self.history)
        self.original = self.path(self.cfg).read_bytes()

    def expect_command(self, want):
        """The configuration file still holds the command WANT as written."""
        got = read_config(self.path(self.cfg))[0]
        self.expect(got == want, f"the saved command is not the one written: {got!r}, expected {want!r}")

    def expect_arguments(self, want):
        """The backup program ran and got WANT as its arguments."""
        got = self.path("marker").read_text() if self.path("marker").exists() else None
        self.expect(got == want + "\n", f"the backup program's arguments: {got!r}, expected {want!r}")

    def expect_unchanged(self, what="the run"):
        self.expect(self.path(self.cfg).read_bytes() == self.original, f"{what} changed the configuration file")

    def entries(self):
        return read_config(self.path(self.cfg))[3]

    def expect_entry(self, k, number=None, dated=None, same=None):
        """History entry K holds set NUMBER dated within the stamps DATED,
        or is the entry SAME."""
        e = self.entries()[k - 1]
        if same is not None:
            self.expect(e == tuple(same), f"entry {k} is {e}, expected {tuple(same)}")
        if number is not None:
            self.expect(e[0] == number, f"entry {k} is not on set {number}: {e}")
        if dated is not None:
            self.expect(dated[0] <= entry_stamp(e) <= dated[1], f"entry {k} is not dated now {dated}: {e}")

    def wait_question(self):
        """The question is up and the cursor waits in its line."""
        self.wait_for("Want to do one now? (Y/N/R)", "the question")
        self.expect_fmt("#{cursor_flag},#{cursor_y}", f"1,{self.rows - 5}", "the cursor at the question")

    def ask(self, command="kelvane ./{cfg} /f"):
        """The reminder started with COMMAND on a fresh screen; waits for the
        question."""
        self.fresh_screen()
        self.launch(command.format(cfg=self.cfg))
        self.wait_question()

    def set_up_due(self, **config):
        """A due configuration with the backup program `backup`, the shell started."""
        self.make_backup()
        self.config(**config)
        self.start()

    def start_due(self, command="kelvane ./{cfg} /f", **config):
        """set_up_due, then the reminder started on a fresh screen; waits for
        the question."""
        self.set_up_due(**config)
        self.ask(command)

    def expect_prompt(self):
        """The question on the main screen of the default due history, but
        for the date in its history line."""
        self.expect_screen("prompt_after_cancel", text={10: None})
        self.expect_answer_cursor(15)

    def to_prepare(self, key="y"):
        """KEY at the question shows the prepare message (the prompt area as
        on the golden screen, the choice line of KEY)."""
        self.keys(key)
        self.wait_for("Prepare backup", "the prepare message")
        self.expect_screen("prompt_prepare", rows=range(19, 26), text={25: centre(CHOICES[key], 80)})
        self.expect_fmt("#{cursor_flag}", "0", "cursor hidden at the prepare message")

    def answer_yes(self, key="y", hold=False):
        """KEY at the question, then a key at the prepare message."""
        self.to_prepare(key)
        if hold:
            self.path("hold").touch()
        self.keys("Enter")

    def expect_screen(self, golden, colours="16", days=None, rows=range(1, 26), text=None):
        """The pane shows ROWS of the golden screen (its question redrawn for
        DAYS), text and attributes in COLOURS ("16", "24", "mono"); TEXT maps
        a line to the text expected instead, None for any. A shorter pane
        shows the bottom lines."""
        want = Picture.golden(golden)
        if days is not None:
            shown_days = int(re.search(r"It's been (\d+)", want.text[20]).group(1))
            relaid = with_question(want, shown_days)
            assert relaid.text == want.text and relaid.letters == want.letters, \
                f"with_question does not redraw the question box of {golden} as it is"
            want = with_question(want, days)
        for r, line in (text or {}).items():
            want.text[r - 1] = line
        self.expect_picture(want, golden, colours, rows)

    def expect_picture(self, want, name, colours="16", rows=range(1, 26)):
        """The pane shows ROWS of the picture WANT (named NAME)."""
        rows = [r for r in rows if r > 25 - self.rows]

        def shows():
            diff = self.picture(colours).differences(want, rows)
            return not diff or "\n  ".join([f"the screen differs from {name}:"] + diff)
        self.wait("the main screen", shows)

    def expect_answer_cursor(self, days):
        left, right = question_geometry(question(days))
        self.expect_fmt("#{cursor_flag},#{cursor_x},#{cursor_y}", f"1,{right - 3},{self.rows - 5}",
                        "cursor in the answer cell")

    def listing(self):
        """The directory's entries, to see that no temporary file is left."""
        return sorted(n for n in os.listdir(self.d) if not n.startswith("stty.") and n != "marker")
