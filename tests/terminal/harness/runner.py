"""Runs scenarios in parallel, each in a directory and a pane of its own,
and reports each as it ended: `ok NAME`, or `FAIL NAME` with the failure and
the pane as it was then."""

import concurrent.futures
import traceback
from pathlib import Path

from harness.pane import Failure


def run_one(fn, make, d):
    t = make(d)
    try:
        fn(t)
        return None
    except Failure as failure:
        return f"  {failure}\n{t.dump()}"
    except Exception:  # a fault of the scenario or of the driver
        return traceback.format_exc()
    finally:
        t.stop()


def run(scenarios, make, base, jobs, prefix=""):
    """Runs SCENARIOS (name: function of the pane) in JOBS threads, the pane
    of each made by MAKE(directory) in BASE/NAME; names are reported with
    PREFIX. Returns the names of those that failed."""
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = {name: pool.submit(run_one, fn, make, Path(base) / name.replace("/", "_"))
                   for name, fn in scenarios.items()}
    failed = []
    for name, result in results.items():
        problem = result.result()
        print(f"ok   {prefix}{name}" if problem is None else f"FAIL {prefix}{name}\n{problem}", flush=True)
        if problem is not None:
            failed.append(name)
    return failed
