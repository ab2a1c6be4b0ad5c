"""Runs that end with a note: within the limit, and the missing files."""


from kvterm import dos_name, scenario


@scenario
def within(t):
    t.config(entries=[(1, 3)])
    t.start()
    t.fresh_screen()
    t.launch(f"kelvane ./{t.cfg}")
    t.expect_rc(0)
    t.check_back("  3 days since the last backup, within the 7 day limit.",
                 "  Add a \"/F\" to the command line to force Kelvane to activate.", "")
    t.expect_unchanged("the within-limit run")


@scenario
def missing(t):
    t.start()
    t.fresh_screen()
    t.launch(f"kelvane {t.d}/missing.kvc")
    t.expect_rc(1)
    t.check_back("Kelvane 2.03 Error -", "",
                 "I can't find the requested configuration",
                 "file. The file should probably be on the same",
                 "drive and in the same subdirectory as KELVANE.EXE", "",
                 "The file I was looking for was:", "",
                 dos_name(t.d / "missing.kvc").upper(), "",
                 "If the file doesn't exist, you can create it",
                 "by using the KVCONFIG.EXE program.", "")

    # No file named, and no Kelvane.KVC beside the program (a copy of it).
    t.path("prog").mkdir()
    t.copy_program("prog/kelvane")
    t.fresh_screen()
    t.launch("./prog/kelvane")
    t.expect_rc(2)
    t.check_back("Kelvane 2.03 Error -", "",
                 "You did not specify a configuration file on the",
                 "command line, and the default configuration file",
                 "KELVANE.KVC isn't in the same subdirectory as",
                 "the Kelvane.EXE program. To create this file, you",
                 "should run the KVCONFIG.EXE program.", "")
