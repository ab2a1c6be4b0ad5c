"""Names: a current directory that was removed, names beyond ASCII."""

from kvterm import scenario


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
