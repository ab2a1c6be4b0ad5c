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
from kvfixtures import days_ago, dos_name, read_config, write_config, write_program  # noqa: E402
from kvprocs import stop, wait_or_fail  # noqa: E402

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
    run = start_session_program(desktop, [kelvane, str(config)], desktop.env(TERMINAL="xterm"), work, "within")
    status = run.wait(timeout=10)
    out = (work / "within.out").read_text()
    assert status == 0, f"exit {status}: {out} {(work / 'within.err').read_text()}"
    assert "1 day since the last backup, within the 7 day limit." in out, out
    time.sleep(0.5)  # a window that was to come would be there by now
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
    window = wait_or_fail("a terminal window", desktop.terminal_windows)[0]
    pid, tty = wait_or_fail("the reminder's full screen", lambda: reminder_terminal(kelvane, run.pid))
    assert terminal_size(tty) == (25, 80), f"terminal size {terminal_size(tty)}"
    time.sleep(0.5)  # the emulator draws what it was sent
    shot = Path(output) / "reminder.png"
    subprocess.run(["import", "-window", "root", "-crop", "500x360+0+0", str(shot)],
                   env=desktop.env(), check=True, capture_output=True)
    assert shot.stat().st_size > 0

    desktop.xdotool("windowfocus", "--sync", window)
    desktop.xdotool("key", "--delay", "100", "y")
    time.sleep(0.3)
    desktop.xdotool("key", "space")  # the medium set is ready: run the backup program
    wait_or_fail("the backup program", (work / "marker").exists)
    wait_or_fail("the window to go away", lambda: desktop.terminal_windows() == [])
    status = run.wait(timeout=10)
    assert status == 0, f"exit {status}: {(work / 'due.err').read_text()}"


def no_emulator_says_so(desktop, work, kelvane, output):
    config = work / "none.kvc"
    write_config(config, dos_name(work / "backup"), 2, 0, [])
    empty = work / "empty"
    empty.mkdir()
    env = desktop.env(PATH=str(empty))
    started = time.monotonic()
    run = start_session_program(desktop, [kelvane, str(config)], env, work, "none")
    status = run.wait(timeout=20)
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
        status = run.wait(timeout=20)
        assert status == 6, f"exit {status}: {(work / 'notify.err').read_text()}"
        wait_or_fail("the notification on the bus",
                     lambda: "no terminal emulator was found" in (work / "monitor.log").read_text(), 5)
        assert desktop.terminal_windows() == []
    finally:
        for p in reversed(started):
            stop(p)


if __name__ == "__main__":
    sys.exit(main())
