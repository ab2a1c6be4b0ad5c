"""Names: a current directory that was removed, names beyond ASCII."""

from kvterm import dos_name, make_backup, read_config, scenario


@scenario
def removed_folder(t):
    # In a folder that was removed, a relative name leads nowhere: never to
    # the root of the file system (where ./etc/dpkg/dpkg.cfg would be found).
    t.start()
    t.shell("mkdir gone && cd gone && rmdir ../gone")
    t.fresh_screen()
    t.launch("kelvane ./etc/dpkg/dpkg.cfg")
    t.expect_rc(1)
    t.expect(t.has(".\\ETC\\DPKG\\DPKG.CFG"), "the error names the file as given")
    why = "is relative to the current directory, which no"
    for command, rc in (("kvconfig ./etc/dpkg/dpkg.cfg --show", 3),
                        ("kvconfig ./w.kvc --command b.bat --days 9", 2),
                        ("kvconfig ./w.kvc --check", 3)):
        t.fresh_screen()
        t.launch(command)
        t.expect_rc(rc)
        t.expect(t.has(why), f"[{command}] says why")
    t.shell("test ! -e /w.kvc")


@scenario
def beyond_ascii(t):
    # A home folder, a file, a PATH entry and a parameter named beyond
    # ASCII: the screen shows their code page 437 characters, the disk and
    # the backup program get them in UTF-8.
    home = t.path("M\u00fcller")
    (home / "bin").mkdir(parents=True)
    make_backup(home / "bin")
    t.start()
    t.shell("cd M\u00fcller && PATH=$PWD/bin:$PATH")
    t.shell("kvconfig ./b\u00fcro.kvc --command 'backup Gr\u00f6\u00dfe' --days 7")
    t.ask("kelvane ./B\u00fcRO.kvc")
    t.expect(t.has("Backup History - B\u00fcRO.KVC"), "the title names the file in its own characters")
    (home / "bin" / "hold").touch()
    t.keys("y")
    t.wait_for("Prepare your backup", "the prepare message")
    t.keys("Enter")
    t.wait_for("backup running", "the backup program's output")
    echo = t.lines()[1]
    # The PATH entry keeps its case; the parameters are upper-cased, a-z only.
    want = "Kelvane > " + dos_name(home / "bin") + "\\BACKUP.EXE GR\u00f6\u00dfE"
    t.expect(echo == want, f"echo line: [{echo}], expected [{want}]")
    (home / "bin" / "go").touch()
    t.expect_rc(0)
    marker = (home / "bin" / "marker").read_text(encoding="utf-8")
    t.expect(marker == "Gr\u00f6\u00dfe\n", f"the backup program's words: {marker!r}")
    names = sorted(p.name for p in home.iterdir())
    t.expect(names == ["bin", "b\u00fcro.kvc"], f"files beside the configuration: {names}")
    t.expect(read_config(home / "b\u00fcro.kvc")[3][0][0] == 1, "the backup is recorded in b\u00fcro.kvc")

    # A missing name is reported in the same characters.
    t.fresh_screen()
    t.launch("kelvane ./gr\u00fcn.kvc")
    t.expect_rc(1)
    t.expect(t.has(".\\GR\u00fcN.KVC"), "the error names the file in its own characters")
