"""The file's lock held by another process, and a save killed half-way: the
kernel's locks and signals are the point here."""

import os
import signal
import subprocess
import time

from kvterm import WITH_PID, scenario

WAITING = "waiting up to 5 seconds"


def hold_lock(t, name=None):
    """`flock NAME sleep 600` in the scenario's directory (NAME: the
    scenario's file), until the caller lets go."""
    name = name or t.cfg
    holder = subprocess.Popen(["flock", name, "sleep", "600"], cwd=t.d, start_new_session=True)
    # The lock is held once flock runs its command.
    t.wait("flock holding the lock of " + name,
           lambda: subprocess.run(["flock", "-n", name, "true"], cwd=t.d).returncode == 1)
    return holder


def let_go(holder):
    os.killpg(holder.pid, signal.SIGKILL)
    holder.wait()


@scenario
def lock_held_kvconfig(t):
    t.make_backup()
    t.config()
    holder = hold_lock(t)
    try:
        # The wait is bounded and said on standard error; then kvconfig says
        # that the lock is still held and that nothing was changed.
        started = time.monotonic()
        ran = t.run("kvconfig", f"./{t.cfg}", "--days", "9", timeout=15)
        took = time.monotonic() - started
        t.expect_ran(ran, 101, "kvconfig with the lock held elsewhere")
        t.expect(ran.err.startswith("kvconfig: another program is using ") and WAITING in ran.err.split("\n")[0],
                 f"no word of the wait on standard error: {ran.err!r}")
        last = ran.err.rstrip("\n").split("\n")[-1]
        t.expect(last == f"kvconfig: another program still holds .\\{t.cfg}; nothing was changed",
                 f"the lock still held is not said as such: {ran.err!r}")
        # Its waits add up to the 5 seconds; the run's own time limit bounds it.
        t.expect(took >= 5, f"kvconfig gave up after {took:.1f} s, before its 5 seconds")
        t.expect_unchanged("kvconfig with the lock held")
        # Ctrl-C during the wait ends it at once.
        t.start()
        t.launch(f"kvconfig ./{t.cfg} --days 9")
        t.wait_for(WAITING, "kvconfig's word of the wait")
        t.keys("C-c")
        # Ended by the signal itself, which also ends the shell's command
        # line: its status is asked for after.
        t.wait_for("$ ", "the prompt after Ctrl-C")
        t.launch('echo "status $?"')
        t.expect_rc(0)
        t.expect(t.has("status 130"), "kvconfig did not end with 130 at Ctrl-C")
        t.expect_unchanged("Ctrl-C during kvconfig's wait")
    finally:
        let_go(holder)
    ran = t.run("kvconfig", f"./{t.cfg}", "--days", "9")
    t.expect_ran(ran, 0, "kvconfig once the lock is free")
    t.expect(ran.err == "", f"kvconfig said something with the lock free: {ran.err!r}")


@scenario
def lock_held_after_backup(t):
    t.set_up_due()
    failed = "Error opening output file - .\\" + t.cfg.upper()
    holder = hold_lock(t)
    try:
        # Said on the reminder's screen, then the save fails: nothing recorded.
        t.ask()
        t.answer_yes()
        t.wait_for(WAITING, "the reminder's word of the wait")
        t.expect(t.has("Another program is using"), "the wait is not said on the screen")
        t.expect_rc(101)
        t.check_back(failed)
        t.expect_unchanged("the save with the lock held")
        # Ctrl-C during the wait: the terminal back at once, 130.
        t.ask()
        t.answer_yes()
        t.wait_for(WAITING, "the reminder's word of the wait")
        t.keys("C-c")
        t.expect_rc(130)
        t.check_back()
        t.expect_unchanged("Ctrl-C during the reminder's wait")
        # A termination signal the same way: 143.
        t.ask(WITH_PID)
        t.answer_yes()
        t.wait_for(WAITING, "the reminder's word of the wait")
        os.kill(t.pid(), signal.SIGTERM)
        t.expect_rc(143)
        t.check_back()
        t.expect_unchanged("SIGTERM during the reminder's wait")
    finally:
        let_go(holder)


@scenario
def killed_during_save(t):
    # kvconfig is held in the flush of its temporary (strace delays the
    # call) and killed there: the temporary is left. The next save, under
    # the lock, removes it; one whose writer still runs is kept.
    t.make_backup()
    t.config()
    before = t.listing()
    traced = subprocess.Popen(["strace", "-f", "-o", "/dev/null", "-e", "trace=fsync",
                               "-e", "inject=fsync:delay_enter=30000000", t.kvconfig, f"./{t.cfg}", "--days", "9"],
                              cwd=t.d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        t.wait("the temporary of the held save",
               lambda: any(n.startswith(f".{t.cfg}.kv") for n in os.listdir(t.d)))
        os.killpg(traced.pid, signal.SIGKILL)
        traced.wait()
    finally:
        if traced.poll() is None:
            os.killpg(traced.pid, signal.SIGKILL)
    left = [n for n in os.listdir(t.d) if n.startswith(f".{t.cfg}.kv")]
    t.expect(len(left) == 1, f"the killed save left {left}")
    t.expect_unchanged("the killed save")
    # A temporary of a writer that still runs: held by its flock.
    live = t.path(f".{t.cfg}.kv00beef")
    live.write_bytes(b"")
    keeper = hold_lock(t, live.name)
    try:
        ran = t.run("kvconfig", f"./{t.cfg}", "--days", "9")
        t.expect_ran(ran, 0, "the save after the killed one")
        t.expect(not t.path(left[0]).exists(), f"{left[0]} was not removed by the next save")
        t.expect(live.exists(), "the temporary of a writer that still runs was removed")
    finally:
        let_go(keeper)
    live.unlink()
    t.expect(t.listing() == before, f"files after the saves: {t.listing()}, before {before}")
