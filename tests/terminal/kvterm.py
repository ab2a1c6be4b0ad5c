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
typed ahead, resizing; files: the disk), or in a new file there (every file
is picked up), and mark it with @scenario; its name is the function's.
Typical body:

    @scenario
    def no(t):
        t.start_due()                   # a due history, the question shown
        t.keys("n")
        t.expect_rc(0)
        t.check_back()                  # shell text, banner, terminal modes
        t.expect_unchanged()

Run one or a few with  run.py KELVANE KVCONFIG NAME...  (KEEP_BASE=1 keeps
the directories; KELVANE_TERMINAL_JOBS sets how many run at once). A failed
check raises Failure; the report shows the pane as it was then.
"""

import collections
import datetime
import difflib
import os
import re
import shlex
import subprocess
import time
from pathlib import Path

SCENARIOS = {}
TESTDATA = Path(__file__).resolve().parents[2] / "app" / "testdata"
TIMEOUT = 15.0  # seconds any awaited state may take to show
SHADE = "░"
HELP = "Yes, do a backup      No, don't do a backup      Re-do the last backup"
UPDATED = "  The backup history file has been updated"
# The reminder started through a shell that leaves its process id in kv.pid.
WITH_PID = "sh -c 'echo $$ > kv.pid; exec kelvane ./{cfg} /f'"
# A line of a program's script (see write_program) that waits up to 20 s for
# the file `go`.
WAIT_GO = "i=0; while [ ! -e {d}/go ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); done"
CHOICES = {"y": "Yes, do a backup (Press <ESC> to cancel)", "r": "Redo the last backup (Press <ESC> to cancel)"}


def scenario(fn):
    assert fn.__name__ not in SCENARIOS, f"two scenarios named {fn.__name__}"
    SCENARIOS[fn.__name__] = fn
    return fn


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------
# Files.

def dos_name(path):
    """The DOS name of an absolute host path."""
    return "C:" + str(path).replace("/", "\\")


def days_ago(days, hour=10, minute=0, number=1):
    """A history entry (NUMBER, YEAR, MONTH, DAY, HOUR, MIN) DAYS back."""
    d = datetime.date.today() - datetime.timedelta(days=days)
    return (number, d.year, d.month, d.day, hour, minute)


def write_config(path, command, cycles, maxdays, entries):
    """The configuration file: the command, a zero, CYCLES, MAXDAYS, then five
    history entries of a byte and five words; words high byte first."""
    data = command.encode("latin-1") + bytes([0, cycles]) + maxdays.to_bytes(2, "big")
    for k in range(5):
        number, *words = entries[k] if k < len(entries) else (0, 0, 0, 0, 0, 0)
        data += bytes([number]) + b"".join(w.to_bytes(2, "big") for w in words)
    Path(path).write_bytes(data)


def read_config(path):
    """(command, cycles, maxdays, [five entries]) of a configuration file."""
    data = Path(path).read_bytes()
    n = data.index(0)
    at = n + 4
    entries = []
    for _ in range(5):
        e = data[at:at + 11]
        entries.append((e[0],) + tuple(int.from_bytes(e[i:i + 2], "big") for i in range(1, 11, 2)))
        at += 11
    return data[:n].decode("latin-1"), data[n + 1], int.from_bytes(data[n + 2:n + 4], "big"), entries


def entry_stamp(entry):
    return "%04d%02d%02d%02d%02d" % entry[1:]


def now_stamp():
    return datetime.datetime.now().strftime("%Y%m%d%H%M")


# ---------------------------------------------------------------------------
# The pane as cells: capture-pane -e parsed into glyphs and SGR styles.

# fg/bg: an SGR colour number ("97", "44"), "#rrggbb", "c<n>" for the
# 256-colour palette, or None for the default; flags: b d i u k r.
Style = collections.namedtuple("Style", "fg bg flags", defaults=(None, None, ""))
FLAG_ON = {1: "b", 2: "d", 3: "i", 4: "u", 5: "k", 6: "k", 7: "r"}
FLAG_OFF = {21: "bd", 22: "bd", 23: "i", 24: "u", 25: "k", 27: "r"}


def apply_sgr(style, params):
    ps = re.split("[;:]", params) if params else ["0"]
    i = 0
    while i < len(ps):
        p = int(ps[i] or 0)
        if p == 0:
            style = Style()
        elif p in FLAG_ON:
            style = style._replace(flags="".join(sorted(set(style.flags + FLAG_ON[p]))))
        elif p in FLAG_OFF:
            style = style._replace(flags="".join(f for f in style.flags if f not in FLAG_OFF[p]))
        elif 30 <= p <= 37 or 90 <= p <= 97 or p == 39:
            style = style._replace(fg=None if p == 39 else str(p))
        elif 40 <= p <= 47 or 100 <= p <= 107 or p == 49:
            style = style._replace(bg=None if p == 49 else str(p))
        elif p in (38, 48):
            if ps[i + 1] == "5":
                colour, i = f"c{ps[i + 2]}", i + 2
            else:
                if ps[i + 2] == "" and len(ps) > i + 5:  # 38:2::r:g:b
                    i += 1
                colour, i = "#%02x%02x%02x" % tuple(int(v) for v in ps[i + 2:i + 5]), i + 4
            style = style._replace(**{"fg" if p == 38 else "bg": colour})
        i += 1
    return style


def parse_cells(captured):
    """Rows of (glyph, Style); the pen carries over from line to line, as
    tmux sends only the changes."""
    rows, style = [], Style()
    for line in captured.split("\n")[:-1]:
        row = []
        for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b[^\[]|(.)", line, re.S):
            if m.group(2) is not None:
                row.append((m.group(2), style))
            elif m.group(1) is not None:
                style = apply_sgr(style, m.group(1))
        rows.append(row + [(" ", Style())] * (80 - len(row)))
    return rows


# ---------------------------------------------------------------------------
# Golden screens (app/testdata/*.screen): 25 glyph rows, an empty line, 25
# rows of one letter a cell naming its attribute byte. A pane is turned into
# the same picture by mapping each style back through the renderer's colour
# table to the CGA attribute it shows.

CGA_RGB = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
           "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]
ANSI_OF_CGA = [0, 4, 2, 6, 1, 5, 3, 7]
COLOUR_LETTERS = {0x0F: "b", 0x07: "s", 0x1F: "n", 0x1E: "y"}
MONO_LETTERS = {0x0F: "W", 0x07: "g"}


def cga_colour(sgr, base, colours):
    """The CGA index an SGR colour shows (base 30 for fg, 40 for bg), in the
    renderer's form for COLOURS ("16" or "24"); None for any other."""
    if colours == "24":
        return CGA_RGB.index(sgr) if sgr in CGA_RGB else None
    if sgr is None or not sgr.isdigit() or int(sgr) - base not in (*range(8), *range(60, 68)):
        return None
    n = int(sgr) - base
    return ANSI_OF_CGA.index(n % 60) + 8 * (n >= 60)


