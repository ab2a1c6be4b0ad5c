"""The backup program as a person names it on this host (an absolute path,
~/, a path relative to the current directory), stored by kvconfig in the
form the reminder runs: each run from another directory, where a relative
name would mean something else."""

import os

from kvterm import make_backup, read_config, scenario, write_program


def run_stored(t, config, tools, what):
    """The reminder started elsewhere on CONFIG runs the program in TOOLS."""
    marker = tools / "marker"
    if marker.exists():
        marker.unlink()
    t.ask(f"kelvane ../{config.name} /f")
    t.keys("y")
    t.wait_for("Prepare your backup", "the prepare message")
    t.keys("Enter")
    t.expect_rc(0)
    t.expect(marker.exists(), f"{what}: the backup program did not run")
    t.expect(marker.read_text() == "--verbose\n", f"{what}: the program's words: {marker.read_text()!r}")


@scenario
def program_forms(t):
    tools = t.path("tools")
    tools.mkdir()
    make_backup(tools)
    t.path("elsewhere").mkdir()
    t.start()
    t.shell("cd elsewhere")
    config = t.path("w.kvc")
    for typed, what in ((f"{tools}/backup", "an absolute path"),
                        ("~/tools/backup", "a path under ~/"),
                        ("tools/backup", "a path relative to the current directory"),
                        ("./tools/../tools/backup", "with . and ..")):
        ran = t.run("kvconfig", str(config), "--command", f"{typed} --verbose", "--days", "7")
        t.expect_ran(ran, 0, f"kvconfig --command {typed}")
        stored = read_config(config)[0]
        t.expect(stored == "C:" + str(tools).replace("/", "\\") + "\\backup --verbose",
                 f"{what}: stored as {stored!r}")
        run_stored(t, config, tools, what)


@scenario
def program_refused(t):
    # Each is refused at once, in one line, and nothing is written: the
    # reminder would end with error 3 or 4, or run another program.
    tools = t.path("tools")
    tools.mkdir()
    write_program(tools, "save.sh", "exit 0\n")
    write_program(tools, "bk", "exit 0\n")
    write_program(tools, "bk.com", "exit 0\n")  # what the reminder tries first for bk
    (tools / "notes").write_text("not a program\n")
    latin1 = os.fsencode(str(t.path(""))) + b"jos\xe9"
    os.mkdir(latin1)
    write_program(os.fsdecode(latin1), "backup", "exit 0\n")
    t.path("elsewhere").mkdir()
    config = t.path("w.kvc")
    for typed, why in (("tools/save.sh", "is not a name Kelvane runs"),
                       ("tools/none", "is no program that Kelvane finds there"),
                       ("tools/notes", "is no program that Kelvane finds there"),
                       ("./tools", "is no program that Kelvane finds there"),  # a directory
                       ("tools/bk", f"Kelvane would run {tools}/bk.com for "),
                       ("~nobody/bin/backup", "only ~/ is taken for a home folder"),
                       ("tools\\x/backup", "holds a backslash"),
                       (os.fsdecode(b"jos\xe9/backup"), "holds bytes that are not UTF-8")):
        ran = t.run("kvconfig", str(config), "--command", typed, "--days", "7")
        t.expect_ran(ran, 2, f"kvconfig --command {typed!r}")
        t.expect(why in ran.err, f"{typed!r}: {ran.err!r}")
        t.expect_one_line(ran.err, f"{typed!r}")
        t.expect(not config.exists(), f"{typed!r}: a file was written")
