#!/usr/bin/env python3
"""The bench's rows measured in a terminal (see bench/run.sh), through the
terminal runs' harness: each run in an 80 x 25 tmux pane of its own.

    terminal.py KELVANE DUE_CONFIG OK_CONFIG HOME WORK KEYS ROW...

ROW is one of screen (rows 3a to 3d: the writes of the first screen and of
one rejected key, under strace), keys (row 4: CPU time per rejected key,
under perf) and memory (row 5: peak resident memory, under GNU time; the
within-limit run of OK_CONFIG and /bin/true beside it). Every
program runs from HOME with `env -i PATH HOME LANG TERM`; scratch files go
into WORK. Prints one line per table row: its six cells, tab-separated.
"""

import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "terminal"))
sys.dont_write_bytecode = True  # nothing written into the source tree
from harness.pane import Failure, Pane  # noqa: E402

PROMPT = "Want to do one now?"


def log(text):
    print("bench: " + text, file=sys.stderr, flush=True)


class Bench:
    def __init__(self, kelvane, due, ok, home, work, keys):
        self.kelvane, self.due, self.ok, self.home, self.work, self.keys = kelvane, due, ok, home, Path(work), keys
        self.env = ["env", "-i", "PATH=/usr/bin:/bin", f"HOME={home}", "LANG=C.UTF-8", "TERM=tmux-256color"]

    def pane(self, name, *words):
        """A pane of its own in which WORDS run from the home directory;
        returns it with the run started."""
        p = Pane(self.work / name)
        p.start()
        script = p.path("run.sh")
        script.write_text("cd %s || exit 1\nexec %s\n" % (quote(self.home), " ".join(map(quote, words))))
        p.launch("sh run.sh")
        return p

    def prompt(self, p, name):
        """Waits for the question; logs the pane where it never shows."""
        try:
            p.wait_for(PROMPT)
            return True
        except Failure as e:
            log(f"{name}: {e}; the pane:\n{p.dump()}")
            return False

    def ended(self, p, name, timeout=None):
        """The run's exit status once it ends; None where it does not."""
        p.timeout = timeout or p.timeout
        try:
            rc = p.wait_rc()
        except Failure:
            log(f"{name}: did not end")
            return None
        if rc != 0:
            log(f"the {name} run ended with exit status {rc}")
        return rc

    # 3. terminal writes -------------------------------------------------------
    def screen_writes(self, row, key_row, label, *extra):
        name = "screen" + row
        trace = self.work / (name + ".strace")
        p = self.pane(name, *self.env, *extra, "strace", "-f", "-y", "-s", "16", "-e", "trace=write", "-o",
                      str(trace), self.kelvane, self.due, "/f")
        try:
            if not self.prompt(p, name):
                return [(row, f"First full screen, {label}", "-", "-", "1 write ≤ 8 KiB",
                         "MISS: the question never showed")]
            quiet(trace)
            n1 = line_count(trace)
            p.keys("x")
            # The key is refused with a bell: its writes are done once the
            # bell is in the trace and the trace stops growing.
            p.wait("the bell for the refused key", lambda: '"\\7"' in "".join(lines_of(trace)[n1:]))
            quiet(trace)
            n2 = line_count(trace)
            p.keys("n")
            self.ended(p, label)
        finally:
            p.stop()
        lines = lines_of(trace)
        before = write_sizes(lines[:n1], "/dev/tty")
        stdout = write_sizes(lines[:n1], "other")
        after = write_sizes(lines[n1:n2], "/dev/tty")
        # The screen is what reaches the terminal before the question is
        # answered, less the few-byte mode switches (alternate screen, cursor).
        big = [s for s, _ in before if s > 64]
        echo = [s for s, bell in after if not bell]
        bells = sum(1 for _, bell in after if bell)
        detail = f" ({'+'.join(map(str, echo))})" if len(echo) > 1 else ""
        verdict = "PASS" if len(big) == 1 and sum(big) <= 8192 else "MISS"
        return [(row, f"First full screen, {label}: writes to /dev/tty up to the question",
                 f"{len(big)} write, {sum(big)} B (all tty writes: {shown(before)})",
                 f"banner on stdout: {len(stdout)} write, {sum(s for s, _ in stdout)} B", "1 write ≤ 8 KiB", verdict),
                (key_row, f"Echo of one rejected key (\"x\"), {label}", f"{len(echo)} write, {sum(echo)} B{detail}",
                 f"bell: {bells} separate write of 1 B", "-", "-")]

    # 4. CPU time per key -----------------------------------------------------
    def keyed_run(self, name, n):
        """(CPU ms, wall ms) of a due run given N refused keys, then N; None
        where it did not complete."""
        perf = self.work / (name + ".perf")
        p = self.pane(name, *self.env, "perf", "stat", "-x,", "-e", "task-clock", "-o", str(perf), "--",
                      self.kelvane, self.due, "/f")
        try:
            if not self.prompt(p, name):
                return None
            started = time.monotonic()
            if n:
                p.tm("send-keys", "-l", "x" * n)
            p.keys("n")
            # Each refused key beeps for 100 ms.
            if self.ended(p, name, n / 5 + 60) is None:
                return None
            wall = (time.monotonic() - started) * 1000
        finally:
            p.stop()
        return task_ms(perf), wall

    def per_key(self):
        log(f"4. CPU time per key: 3 runs with N alone, then {self.keys} rejected keys (about {self.keys // 10} s)")
        base = [self.keyed_run(f"base{i}", 0) for i in (1, 2, 3)]
        keyed = self.keyed_run("keyed", self.keys) if None not in base else None
        if keyed is None:
            return [("4", "CPU time per rejected key", "-", "-", "< 0.2 ms", "MISS: the runs did not complete")]
        b = statistics.median(ms for ms, _ in base)
        per = (keyed[0] - b) / self.keys
        # A run much shorter than the beeps did not see every key, and its
        # figure would flatter.
        seen = "" if keyed[1] >= self.keys * 90 else f"; WARNING: only {keyed[1]:.0f} ms of wall time, keys were lost"
        return [("4", "CPU time per rejected key at the question (perf task-clock)", f"{per:.4f} ms",
                 f"{self.keys} keys + N: {keyed[0]:.2f} ms CPU in {keyed[1]:.0f} ms; N alone: {b:.2f} ms "
                 f"(median of 3){seen}", "< 0.2 ms", "PASS" if per < 0.2 else "MISS")]

    # 5. peak memory ------------------------------------------------------------
    def memory(self):
        log("5. peak resident memory")
        out = self.work / "rss.due"
        p = self.pane("rss", *self.env, "/usr/bin/time", "-f", "%M", "-o", str(out), self.kelvane, self.due, "/f")
        try:
            if self.prompt(p, "rss"):
                p.keys("n")
                self.ended(p, "rss")
        finally:
            p.stop()
        due = peak(out)
        others = []
        for name, words in (("within-limit run", [self.kelvane, self.ok]), ("/bin/true", ["/bin/true"])):
            out = self.work / "rss.other"
            subprocess.run([*self.env, "/usr/bin/time", "-f", "%M", "-o", str(out), *words], cwd=self.home,
                           stdout=subprocess.DEVNULL, check=True)
            others.append(f"{name} {peak(out)} KiB")
        others = "; ".join(others)
        if due is None:
            return [("5", "Peak resident memory, due run", "-", others, "< 4 MiB", "MISS: the due run did not complete")]
        return [("5", "Peak resident memory, due run answered N (/usr/bin/time %M)", f"{due} KiB", others, "< 4 MiB",
                 "PASS" if int(due) < 4096 else "MISS")]