def letter(style, colours):
    """The golden screen's letter for a cell of STYLE; "?" for a style the
    renderer would not send in that colour mode ("16", "24" or "mono")."""
    if colours == "mono":
        if style.fg or style.bg or style.flags not in ("", "b"):
            return "?"
        return MONO_LETTERS[0x0F if style.flags == "b" else 0x07]
    fg, bg = cga_colour(style.fg, 30, colours), cga_colour(style.bg, 40, colours)
    if fg is None or bg is None or style.flags:
        return "?"
    return COLOUR_LETTERS.get(bg << 4 | fg, "?")


class Picture:
    def __init__(self, text, letters):
        self.text, self.letters = list(text), list(letters)

    @classmethod
    def of_cells(cls, rows, colours):
        return cls(("".join(g for g, _ in row) for row in rows),
                   ("".join(letter(s, colours) for _, s in row) for row in rows))

    @classmethod
    def golden(cls, name):
        lines = (TESTDATA / f"{name}.screen").read_text(encoding="utf-8").split("\n")
        return cls(lines[:25], lines[26:51])

    def differences(self, want, rows):
        """Rows (1-based, of `want`) that differ, skipping text given as None;
        `self` may start lower (a pane of fewer lines shows the bottom of the
        screen)."""
        out, cut = [], len(want.text) - len(self.text)
        for r in rows:
            for kind, got, exp in (("text", self.text, want.text), ("attributes", self.letters, want.letters)):
                if exp[r - 1] is not None and got[r - 1 - cut] != exp[r - 1]:
                    out.append(f"line {r} {kind}:\n    expected [{exp[r - 1]}]"
                               f"\n    shown    [{got[r - 1 - cut]}]")
        return out


def centre(text, width):
    """TEXT amid blanks, the odd blank on the right."""
    left = (width - len(text)) // 2
    return " " * left + text + " " * (width - left - len(text))


def question(days):
    return (f" It's been {days} day{'' if days == 1 else 's'} since your last backup."
            " Want to do one now? (Y/N/R)   ")


def question_geometry(text):
    """(left, right) columns of the question box for a question text."""
    left = 40 - len(text) // 2
    return left, left + len(text)


def with_question(pic, days):
    """`pic` with its question box (lines 20-23) redrawn for DAYS: the box
    and its shadow are cut out of the picture and laid again at the width of
    the new question, glyphs and letters taken from the picture itself."""
    old = re.search(r" It's been .*\(Y/N/R\)   ", pic.text[20]).group(0)
    left0, right0 = question_geometry(old)
    q = question(days)
    left, right = question_geometry(q)
    bg, box, shadow = pic.letters[19][0], pic.letters[19][left0 - 1], pic.letters[20][right0]
    new = Picture(pic.text, pic.letters)
    for r in (19, 20, 21):
        inside = q + " " if r == 20 else " " * (right - left + 1)
        new.text[r] = SHADE * (left - 1) + inside + SHADE * (80 - right)
        new.letters[r] = (bg * (left - 1) + box * (right - left + 1) + (shadow * 2 if r > 19 else bg * 2)
                          + bg * (78 - right))
    new.letters[22] = bg * (left + 1) + shadow * (right - left + 1) + bg * (78 - right)
    return new


