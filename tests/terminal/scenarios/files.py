"""Files and the disk."""

import subprocess

from kvterm import scenario


@scenario
def full_disk(t):
    # A save past the file-size limit: reported, the old file intact, no
    # temporary file left.
    t.start_due("(ulimit -f 0; kelvane ./{cfg} /f)")
    before = t.listing()
    t.answer_yes()
    # The backup program, past the limit too, is ended by SIGXFSZ.
    t.wait_for("The backup program failed (signal 25). Record it anyway? (Y/N)", "the question")
    t.keys("y")
    rc = t.wait_rc()
    t.expect(rc == 101, f"exit code of a save past the file-size limit: expected 101, got {rc}"
             + (" (128 + SIGXFSZ: the signal ended the program)" if rc == 153 else ""))
    t.check_back("Error writing output file - .\\" + t.cfg.upper() + " (File too large)")
    t.expect_unchanged("the failed save")
    t.expect(t.listing() == before, f"files left after the failed save: {t.listing()}, before {before}")


@scenario
def sparse_tail(t):
    # A record followed by a 2 GiB hole: read as the record alone, in the
    # memory the record needs, by every report, by a change and by the
    # reminder's save; the tail is gone after a save, as any excess is.
    limited = "ulimit -v 262144; exec "  # 256 MiB of address space
    t.make_backup()
    t.config()
    t.path("plain.kvc").write_bytes(t.original)
    subprocess.run(["truncate", "-s", "2G", str(t.path(t.cfg))], check=True)

    def both(*args):
        runs = [t.run("bash", "-c", limited + " ".join(["kvconfig", f"./{name}", *args]))
                for name in (t.cfg, "plain.kvc")]
        return [r._replace(out=r.out.replace("plain.kvc", t.cfg)) for r in runs]

    for args in (["--check"], ["--show"], ["--metrics"]):
        tailed, plain = both(*args)
        t.expect(tailed.rc == plain.rc and tailed.out == plain.out and tailed.err == "",
                 f"kvconfig {' '.join(args)} reads the file with its tail otherwise than without: "
                 f"{tailed} against {plain}")
    changed = t.run("bash", "-c", limited + f"kvconfig ./{t.cfg} --days 9")
    t.expect_ran(changed, 0, "a change of the file with its tail")
    want = bytearray(t.original)
    want[len(want) - 57:len(want) - 55] = (9).to_bytes(2, "big")
    t.expect(t.path(t.cfg).read_bytes() == bytes(want),
             f"the changed file is not the record alone with the new limit: {t.path(t.cfg).stat().st_size} bytes")

    subprocess.run(["truncate", "-s", "2G", str(t.path(t.cfg))], check=True)
    t.original = t.path(t.cfg).read_bytes()[:len(want)]
    t.start()
    t.ask(f"(ulimit -v 262144; kelvane ./{{cfg}} /f)")
    t.answer_yes()
    t.expect_rc(0)
    t.check_back("  The backup history file has been updated")
    t.expect(t.path(t.cfg).stat().st_size == len(want), "the save kept the tail")
    t.expect(t.path(t.cfg).read_bytes()[:len(want) - 55 + 11] == t.original[:len(want) - 55 + 11],
             "the save changed more than the history")
    t.expect_entry(2, number=2)
