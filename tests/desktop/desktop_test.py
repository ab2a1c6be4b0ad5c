#!/usr/bin/env python3
"""The reminder at a desktop log-in, for real: an X server (Xvfb), a real
terminal emulator (xterm, its output logged through its own resources so
that the test can wait for text in the window), keys sent to its window
(xdotool), a session bus with a notification server (dunst), and kelvane
started as a session's autostart starts it, with no terminal at all
(setsid, standard input from /dev/null).

  desktop_test.py KELVANE KVCONFIG OUTPUT_DIR

Keeps screenshots of the reminder's window, OUTPUT_DIR/reminder.png and
OUTPUT_DIR/closing.png (the window kept after the closing line), for a
person to look at. Ends with 77 (skipped) where a program it needs is
missing.
"""

import fcntl
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "terminal"))
from harness.fixtures import days_ago, dos_name, read_config, write_config, write_program  # noqa: E402
from harness.procs import stop, wait_or_fail  # noqa: E402

# Seconds a program may take to start, draw or end: a bound for a run gone
# wrong, generous for a loaded machine.
BOUND = 60

NEEDED = ["Xvfb", "xterm", "xdotool", "import", "dbus-daemon", "dbus-monitor", "dunst", "notify-send", "dbus-send",
          "strace"]

MARKER = "KELVANE_TERMINAL_WINDOW"
NO_TERMINAL = "Kelvane: a backup is due, but the reminder needs a terminal to show it.\n"
IN_WINDOW = "Kelvane: a backup is due; the reminder is shown in a terminal window of its own.\n"
NOTIFIED = "no terminal window could be opened"
HOLD = "Press any key to close this window."


