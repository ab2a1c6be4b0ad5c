#!/usr/bin/env python3
"""Runs the terminal scenarios (see kvterm.py) in parallel.

    run.py KELVANE KVCONFIG [SCENARIO...]

Exit code 0 when all pass, 1 when one fails, 2 on wrong use, 77 (skipped)
when tmux is not installed.
"""

import concurrent.futures
import importlib
import os
import shutil
import sys
import tempfile
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # nothing written into the source tree
import kvterm  # noqa: E402

SKIPPED = 77


def run_one(name, base, kelvane, kvconfig):
    t = kvterm.Term(base / name, kelvane, kvconfig)
    try:
        kvterm.SCENARIOS[name](t)
        return None
    except kvterm.Failure as failure:
        return f"  {failure}\n{t.dump()}"
    except Exception:  # a fault of the scenario itself
        return traceback.format_exc()
    finally:
        t.stop()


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
    for module in sorted((HERE / "scenarios").glob("*.py")):
        importlib.import_module(f"scenarios.{module.stem}")
    names = argv[3:] or list(kvterm.SCENARIOS)
    unknown = [n for n in names if n not in kvterm.SCENARIOS]
    if unknown:
        print(f"no such scenario: {' '.join(unknown)}", file=sys.stderr)
        return 2

    os.environ["LC_ALL"] = "C.UTF-8"
    # Short, dot-free paths: the configuration's directory part is a DOS one.
    base = Path(tempfile.mkdtemp(prefix="kvt", dir="/tmp"))
    base.chmod(0o755)  # reachable by the unprivileged runs
    jobs = int(os.environ.get("KELVANE_TERMINAL_JOBS", "6"))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = {n: pool.submit(run_one, n, base, kelvane, kvconfig) for n in names}
    failed = False
    for name, result in results.items():
        problem = result.result()
        print(f"ok {name}" if problem is None else f"FAIL {name}\n{problem}")
        failed |= problem is not None
    if failed or os.environ.get("KEEP_BASE") == "1":
        print(f"the scenarios' files are kept in {base}")
    else:
        shutil.rmtree(base)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
