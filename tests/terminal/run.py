#!/usr/bin/env python3
"""Runs the terminal scenarios (see kvterm.py) in parallel.

    run.py KELVANE KVCONFIG [SCENARIO...]

Exit code 0 when all pass, 1 when one fails, 2 on wrong use, 77 (skipped)
when tmux is not installed.
"""

import os
import shutil
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # nothing written into the source tree
import kvterm  # noqa: E402
from harness import runner  # noqa: E402

SKIPPED = 77


def main(argv):
    if len(argv) < 3:
        print(f"usage: {argv[0]} KELVANE KVCONFIG [SCENARIO...]", file=sys.stderr)
        return 2
    if shutil.which("tmux") is None:
        print("tmux is not installed: terminal runs skipped")
        return SKIPPED
    kelvane, kvconfig = (os.path.realpath(p) for p in argv[1:3])
    for program in (kelvane, kvconfig):
        if not os.access(program, os.X_OK):
            print(f"not an executable program: {program}", file=sys.stderr)
            return 2
    scenarios = kvterm.load_scenarios()
    names = argv[3:] or list(scenarios)
    unknown = [n for n in names if n not in scenarios]
    if unknown:
        print(f"no such scenario: {' '.join(unknown)}", file=sys.stderr)
        return 2

    os.environ["LC_ALL"] = "C.UTF-8"
    # Short, dot-free paths: the configuration's directory part is a DOS one.
    base = Path(tempfile.mkdtemp(prefix="kvt", dir="/tmp"))
    base.chmod(0o755)  # reachable by the unprivileged runs
    jobs = int(os.environ.get("KELVANE_TERMINAL_JOBS", "6"))
    failed = runner.run({n: scenarios[n] for n in names}, lambda d: kvterm.Term(d, kelvane, kvconfig),
                        base, jobs)
    if failed or os.environ.get("KEEP_BASE") == "1":
        print(f"the scenarios' files are kept in {base}")
    else:
        shutil.rmtree(base)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
