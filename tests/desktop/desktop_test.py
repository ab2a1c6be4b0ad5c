#!/usr/bin/env python3
"""The reminder at a desktop log-in, for real: an X server (Xvfb), a real
terminal emulator (xterm), keys sent to its window (xdotool), and kelvane
started as a session's autostart starts it, with no terminal at all
(setsid, standard input from /dev/null).

  desktop_test.py KELVANE KVCONFIG OUTPUT_DIR

Keeps a screenshot of the reminder's window, OUTPUT_DIR/reminder.png, for a
person to look at. Ends with 77 (skipped) where a program it needs is
missing.
"""

import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "terminal"))
from harness.fixtures import days_ago, dos_name, read_config, write_config, write_program  # noqa: E402
from harness.procs import stop, wait_or_fail  # noqa: E402

# Seconds a program may take to start, draw or end: a bound for a run gone
# wrong, generous for a loaded machine.
BOUND = 60

NEEDED = ["Xvfb", "xterm", "xdotool", "import", "dbus-daemon", "dbus-monitor", "dunst", "notify-send", "dbus-send"]


class Desktop:
    """An X server of its own, on a display number it picks itself."""

    def __init__(self, work):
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

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("TERMINAL", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "KELVANE_TERMINAL_WINDOW")}
        env.update(DISPLAY=self.display, LANG="C.UTF-8")
        env.update(extra)
        return env

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True, text=True)

    def terminal_windows(self):
        return self.xdotool("search", "--class", "XTerm").stdout.split()

    def stop(self):
        stop(self.server)


def start_session_program(desktop, argv, env, work, name):
    """Starts `argv` as a session's autostart does: a process of its own with
    no controlling terminal, its output to files."""
    return subprocess.Popen(argv, env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                            stdout=open(work / (name + ".out"), "w"), stderr=open(work / (name + ".err"), "w"))


def reminder_terminal(kelvane, emulator):
    """(pid, terminal file) of the kelvane that process `emulator` runs with
    the terminal in raw mode (the full screen taken), else None."""
    real = os.path.realpath(kelvane)
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") != real:
                continue
            with open(f"/proc/{pid}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) != emulator:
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


def terminal_size(tty):
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
    try:
        rows, cols, _, _ = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
        return rows, cols
    finally:
        os.close(fd)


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
        for check in (within_limit_opens_nothing, due_opens_a_terminal_window, no_emulator_says_so,
                      no_emulator_notifies):
            try:
                check(desktop, work, kelvane, output)
                print("ok   " + check.__name__)
            except AssertionError as e:
                failures.append(check.__name__)
                print("FAIL " + check.__name__ + ": " + str(e))
    finally:
        for pid_window in desktop.terminal_windows():
            desktop.xdotool("windowkill", pid_window)
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def within_limit_opens_nothing(desktop, work, kelvane, output):
    config = work / "within.kvc"
    write_config(config, dos_name(work / "backup"), 2, 7, [days_ago(1)])
    before = config.read_bytes()
    # TERMINAL names an xterm that leaves a mark when it starts: a window
    # opens by the run becoming the emulator, so once the run has ended the
    # mark tells whether it did.
    emulator = work / "marking" / "xterm"
    emulator.parent.mkdir()
    emulator.write_text(f'#!/bin/sh\n: > {work / "emulator.started"}\nexec {shutil.which("xterm")} "$@"\n')
    emulator.chmod(0o755)
    run = start_session_program(desktop, [kelvane, str(config)], desktop.env(TERMINAL=str(emulator)), work, "within")
    status = run.wait(timeout=BOUND)
    out = (work / "within.out").read_text()
    assert status == 0, f"exit {status}: {out} {(work / 'within.err').read_text()}"
    assert "1 day since the last backup, within the 7 day limit." in out, out
    assert not (work / "emulator.started").exists(), "a terminal emulator was started"
    assert desktop.terminal_windows() == [], "a terminal window opened"
    assert config.read_bytes() == before


def due_opens_a_terminal_window(desktop, work, kelvane, output):
    # Within the limit, but forced with /F: the second word must reach the
    # run in the window as a word of its own. TERMINAL names no program and
    # is passed over; Debian's x-terminal-emulator (here xterm) is found.
    config = work / "due.kvc"
    write_program(work, "backup", 'printf "%s\\n" "$*" > {d}/marker\n')
    write_config(config, dos_name(work / "backup") + " Docs", 2, 7, [days_ago(1)])
    bin_dir = work / "bin"
    bin_dir.mkdir()
    (bin_dir / "x-terminal-emulator").symlink_to(shutil.which("xterm"))
    env = desktop.env(TERMINAL="no-such-terminal", PATH=str(bin_dir))
    run = start_session_program(desktop, [kelvane, str(config), "/F"], env, work, "due")
    try:
        answer_in_the_window(desktop, work, kelvane, output, run)
    finally:
        if run.poll() is None:  # by now the emulator the run became
            run.kill()
            run.wait()
    assert (work / "marker").read_text() == "Docs\n"
    entries = read_config(config)[3]
    assert [e[0] for e in entries] == [1, 2, 0, 0, 0], entries  # set B recorded after set A
    assert "Kelvane" in (work / "due.out").read_text()  # the banner of the run that opened the window


def answer_in_the_window(desktop, work, kelvane, output, run):
    def how_the_run_is():
        state = "running" if run.poll() is None else f"ended with {run.returncode}"
        return f"the run {state}; its standard error: {(work / 'due.err').read_text()!r}"
    window = wait_or_fail("a terminal window", desktop.terminal_windows, BOUND, how_the_run_is)[0]
    pid, tty = wait_or_fail("the reminder's full screen", lambda: reminder_terminal(kelvane, run.pid), BOUND,
                            how_the_run_is)
    assert terminal_size(tty) == (25, 80), f"terminal size {terminal_size(tty)}"
    shot = Path(output) / "reminder.png"
    last = []
    wait_or_fail("the reminder's screen drawn in the window", lambda: drawn(desktop, shot, last), BOUND)

    desktop.xdotool("windowfocus", "--sync", window)
    # Y, then a key at the prepare message (the medium set is ready): the
    # reminder reads them in turn, the second whenever it is up.
    desktop.xdotool("key", "--delay", "100", "y", "space")
    wait_or_fail("the backup program", (work / "marker").exists, BOUND)
    wait_or_fail("the window to go away", lambda: desktop.terminal_windows() == [], BOUND)
    status = run.wait(timeout=BOUND)
    assert status == 0, f"exit {status}: {(work / 'due.err').read_text()}"


def drawn(desktop, shot, last):
    """True once the emulator has drawn what it was sent: the window's corner
    looks as it did a moment before (LAST holds the look before), and a
    quarter of it or more is not black; then it is kept as the PNG file
    SHOT."""
    corner = ["-crop", "500x360+0+0", "-depth", "8"]
    pixels = subprocess.run(["import", "-window", "root", *corner, "rgb:-"], env=desktop.env(), check=True,
                            capture_output=True).stdout
    before, last[:] = last[:], [pixels]
    lit = sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != b"\0\0\0")
    if before != [pixels] or lit * 3 < len(pixels) // 4:
        return False
    subprocess.run(["convert", "-size", "500x360", "-depth", "8", "rgb:-", str(shot)], input=pixels, check=True,
                   capture_output=True)
    return True


