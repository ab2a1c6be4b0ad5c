"""Names and files where the kernel decides: dot names, names longer than
DOS allows, directories differing in case, named pipes, symbolic and hard
links, permissions (read as nobody where the runs are root's)."""

import os

from kvterm import UPDATED, days_ago, dos_name, read_config, scenario, write_config


@scenario
def dot_name(t):
    # Read exactly as named; a change is refused, as the reminder would not
    # find the file.
    write_config(t.path(".kv.kvc"), "keep me", 2, 7, [days_ago(3)])
    before = t.path(".kv.kvc").read_bytes()
    show = t.run("kvconfig", "./.kv.kvc", "--show")
    t.expect_ran(show, 0, "--show of a dot name")
    t.expect("Backup command: keep me\n" in show.out, f"--show did not show the file: {show.out!r}")
    check = t.run("kvconfig", "./.kv.kvc", "--check")
    t.expect_ran(check, 0, "--check of a dot name")
    t.expect(check.out.startswith("KELVANE OK - 3 days"), f"--check: {check.out!r}")
    change = t.run("kvconfig", "./.kv.kvc", "--days", "14")
    t.expect_ran(change, 2, "a change to a name the reminder cannot reach")
    t.expect_one_line(change.err, "the refusal")
    t.expect(t.path(".kv.kvc").read_bytes() == before, "the dot-named file was changed")


@scenario
def dot_name_made(t):
    # A file is not made under a name the reminder would not find either.
    made = t.run("kvconfig", "./.kvc", "--command", "backup")
    t.expect_ran(made, 2, "a new file under a name the reminder cannot reach")
    t.expect("which hides it from Kelvane" in made.err, f"the refusal says why: {made.err!r}")
    t.expect(not t.path(".kvc").exists(), "the dot-named file was made")


@scenario
def read_only(t):
    # Reading needs only read permission; a change that cannot be written
    # is reported and leaves the file as it was.
    write_config(t.path("ro.kvc"), "keep me", 1, 7, [days_ago(30)])
    t.path("ro.kvc").chmod(0o444)
    before = t.path("ro.kvc").read_bytes()
    check = t.run("kvconfig", "./ro.kvc", "--check", unprivileged=True)
    t.expect_ran(check, 1, "--check of a read-only file 30 days overdue")
    t.expect(check.out.startswith("KELVANE WARNING - 30 days"), f"--check: {check.out!r}")
    show = t.run("kvconfig", "./ro.kvc", "--show", unprivileged=True)
    t.expect_ran(show, 0, "--show of a read-only file")
    t.expect("Backup command: keep me\n" in show.out, f"--show: {show.out!r}")
    change = t.run("kvconfig", "./ro.kvc", "--days", "9", unprivileged=True)
    t.expect_ran(change, 101, "a change to a read-only file")
    t.expect(change.err == "\aError opening output file - .\\ro.kvc (Permission denied: the file may be read, but "
             "not written)\n", f"the save-failure report says why: {change.err!r}")
    t.expect(t.path("ro.kvc").read_bytes() == before, "the read-only file was changed")
    # The reminder opens the file for reading and writing, as DOS does: not
    # found so, and the host's reason on the line after.
    remind = t.run("kelvane", "./ro.kvc", unprivileged=True)
    t.expect_ran(remind, 0, "the reminder on a read-only file")
    t.expect(remind.out.endswith("\aCan't find .\\RO.KVC\nPermission denied: the file may be read, but not "
                                 "written\n"), f"the reminder says why: {remind.out!r}")
    # A folder that takes no new file: the save says so.
    t.path("locked").mkdir(mode=0o555)
    t.path("locked").chmod(0o555)
    new = t.run("kvconfig", "./locked/w.kvc", "--command", "x", unprivileged=True)
    t.expect_ran(new, 101, "a new file in a folder without write permission")
    t.expect(new.err == "\aError opening output file - .\\locked\\w.kvc (Permission denied)\n",
             f"the save-failure report says why: {new.err!r}")


@scenario
def named_pipe(t):
    # A pipe, or a link to one, is no configuration file: refused at once,
    # never waited on.
    os.mkfifo(t.path("f.kvc"))
    os.symlink("f.kvc", t.path("l.kvc"))
    for name in ("./f.kvc", "./l.kvc"):
        for args in (["--check"], ["--show"], ["--days", "3"], ["--command", "x"]):
            what = f"kvconfig {name} {' '.join(args)}"
            ran = t.run("kvconfig", name, *args)
            t.expect_ran(ran, 3, what)
            if args == ["--check"]:
                # A monitoring plugin's UNKNOWN goes to standard output.
                t.expect_one_line(ran.out, what)
                t.expect(ran.out.startswith("KELVANE UNKNOWN - ") and not ran.err,
                         f"{what}: not one UNKNOWN line (out: {ran.out!r}; err: {ran.err!r})")
            else:
                t.expect_one_line(ran.err, what)
        t.expect_ran(t.run("kelvane", name), 1, f"kelvane {name}")