class Desktop:
    """An X server of its own, on a display number it picks itself, and a
    session bus with a notification server whose calls are logged."""

    def __init__(self, work):
        self.work = work
        self.started = []
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=open(work / "xvfb.log", "w"))
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start: " + (work / "xvfb.log").read_text())
        self.display = ":" + number
        self.bus = None

    def start_bus(self):
        read, write = os.pipe()
        self.started.append(subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=" + str(write)],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write)
        with os.fdopen(read) as f:
            self.bus = f.readline().strip()
        env = self.env(bus=True)
        self.started.append(subprocess.Popen(
            ["dbus-monitor", "--address", self.bus,
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            env=env, stdout=open(self.work / "monitor.log", "w"), stderr=subprocess.DEVNULL))
        self.started.append(subprocess.Popen(["dunst"], env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        wait_or_fail("the notification server", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"],
            env=env, capture_output=True, text=True).stdout.strip().endswith("true"))

    def notifications(self):
        return (self.work / "monitor.log").read_text().count(NOTIFIED)

    def env(self, bus=False, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("TERMINAL", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", MARKER, "XENVIRONMENT")}
        env.update(DISPLAY=self.display, LANG="C.UTF-8")
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        env.update(extra)
        return env

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True)

    def terminal_windows(self):
        return self.xdotool("search", "--class", "XTerm").stdout.split()

    def stop(self):
        for p in reversed(self.started):
            stop(p)
        stop(self.server)


def dead_display():
    """A display number no X server answers at."""
    listening = Path("/proc/net/unix").read_text()
    for n in range(917, 1917):
        if not Path(f"/tmp/.X{n}-lock").exists() and f"/tmp/.X11-unix/X{n}\n" not in listening:
            return f":{n}"
    raise AssertionError("no free display number")


def logged_xterm(work, name):
    """(environment entries, log file): every xterm started with them logs
    what it shows to the file."""
    log = work / (name + ".xterm.log")
    resources = work / (name + ".resources")
    resources.write_text(f"XTerm*logging: true\nXTerm*logFile: {log}\n")
    return {"XENVIRONMENT": str(resources)}, log


def window_text(log):
    return log.read_bytes().decode("utf-8", "replace") if log.exists() else ""


def start_session_program(argv, env, work, name, stdout=None):
    """Starts `argv` as a session's autostart does: a process of its own with
    no controlling terminal, its output to files (or standard output to a
    pipe)."""
    return subprocess.Popen(argv, env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                            stdout=stdout or open(work / (name + ".out"), "w"),
                            stderr=open(work / (name + ".err"), "w"))


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def reminder_in_window(kelvane):
    """(pid, terminal file) of a kelvane run by an xterm with the terminal in
    raw mode (the full screen taken), else None."""
    real = os.path.realpath(kelvane)
    xterm = os.path.realpath(shutil.which("xterm"))
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") != real:
                continue
            if os.readlink(f"/proc/{parent_of(pid)}/exe") != xterm:
                continue
            tty = os.readlink(f"/proc/{pid}/fd/0")
        except OSError:
            continue
        if not tty.startswith("/dev/pts/"):
            continue
        fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
        try:
            if not termios.tcgetattr(fd)[3] & termios.ICANON:
                return int(pid), tty
        finally:
            os.close(fd)
    return None


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)


def terminal_size(tty):
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        rows, cols, _, _ = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
        return rows, cols
    finally:
        os.close(fd)


def screenshot(desktop, output, name):
    """The window's corner kept as OUTPUT/NAME once the emulator has drawn
    what it was sent: it looks as it did a moment before, and a quarter of
    it or more is not black."""
    last = []

    def drawn():
        pixels = subprocess.run(["import", "-window", "root", "-crop", "500x360+0+0", "-depth", "8", "rgb:-"],
                                env=desktop.env(), check=True, capture_output=True).stdout
        before, last[:] = last[:], [pixels]
        lit = sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != b"\0\0\0")
        return before == [pixels] and lit * 3 >= len(pixels) // 4 and pixels
    pixels = wait_or_fail("the window drawn", drawn, BOUND)
    shot = Path(output) / name
    subprocess.run(["convert", "-size", "500x360", "-depth", "8", "rgb:-", str(shot)], input=pixels, check=True,
                   capture_output=True)


def main():
    kelvane, kvconfig, output = (os.path.abspath(a) for a in sys.argv[1:4])
    missing = [p for p in NEEDED if shutil.which(p) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return 77
    Path(output).mkdir(parents=True, exist_ok=True)
    # Short and dot-free: the reminder takes the path as a DOS name.
    work = Path(tempfile.mkdtemp(prefix="kvdesk", dir="/tmp"))
    desktop = Desktop(work)
    failures = []
    try:
        desktop.start_bus()
        for check in (within_limit_starts_nothing, the_window_is_detached_and_kept_while_there_is_text_to_read,
                      emulators_that_show_nothing_are_passed_over, no_window_says_so,
                      no_emulator_says_so_without_a_notification_service):
            try:
                check(desktop, work, kelvane, output)
                print("ok   " + check.__name__, flush=True)
            except AssertionError as e:
                failures.append(check.__name__)
                print("FAIL " + check.__name__ + ": " + str(e), flush=True)
            finally:
                for window in desktop.terminal_windows():
                    desktop.xdotool("windowkill", window)
    finally:
        desktop.stop()
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("files kept in", work)
    return 1 if failures else 0


def within_limit_starts_nothing(desktop, work, kelvane, output):
    """Within the limit the run starts no program at all (so no window can
    come later either)."""
    config = work / "within.kvc"
    write_config(config, dos_name(work / "backup"), 2, 7, [days_ago(1)])
    before = config.read_bytes()
    trace = work / "within.trace"
    run = start_session_program(
        ["strace", "-f", "-qq", "-o", str(trace), "-e", "trace=fork,vfork,clone,clone3,execve", kelvane,
         str(config)], desktop.env(TERMINAL="xterm"), work, "within")
    status = run.wait(timeout=BOUND)
    out = (work / "within.out").read_text()
    assert status == 0, f"exit {status}: {out} {(work / 'within.err').read_text()}"
    assert "1 day since the last backup, within the 7 day limit." in out, out
    calls = [line for line in trace.read_text().splitlines() if "(" in line]
    assert len(calls) == 1 and "execve(" in calls[0], "programs started: " + "\n".join(calls)
    assert desktop.terminal_windows() == [], "a terminal window opened"
    assert config.read_bytes() == before


# How a run in the window ends: the keys answered, whether the backup is
# recorded, the text the window then shows, and whether it stays for a key.
WINDOW_RUNS = [
    # TERMINAL names no program and is passed over; Debian's
    # x-terminal-emulator (here xterm) is found. The second word must reach
    # the run in the window as a word of its own.
    dict(name="recorded", program=True, keys=["y", "space"],
         text="The backup history file has been updated", kept=True),
    dict(name="error4", program=False, keys=["y", "space"],
         text="I can't find the backup program", kept=True),
    dict(name="declined", program=True, keys=["n"], text=None, kept=False),
]


def the_window_is_detached_and_kept_while_there_is_text_to_read(desktop, work, kelvane, output):
    for case in WINDOW_RUNS:
        try:
            window_run(desktop, work, kelvane, output, **case)
        except AssertionError as e:
            raise AssertionError(f"{case['name']}: {e}")


def window_run(desktop, work, kelvane, output, name, program, keys, text, kept):
    d = work / name
    d.mkdir()
    config = d / "due.kvc"
    if program:
        write_program(d, "backup", 'printf "%s\\n" "$*" > {d}/marker\n'
                                   'printf "%s\\n" "$KELVANE_TERMINAL_WINDOW" > {d}/marker.env\n')
    write_config(config, dos_name(d / "backup") + " Docs", 2, 7, [days_ago(1)])
    before = config.read_bytes()
    bin_dir = d / "bin"
    bin_dir.mkdir()
    (bin_dir / "x-terminal-emulator").symlink_to(shutil.which("xterm"))
    logging, log = logged_xterm(d, name)
    env = desktop.env(TERMINAL="no-such-terminal", PATH=str(bin_dir), **logging)
    # The starter is a log-in shell's script: it goes on once kelvane
    # returns, and its output (a pipe) ends then, whatever the window does.
    starter = start_session_program(
        ["/bin/sh", "-c", 'kelvane="$1"; shift; "$kelvane" "$@"; echo "went on after $?"', "sh", kelvane,
         str(config), "/F"], env, d, name, stdout=subprocess.PIPE)
    try:
        said, _ = starter.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        starter.kill()
        raise AssertionError("the starter was held")
    assert said.decode().endswith("went on after 0\n"), said
    assert (d / (name + ".err")).read_text() == IN_WINDOW, (d / (name + ".err")).read_text()
    pid, tty = wait_or_fail("the reminder's full screen in the window", lambda: reminder_in_window(kelvane))
    assert environment_of(pid).get(MARKER.encode()), "the run in the window does not know it is there"
    assert terminal_size(tty) == (25, 80), f"terminal size {terminal_size(tty)}"
    window = wait_or_fail("a terminal window", desktop.terminal_windows)[0]

    wait_or_fail("the question", lambda: "Want to do one now?" in window_text(log))
    if name == "recorded":
        screenshot(desktop, output, "reminder.png")
    desktop.xdotool("windowfocus", "--sync", window)
    desktop.xdotool("key", keys[0])
    if len(keys) > 1:
        wait_or_fail("the medium set", lambda: 'Prepare backup "B"' in window_text(log))
        desktop.xdotool("key", keys[1])
    if kept:
        wait_or_fail("the last line", lambda: window_text(log).rstrip().endswith(HOLD))
        shown = window_text(log)
        assert text in shown[shown.rindex("Want to do one now?"):], shown
        assert desktop.terminal_windows() == [window], "the window went away"
        if name == "recorded":
            screenshot(desktop, output, "closing.png")
        desktop.xdotool("windowfocus", "--sync", window)
        desktop.xdotool("key", "space")
    wait_or_fail("the window to go away", lambda: desktop.terminal_windows() == [])
    assert HOLD not in window_text(log) or kept, "a window with nothing to read asked for a key"

    entries = read_config(config)[3]
    if name == "recorded":
        assert (d / "marker").read_text() == "Docs\n"
        # What the run in the window starts is no window's own run.
        assert (d / "marker.env").read_text() == "1\n", (d / "marker.env").read_text()
        assert [e[0] for e in entries] == [1, 2, 0, 0, 0], entries  # set B recorded after set A
    else:
        assert config.read_bytes() == before, entries


def vanishing_emulator(d):
    """A program that, given a command to show, ends at once with success
    and shows nothing, as an emulator handing it to a server that never
    comes does; it leaves a file saying it was asked."""
    write_program(d, "vanishterm", ": > {d}/vanished\nexit 0\n")
    return str(d / "vanishterm")


def refusing_emulator(d):
    """The real xterm under the name of an emulator given its command in
    another form: it refuses the words it is given."""
    shutil.copy(shutil.which("xterm"), d / "foot")


def emulators_that_show_nothing_are_passed_over(desktop, work, kelvane, output):
    """$TERMINAL ends at once showing nothing, foot refuses its words: xterm,
    after them in the list, shows the reminder."""
    d = work / "fallback"
    d.mkdir()
    config = d / "due.kvc"
    write_config(config, dos_name(d / "backup"), 2, 0, [])
    bin_dir = d / "bin"
    bin_dir.mkdir()
    refusing_emulator(bin_dir)
    (bin_dir / "xterm").symlink_to(shutil.which("xterm"))
    logging, log = logged_xterm(d, "fallback")
    env = desktop.env(TERMINAL=vanishing_emulator(d), PATH=str(bin_dir), **logging)
    run = start_session_program([kelvane, str(config)], env, d, "fallback")
    status = run.wait(timeout=60)
    assert status == 0, f"exit {status}: {(d / 'fallback.err').read_text()}"
    assert (d / "vanished").exists(), "$TERMINAL was not tried first"
    wait_or_fail("the reminder's full screen in the window", lambda: reminder_in_window(kelvane))
    window = wait_or_fail("a terminal window", desktop.terminal_windows)[0]
    wait_or_fail("the question", lambda: "Want to do one now?" in window_text(log))
    desktop.xdotool("windowfocus", "--sync", window)
    desktop.xdotool("key", "n")
    wait_or_fail("the window to go away", lambda: desktop.terminal_windows() == [])
    assert desktop.terminal_windows() == []


def no_window_says_so(desktop, work, kelvane, output):
    """However no window comes (no emulator at all, no X server behind
    DISPLAY, emulators that end at once or refuse their words), the user is
    told: the notification, then the line of exit code 6."""
    cases = [
        ("none", {}, lambda d: None),
        ("noserver", {"DISPLAY": dead_display()}, lambda d: (d / "bin" / "xterm").symlink_to(shutil.which("xterm"))),
        ("refused", {"TERMINAL": "vanishterm"}, lambda d: (vanishing_emulator(d / "bin"), refusing_emulator(d / "bin"))),
    ]
    for name, extra, emulators in cases:
        d = work / name
        (d / "bin").mkdir(parents=True)
        (d / "bin" / "notify-send").symlink_to(shutil.which("notify-send"))
        emulators(d)
        config = d / "due.kvc"
        write_config(config, dos_name(d / "backup"), 2, 0, [])
        before = config.read_bytes()
        told = desktop.notifications()
        env = desktop.env(bus=True, PATH=str(d / "bin"), **extra)
        run = start_session_program([kelvane, str(config)], env, d, name)
        status = run.wait(timeout=60)
        err = (d / (name + ".err")).read_text()
        assert status == 6, f"{name}: exit {status}: {err}"
        assert err == NO_TERMINAL, f"{name}: {err}"
        wait_or_fail(name + ": the notification on the bus", lambda: desktop.notifications() > told)
        assert desktop.terminal_windows() == [], name
        assert config.read_bytes() == before, name
        if name == "refused":
            assert (d / "bin" / "vanished").exists(), "the emulator that ends at once was not tried"


def started_and_ended(trace):
    """{program: how it ended} for each program a run under strace -f -q
    started: "exited" on its own, "killed" by a signal."""
    started, ended = {}, {}
    for line in trace.read_text().splitlines():
        pid, rest = (line.split(None, 1) + [""])[:2]  # the pid is padded to a width
        if rest.startswith("execve(") and not rest.endswith("= -1 ENOENT (No such file or directory)"):
            started[pid] = os.path.basename(rest.split('"')[1])
        elif rest.startswith("+++ exited"):
            ended[pid] = "exited"
        elif rest.startswith("+++ killed"):
            ended[pid] = "killed"
    return {name: ended.get(pid) for pid, name in started.items()}


def no_emulator_says_so_without_a_notification_service(desktop, work, kelvane, output):
    """No notification service to be had: the run says so on its line and
    ends. Where the bus is not there at all the clients fail at once and the
    run ends none of them; where the bus takes the call and never answers,
    the run ends the clients itself rather than sit in them."""
    silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    silent.bind(str(work / "silent.bus"))
    silent.listen(8)  # connections wait in the backlog: taken, never answered
    cases = [
        # (name, the notification clients along PATH, the bus, how each ends)
        ("noclient", [], None, {}),
        ("nobus", ["notify-send", "gdbus"], f"unix:path={work}/no.bus",
         {"notify-send": "exited", "gdbus": "exited"}),
        ("silentbus", ["notify-send", "gdbus"], f"unix:path={work}/silent.bus",
         {"notify-send": "killed", "gdbus": "killed"}),
    ]
    try:
        for name, clients, bus, ends in cases:
            d = work / name
            (d / "bin").mkdir(parents=True)
            for client in clients:
                (d / "bin" / client).symlink_to(shutil.which(client))
            config = d / "none.kvc"
            write_config(config, dos_name(d / "backup"), 2, 0, [])
            env = desktop.env(PATH=str(d / "bin"))
            if bus:
                env["DBUS_SESSION_BUS_ADDRESS"] = bus
            trace = d / "trace"
            run = start_session_program([shutil.which("strace"), "-f", "-q", "-o", str(trace), "-e", "trace=execve", kelvane,
                                         str(config)], env, d, name)
            try:
                status = run.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                stop(run, group=True)
                raise AssertionError(f"{name}: the run was held, in {started_and_ended(trace)}")
            err = (d / (name + ".err")).read_text()
            assert status == 6, f"{name}: exit {status}: {err}"
            assert err == NO_TERMINAL, f"{name}: {err}"
            programs = started_and_ended(trace)
            assert programs.pop("kelvane", None) == "exited", f"{name}: {programs}"
            assert programs == ends, f"{name}: programs started and how they ended: {programs}"
            assert desktop.terminal_windows() == [], name
    finally:
        silent.close()


if __name__ == "__main__":
    sys.exit(main())
