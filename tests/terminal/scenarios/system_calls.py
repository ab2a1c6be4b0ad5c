"""Each system call of a save made to fail, or the save killed there, by
strace's fault injection into the real kvconfig: below the host's file
steps, where the host contract suite's faults cannot reach. A run without
faults is traced first; then each call it made on the scenario's files fails
in turn (by its number among the calls of its name, the program doing the
same each run) with EIO and with ENOSPC, and kvconfig is killed (SIGKILL)
there. A full disk that cuts a write short is the real file size limit."""

import os
import resource
import stat
import subprocess

from kvterm import days_ago, scenario, write_config

# The saves: an update of a configuration file under its lock, and a whole
# file written anew over an old one (--metrics --output, which reads the
# configuration file too: those calls are no part of the save).
UPDATE = ("work.kvc", ["./work.kvc", "--days", "9"], None)
CREATE = ("out.prom", ["./work.kvc", "--metrics", "--output", "./out.prom"], "work.kvc")
OLD_OUTPUT = b"old output\n"
MODE = 0o640  # not a new file's mode, so that a replacement that loses it shows


def prepare(w, linked):
    """The scenario's files in W, afresh: a record and an old output, each
    with MODE; LINKED: each name a symbolic link to the file in real/."""
    for name in os.listdir(w):
        path = w / name
        if path.is_dir() and not path.is_symlink():
            for inner in os.listdir(path):
                (path / inner).unlink()
            path.rmdir()
        else:
            path.unlink()
    at = w / "real" if linked else w
    at.mkdir(exist_ok=True)
    write_config(at / "work.kvc", "backup", 3, 7, [days_ago(1)])
    (at / "out.prom").write_bytes(OLD_OUTPUT)
    for name in ("work.kvc", "out.prom"):
        (at / name).chmod(MODE)
        if linked:
            (w / name).symlink_to(f"real/{name}")


def kvconfig(t, w, args, *strace, log=os.devnull, fsize=None):
    """kvconfig ARGS in W under strace with the options STRACE, its trace in
    LOG: (exit code, standard error)."""
    def limit():
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
    # LeakSanitizer cannot run under a tracer.
    env = {"HOME": str(w), "LANG": "C.UTF-8", "PATH": os.environ["PATH"], "ASAN_OPTIONS": "detect_leaks=0"}
    r = subprocess.run(["strace", "-qq", "-y", "-o", str(log), *strace, t.kvconfig, *args], cwd=w, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30, preexec_fn=limit)
    return r.returncode, r.stderr.decode("utf-8", "replace")


def calls_on(w, log, file, read):
    """The calls of a trace on W's files from the first on FILE, but those on
    the file READ: (name, its number among the calls of that name, the
    line)."""
    seen, found = {}, []
    cwd = f"AT_FDCWD<{w}>"
    for line in log.read_text().splitlines():
        name = line.split("(", 1)[0]
        if not name.isidentifier():
            continue
        seen[name] = seen.get(name, 0) + 1
        if str(w) in line.replace(cwd, "AT_FDCWD") and not (read and read in line) and (found or file in line):
            found.append((name, seen[name], line))
    return found


def state(w, file):
    """What a save must keep whole: the file's bytes, its mode, whether its
    name is still a link, and every name in W (no temporary left)."""
    names = sorted(os.listdir(w))
    if (w / "real").is_dir():
        names += sorted("real/" + n for n in os.listdir(w / "real"))
    at = w / file
    return at.read_bytes(), stat.S_IMODE(at.stat().st_mode), at.is_symlink(), names