def peak(path):
    """The peak resident size GNU time left in PATH, in KiB; None if none."""
    text = path.read_text().split() if path.exists() else []
    return text[-1] if text and text[-1].isdigit() else None


def quote(word):
    return "'" + str(word).replace("'", "'\\''") + "'"


def lines_of(path):
    return path.read_text(errors="replace").splitlines() if path.exists() else []


def line_count(path):
    return len(lines_of(path))


def quiet(path):
    """Waits until the file at PATH has not grown for half a second (strace
    writes its log behind the traced program)."""
    size = -1
    for _ in range(120):
        now = path.stat().st_size if path.exists() else 0
        if now == size:
            return
        size = now
        time.sleep(0.5)


def write_sizes(lines, want):
    """(size, is a bell) of each write of strace LINES whose file is WANT
    ("other": any file but /dev/tty)."""
    out = []
    for line in lines:
        m = re.match(r"\d+ +write\(\d+<([^>]*)>.* = (\d+)$", line)
        if m and (m.group(1) != "/dev/tty" if want == "other" else m.group(1) == want):
            out.append((int(m.group(2)), ', "\\7", 1)' in line))
    return out


def shown(sizes):
    return "+".join(f"{s}(bell)" if bell else str(s) for s, bell in sizes)


def task_ms(path):
    """task-clock in ms from perf stat's CSV: the first field has two
    decimals only, the fifth (the counter's running time, for task-clock the
    same quantity) is in nanoseconds."""
    for line in lines_of(path):
        fields = line.split(",")
        if not line.startswith("#") and len(fields) > 4 and "task-clock" in fields[2]:
            return int(fields[4]) / 1e6 if fields[4].isdigit() and int(fields[4]) > 0 else float(fields[0])
    raise SystemExit(f"no task-clock in {path}")


def main(argv):
    kelvane, due, ok, home, work, keys, *wanted = argv[1:]
    bench = Bench(kelvane, due, ok, home, work, int(keys))
    rows = []
    if "screen" in wanted:
        log("3. terminal writes of the first screen and of one key, in tmux")
        rows += bench.screen_writes("3a", "3b", "16 colours (TERM=tmux-256color)")
        rows += bench.screen_writes("3c", "3d", "24-bit colour (also COLORTERM=truecolor)", "COLORTERM=truecolor")
    if "keys" in wanted:
        rows += bench.per_key()
    if "memory" in wanted:
        rows += bench.memory()
    for row in rows:
        print("\t".join(row))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