def no_emulator_says_so(desktop, work, kelvane, output):
    config = work / "none.kvc"
    write_config(config, dos_name(work / "backup"), 2, 0, [])
    empty = work / "empty"
    empty.mkdir()
    env = desktop.env(PATH=str(empty))
    started = time.monotonic()
    run = start_session_program(desktop, [kelvane, str(config)], env, work, "none")
    status = run.wait(timeout=BOUND)
    err = (work / "none.err").read_text()
    assert status == 6, f"exit {status}: {err}"
    assert err == "Kelvane: a backup is due, but the reminder needs a terminal to show it.\n", err
    assert time.monotonic() - started < 10
    assert desktop.terminal_windows() == []


def no_emulator_notifies(desktop, work, kelvane, output):
    """A session bus with a notification server (dunst): the run tells the
    desktop user there, and still ends with its one line."""
    started = []
    try:
        read, write = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=" + str(write)],
                               pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(bus)
        os.close(write)
        with os.fdopen(read) as f:
            address = f.readline().strip()
        env = desktop.env(DBUS_SESSION_BUS_ADDRESS=address)
        monitor_log = open(work / "monitor.log", "w")
        started.append(subprocess.Popen(
            ["dbus-monitor", "--address", address,
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            env=env, stdout=monitor_log, stderr=subprocess.DEVNULL))
        started.append(subprocess.Popen(["dunst"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_or_fail("the notification server", lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"],
            env=env, capture_output=True, text=True).stdout.strip().endswith("true"))

        config = work / "notify.kvc"
        write_config(config, dos_name(work / "backup"), 2, 0, [])
        # Along PATH a client of the notification service, and no emulator.
        clients = work / "clients"
        clients.mkdir()
        (clients / "notify-send").symlink_to(shutil.which("notify-send"))
        env["PATH"] = str(clients)
        env.pop("TERMINAL", None)
        run = start_session_program(desktop, [kelvane, str(config)], env, work, "notify")
        status = run.wait(timeout=BOUND)
        assert status == 6, f"exit {status}: {(work / 'notify.err').read_text()}"
        wait_or_fail("the notification on the bus",
                     lambda: "no terminal emulator was found" in (work / "monitor.log").read_text(), BOUND)
        assert desktop.terminal_windows() == []
    finally:
        for p in reversed(started):
            stop(p)


if __name__ == "__main__":
    sys.exit(main())
