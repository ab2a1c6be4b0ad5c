"""What the runs of real programs share: failures gathered, waits, and the
programs they start stopped."""

import os
import shutil
import signal
import subprocess
import time

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def finish(work, passed):
    """The exit status of a run whose files are in `work`: kept for a look
    when something failed, else removed."""
    if failures:
        print(f"{len(failures)} failures; files kept in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print(passed)
    return 0


def wait_for(what, probe, timeout=60, step=0.25):
    """probe() until it gives something true; that, or None after `timeout`."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = probe()
        if got:
            return got
        time.sleep(step)
    print("timed out waiting for", what, flush=True)
    return None


def wait_or_fail(what, probe, timeout=60, seen=None, step=0.05):
    """As wait_for, but a timeout is an AssertionError, which tells what
    seen() gives then."""
    got = wait_for(what, probe, timeout, step)
    if not got:
        raise AssertionError("timed out waiting for " + what + (f" ({seen()})" if seen else ""))
    return got


def stop(p, grace=10, group=False):
    """Ends `p`: SIGTERM, SIGKILL after `grace` seconds; with `group` (for a
    process started in a session of its own) whatever is left of its process
    group too."""
    if p is None:
        return
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(grace)
        except subprocess.TimeoutExpired:
            p.kill()
    if group:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    p.wait()