# ---------------------------------------------------------------------------
# The terminal of one scenario.

BANNER = ["", " ┌──────────────╖", " │ Kelvane 2.03 ║  ", " │              ║  ", " │              ║  ",
          " ╘══════════════╝", ""]


def banner_at(lines, i):
    """The banner's seven lines start at lines[i]; lines 2 to 4 go on to the right."""
    got = lines[i:i + 7]
    return len(got) == 7 and all(g == b or (2 <= k <= 4 and g.startswith(b) and len(g) > len(b))
                                 for k, (g, b) in enumerate(zip(got, BANNER)))


class Term:
    def __init__(self, d, kelvane, kvconfig):
        self.d = Path(d)
        self.sock = str(self.d) + ".sock"
        self.step = 0
        self.rows = 25
        (self.d / "bin").mkdir(parents=True)
        os.symlink(kelvane, self.d / "bin" / "kelvane")
        os.symlink(kvconfig, self.d / "bin" / "kvconfig")
        self.kelvane = kelvane
        self.cfg = "kelvane.kvc"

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

    def picture(self, colours="16"):
        return Picture.of_cells(parse_cells(self.tm("capture-pane", "-p", "-e", "-N")), colours)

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
    def wait(self, what, check):
        """Polls CHECK until it returns True; it may return a string telling
        what it saw instead. The terminal gets a screen in several writes, so
        every check of the screen waits."""
        end = time.monotonic() + TIMEOUT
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
    def start(self, rows=25):
        """A tmux server of its own with a plain bash in the scenario's directory."""
        self.rows = rows
        env = {"HOME": str(self.d), "PATH": f"{self.d}/bin:{os.environ['PATH']}", "LANG": "C.UTF-8",
               "HISTFILE": "/dev/null"}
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
        assert len(self.typed) <= 78, f"command line too long for one pane line: {self.typed}"
        self.type(self.typed)

    def wait_rc(self):
        """Waits for the mark of the last launched command and the new prompt."""
        def ended():
            lines = self.lines()
            for a, b in zip(lines, lines[1:]):
                m = re.fullmatch(rf"<{self.step}:(\d+)>", a)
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
        shown = [line for line in self.tm("capture-pane", "-p", "-e").split("\n") if "\x1b" in line]
        self.expect(not shown, f"attributes on the shell's text {what}: {[repr(s) for s in shown]}")

    def terminal_back(self):
        """The terminal as the shell left it: alternate screen off, cursor
        shown, no attributes on the shell's text, the same line modes."""
        self.expect_fmt("#{alternate_on}", "0", "alternate screen after the run")
        self.expect_fmt("#{cursor_flag}", "1", "cursor visible after the run")
        self.no_attributes("after the run")
        self.shell("stty -a > stty.after")
        self.expect_same_modes("stty.after", "stty -a differs after the run")

    def expect_same_modes(self, name, message):
        before, after = (self.path(n).read_text().split() for n in ("stty.before", name))
        changed = [d for d in difflib.ndiff(before, after) if d[0] in "+-"]
        self.expect(not changed, f"{message}: {' '.join(changed)}")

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

    # processes -----------------------------------------------------------------
    def pid(self, name="kv.pid"):
        return int(self.path(name).read_text())

    def wait_ended(self, pid, what):
        """Waits until no process PID is left (WHAT names it)."""
        def ended():
            try:
                os.kill(pid, 0)
                return False
            except ProcessLookupError:
                return True
        self.wait(f"{what} to end", ended)

    # the reminder --------------------------------------------------------------
    def write_program(self, name, body):
        """An executable shell script NAME; {d} in BODY is the scenario's
        directory, quoted."""
        self.path(name).write_text("#!/bin/sh\n" + body.replace("{d}", shlex.quote(str(self.d))))
        self.path(name).chmod(0o755)

    def make_backup(self, name="backup"):
        """A backup program that leaves its arguments in `marker` and the
        terminal's modes in `stty.child`, prints a line, and waits for `go`
        while `hold` exists."""
        self.write_program(name, f"""printf '%s\\n' "$*" > {{d}}/marker
stty -a < /dev/tty > {{d}}/stty.child 2>&1
echo "backup running"
if [ -e {{d}}/hold ]; then
  {WAIT_GO}
fi
""")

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
        rows = [r for r in rows if r > 25 - self.rows]

        def shows():
            diff = self.picture(colours).differences(want, rows)
            return not diff or "\n  ".join([f"the screen differs from {golden}:"] + diff)
        self.wait("the main screen", shows)

    def expect_answer_cursor(self, days):
        left, right = question_geometry(question(days))
        self.expect_fmt("#{cursor_flag},#{cursor_x},#{cursor_y}", f"1,{right - 3},{self.rows - 5}",
                        "cursor in the answer cell")

    def listing(self):
        """The directory's entries, to see that no temporary file is left."""
        return sorted(n for n in os.listdir(self.d) if not n.startswith("stty.") and n != "marker")