@scenario
def each_call_of_a_save_fails(t):
    w = t.d / "calls"
    w.mkdir()
    trace = t.d / "trace"
    for file, args, read in (UPDATE, CREATE):
        for linked in (False, True):
            case = f"{args[1]} {'through a link' if linked else 'by its name'}"
            prepare(w, linked)
            old = state(w, file)
            rc, err = kvconfig(t, w, args, "-e", "trace=%file,%desc", log=trace)
            t.expect(rc == 0, f"{case}: the run without faults: exit code {rc}, {err!r}")
            new = state(w, file)
            t.expect(new[0] != old[0] and new[1:] == old[1:], f"{case}: the run without faults left {new}")
            calls = calls_on(w, trace, file, read)
            done = [name for name, _, _ in calls]
            for needed in ("rename", "fsync", "pwrite64", "fchmod", "fchown"):
                t.expect(needed in done, f"{case}: no {needed} in the save's calls {done}")
            # The content reaches the disk before the rename, the directory
            # after it.
            renamed = next(i for i, (name, _, _) in enumerate(calls) if name == "rename")
            before = [line for name, _, line in calls[:renamed] if name == "fsync"]
            after = [line for name, _, line in calls[renamed + 1:] if name == "fsync"]
            folder = w / "real" if linked else w
            t.expect(len(before) == 1 and ".kv" in before[0], f"{case}: the flushes before the rename: {before}")
            t.expect(any(f"<{folder}>)" in line for line in after),
                     f"{case}: no flush of {folder} after the rename: {after}")

            for error in ("EIO", "ENOSPC"):
                for i, (name, number, line) in enumerate(calls):
                    prepare(w, linked)
                    rc, err = kvconfig(t, w, args, "-e", f"trace={name}",
                                       "-e", f"inject={name}:error={error}:when={number}", log=trace)
                    at = f"{case}, {error} at {line}"
                    t.expect("(INJECTED)" in trace.read_text(), f"{at}: the call was not made")
                    now = state(w, file)
                    t.expect(now[1:] == old[1:], f"{at}: left {now[1:]}, expected {old[1:]}")
                    if rc == 0:
                        t.expect(now[0] == new[0], f"{at}: said done, but the file holds {now[0]!r}")
                    else:
                        t.expect(now[0] == old[0], f"{at}: failed (exit code {rc}), the file holds {now[0]!r}")
                        t.expect(err.strip() != "", f"{at}: failed (exit code {rc}) without a word")
                    # What the save gets round: the owner it may not set, all
                    # that comes once the new content is in place, and a
                    # directory that takes no new file (the file rewritten in
                    # place). What it must report: the calls that take the
                    # lock, read the old content and make the new content
                    # and put it there (the lock of the temporary only keeps
                    # clean-ups away).
                    if name == "fchown" or i > renamed or (error == "ENOSPC" and name == "openat" and
                                                           "O_CREAT" in line):
                        t.expect(rc == 0, f"{at}: not got round (exit code {rc}, {err!r})")
                    elif name in ("pwrite64", "fsync", "rename", "fchmod", "ftruncate", "pread64") or \
                            (name in ("openat", "flock") and ".kv" not in line and "O_RDONLY" not in line) or \
                            (name == "openat" and "O_CREAT" in line):
                        t.expect(rc != 0, f"{at}: not reported")

            # A write cut short by a full disk, then one that fails: the old
            # content stays.
            prepare(w, linked)
            rc, err = kvconfig(t, w, args, fsize=len(new[0]) // 2)
            now = state(w, file)
            t.expect(rc != 0 and err.strip() != "" and now == old,
                     f"{case}, a full disk: exit code {rc}, {err!r}, left {now}")

            # Killed at each call: the old content or the new, whole. The next
            # update, under the lock, removes the temporary the killed one
            # left.
            for name, number, line in calls:
                prepare(w, linked)
                rc, err = kvconfig(t, w, args, "-e", f"trace={name}",
                                   "-e", f"inject={name}:signal=KILL:when={number}")
                at = f"{case}, killed at {line}"
                t.expect(rc == -9, f"{at}: exit code {rc}, {err!r}")
                now = state(w, file)
                t.expect(now[0] in (old[0], new[0]) and now[1:3] == old[1:3], f"{at}: left {now[:3]}")
                rc, err = kvconfig(t, w, UPDATE[1])
                t.expect(rc == 0, f"{at}: the next update: exit code {rc}, {err!r}")
                if file == UPDATE[0]:
                    t.expect(state(w, file)[3] == old[3], f"{at}: the next update left {state(w, file)[3]}")
