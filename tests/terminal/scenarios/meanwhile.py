"""Other writers and other hands while the reminder runs: the file swapped or
changed during the backup, two kvconfigs at once, reminders at once."""

import subprocess

from kvterm import UPDATED, WAIT_GO, read_config, scenario


def swapped_run(t, body, rc, *report):
    """The backup program runs BODY in the scenario's directory; the run ends
    with RC and REPORT below the banner. No file but the configuration's name
    is written to."""
    t.write_program("backup", "cd {d} || exit 1\n" + body + "\n")
    t.config()
    t.path("victim.txt").write_text("victim\n")
    t.ask()
    t.answer_yes()
    t.expect_rc(rc)
    t.check_back(*report)
    t.expect(t.path("victim.txt").read_text() == "victim\n", f"[{body}]: the record went into another file")


@scenario
def swapped_during_backup(t):
    # The name now leads elsewhere: nothing is written, and the run says so.
    t.start()
    failed = "Error opening output file - .\\" + t.cfg.upper()
    for body in (f"ln -sf victim.txt {t.cfg}", f"rm {t.cfg}; mkfifo {t.cfg}", f"rm {t.cfg}; mkdir {t.cfg}"):
        swapped_run(t, body, 101, failed)
        t.shell(f"rm -rf {t.cfg}")
    # Simply gone: made anew under its name.
    swapped_run(t, f"rm {t.cfg}", 0, UPDATED)
    t.expect(t.path(t.cfg).is_file() and not t.path(t.cfg).is_symlink(), "the gone file was not made anew")
    t.expect_entry(2, number=2)


@scenario
def damaged_during_backup(t):
    # The file damaged while the backup ran: rewritten from what was read,
    # with the backup; its closing line, the first after the full screen and
    # longer than most, stands whole on one line.
    t.start()
    swapped_run(t, f"printf 'damaged' > {t.cfg}", 0,
                "  The backup history file was damaged during the backup and has been rewritten")
    t.expect_entry(1, same=t.history[0])
    t.expect_entry(2, number=2)


@scenario
def changed_during_backup(t):
    # kvconfig changes the limit while the backup runs, and from the second
    # round on again, in a loop, while the reminder saves: no change of
    # either program is lost.
    t.start()
    for round in range(1, 5):
        t.path("loop.done").unlink(missing_ok=True)
        if round == 1:
            after, expected = "touch {d}/loop.done", 30
        else:
            after, expected = ("setsid sh -c 'for i in $(seq 1 40); do kvconfig ./kelvane.kvc --days $((100 + i))"
                               " >/dev/null || exit 1; done; touch loop.done' &"), 140
        t.write_program("backup", "cd {d} || exit 1\nkvconfig ./kelvane.kvc --days 30 >/dev/null\n" + after + "\n")
        t.config()
        t.ask()
        t.answer_yes()
        t.expect_rc(0)
        t.check_back(UPDATED)
        t.wait("the kvconfig loop", lambda: t.path("loop.done").exists())
        maxdays = read_config(t.path(t.cfg))[2]
        t.expect(maxdays == expected, f"round {round}: a kvconfig change was lost (limit {maxdays})")
        t.expect_entry(2, number=2)


@scenario
def two_kvconfigs(t):
    # Two changes at once, a hundred times: both always take effect.
    t.config("cmd0", entries=(), cycles=1, maxdays=0)
    lost, failed = [], set()
    for i in range(1, 101):
        runs = [subprocess.Popen([t.kvconfig, f"./{t.cfg}", *args], cwd=t.d, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, encoding="utf-8", errors="replace")
                for args in (["--days", str(i)], ["--command", f"cmd{i}"])]
        for run in runs:
            _, err = run.communicate(timeout=5)
            if run.returncode != 0:
                failed.add(f"exit code {run.returncode}: {err.strip()}")
        command, _, maxdays, _ = read_config(t.path(t.cfg))
        if (command, maxdays) != (f"cmd{i}", i):
            lost.append(i)
    t.expect(not lost and not failed, f"{len(lost)} of 100 rounds lost a change: {lost} {sorted(failed)}")


@scenario
def reminders_at_once(t):
    # Three reminders name set B on screen; every backup is recorded, each
    # as set B. (Three, as a reminder that wrote its own history twice over
    # instead of the file's would leave two entries B as well.)
    t.write_program("backup", f'echo "backup running"\n{WAIT_GO}\n')
    t.config()
    panes = [t, t.another_pane("two"), t.another_pane("three")]
    for pane in panes:
        pane.cfg = t.cfg if pane is t else f"../{t.cfg}"
        pane.start()
        pane.ask()
        pane.to_prepare()
    for pane in panes:
        pane.keys("Enter")
        pane.wait_for("backup running", "the backup program")
    t.path("go").touch()
    for pane in panes:
        pane.expect_rc(0)
        pane.check_back(UPDATED)
    numbers = [e[0] for e in t.entries()]
    t.expect(numbers == [1, 2, 2, 2, 0], f"entries hold sets {numbers}, not 1 2 2 2 (A B B B)")