@scenario
def links(t):
    # cfg -> real/cfg; real/cfg/w.kvc -> ../data/w.kvc, which the kernel
    # takes as real/data/w.kvc. A decoy stands where the link's text would
    # lead from the name as written.
    for d in ("real/cfg", "real/data", "data"):
        t.path(d).mkdir(parents=True)
    t.make_backup()
    write_config(t.path("real/data/w.kvc"), dos_name(t.d / "backup"), 3, 7, [days_ago(15)])
    write_config(t.path("data/w.kvc"), "decoy", 1, 1, [])
    decoy = t.path("data/w.kvc").read_bytes()
    os.symlink("real/cfg", t.path("cfg"))
    os.symlink("../data/w.kvc", t.path("real/cfg/w.kvc"))
    change = t.run("kvconfig", "./cfg/w.kvc", "--days", "9")
    t.expect_ran(change, 0, "kvconfig through the links")
    t.expect(read_config(t.path("real/data/w.kvc"))[2] == 9, "the change did not reach the file the links lead to")

    t.cfg = "cfg/w.kvc"
    t.start()
    t.ask()
    t.answer_yes()
    t.expect_rc(0)
    t.check_back(UPDATED)
    command, _, maxdays, entries = read_config(t.path("real/data/w.kvc"))
    t.expect(entries[1][0] == 2, f"the backup was not recorded in the file read: {entries}")
    t.expect(maxdays == 9 and command == dos_name(t.d / "backup"), "the reminder's save lost a setting")
    t.expect(t.path("data/w.kvc").read_bytes() == decoy, "a file other than the one read was written")
    t.expect(t.path("real/cfg/w.kvc").is_symlink() and t.path("cfg").is_symlink(), "a link is no longer a link")


@scenario
def exact_case_directory(t):
    # x/ and X/ both hold w.kvc: the name given in exact case is the one
    # read, whatever the program's own directory is called.
    for d, days in (("x", 5), ("X", 2)):
        t.path(d).mkdir()
        write_config(t.path(f"{d}/w.kvc"), "cmd", 1, 9, [days_ago(days)])
    t.copy_program("x/kelvane")
    ran = t.run(t.path("x/kelvane"), str(t.path("X/w.kvc")))
    t.expect_ran(ran, 0, "the exact-case directory")
    t.expect("2 days since the last backup" in ran.out, f"the other directory's file was read: {ran.out!r}")


@scenario
def long_names(t):
    # A name longer than 8.3 is never cut to another (WORK-LAP.KVC stands
    # ready to be found so).
    write_config(t.path("WORK-LAP.KVC"), "other", 1, 9, [days_ago(2)])
    change = t.run("kvconfig", "./work-laptop.kvc", "--command", "x")
    t.expect_ran(change, 2, "kvconfig with a name longer than 8.3")
    t.expect_one_line(change.err, "the refusal")
    t.expect(not t.path("work-laptop.kvc").exists(), "kvconfig wrote a file the reminder cannot read")
    write_config(t.path("work-laptop.kvc"), "cmd", 1, 9, [days_ago(2)])
    ran = t.run("kelvane", "./work-laptop.kvc")
    t.expect_ran(ran, 1, "kelvane with a name longer than 8.3")
    t.expect("WORK-LAPTOP.KVC" in ran.out, f"the report does not name the file: {ran.out!r}")


@scenario
def dark_directory(t):
    # Write and search permission, no read: the directory's entry cannot be
    # flushed, but the new content is in place, so it is saved.
    t.path("dark").mkdir()
    write_config(t.path("dark/W.KVC"), "cmd", 1, 7, [days_ago(2)])
    t.give_away("dark")
    t.path("dark").chmod(0o300)
    try:
        change = t.run("kvconfig", "./dark/W.KVC", "--days", "5", unprivileged=True)
    finally:
        t.path("dark").chmod(0o755)
    t.expect_ran(change, 0, "a change in a directory without read permission")
    t.expect(change.out == "Wrote .\\dark\\W.KVC\n", f"kvconfig said: {change.out!r}")
    t.expect(read_config(t.path("dark/W.KVC"))[2] == 5, "the change is not in the file")


@scenario
def hard_link(t):
    # Every link sees the new content: the file is rewritten in place.
    write_config(t.path("w.kvc"), "cmd", 1, 7, [days_ago(2)])
    os.link(t.path("w.kvc"), t.path("other.kvc"))
    t.expect_ran(t.run("kvconfig", "./w.kvc", "--days", "5"), 0, "a change to a file with two links")
    t.expect(read_config(t.path("other.kvc"))[2] == 5, "the other link does not see the change")
    links = t.path("w.kvc").stat().st_nlink
    t.expect(links == 2, f"the link count is {links}")


@scenario
def names_that_act_on_a_terminal(t):
    # File names holding a title change and a screen clear, as any user may
    # give them: every output of kvconfig on the terminal writes them
    # escaped, so the title stays and the screen keeps its text.
    write_config(t.path("t\x1b]2;PWNED\x07.kvc"), "keep me", 2, 7, [days_ago(3)])
    write_config(t.path("c\x1b[2Jx.kvc"), "keep me", 2, 7, [days_ago(3)])
    t.path("u\x1b[2J.kvc").write_text("no record\n")
    t.start()
    for command, rc in (("kvconfig ./t*.kvc ./c*.kvc --metrics | tail -n 2", 0), ("kvconfig ./t*.kvc --show", 0),
                        ("kvconfig ./u*.kvc --check", 3), ("kvconfig ./c*.kvc --days 9", 2)):
        t.fresh_screen()
        t.launch(command)
        t.expect_rc(rc)
        t.expect(t.lines()[0] == "shell text before the run", f"[{command}] cleared the screen")
        t.expect(t.fmt("#{pane_title}") == t.title, f"[{command}] set the title: {t.fmt('#{pane_title}')!r}")
        t.expect("\\x1B" in "".join(t.lines()), f"[{command}] shows no escaped name")
