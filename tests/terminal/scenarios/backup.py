"""The backup program: batch files, the PATH, and the errors 3 to 5."""

from kvterm import UPDATED, dos_name, scenario

NOT_EXECUTABLE = ["The specified backup program isn't an executable program.",
                  "Executable program files must end with \".COM\", \".EXE\", or",
                  "\".BAT\". You can fix this by running the KVCONFIG.EXE program.", "",
                  "The specified backup program I'm looking for is:", ""]


def run_backup_of(t, command, run="kelvane ./{cfg} /f"):
    """A due run (started with RUN) with COMMAND as the backup command, Y and
    a key pressed; returns the echo line above the program's output. The
    backup is recorded, the command kept as written."""
    t.config(command)
    t.ask(run)
    t.path("go").unlink(missing_ok=True)
    t.answer_yes(hold=True)
    t.wait_for("backup running", "the backup program's output")
    echo = t.lines()[1]
    t.path("go").touch()
    t.expect_rc(0)
    t.check_back(UPDATED)
    t.expect_entry(2, number=2)
    t.expect_command(command)
    return echo


@scenario
def bat(t):
    # A batch file is a shell script, run by the command interpreter; it
    # needs no execute permission. The echo line shows the command in DOS
    # form; the script gets its words as they were written.
    t.make_backup("night.bat")
    t.path("night.bat").chmod(0o644)
    t.start()
    echo = run_backup_of(t, "night.bat One /home/Ann")
    t.expect_arguments("One /home/Ann")
    t.expect(echo.startswith("Kelvane > C:\\bin\\sh /C ") and echo.endswith("\\NIGHT.BAT ONE /HOME/ANN"),
             f"echo line of the batch run: [{echo}]")


@scenario
def bat_blank(t):
    # The current directory's name holds blanks: the batch file found there
    # still runs, with its words.
    t.path("my  dir").mkdir()
    t.make_backup("my  dir/night.bat")
    t.cfg = "my  dir/kelvane.kvc"
    t.start()
    echo = run_backup_of(t, "night.bat Here", "(cd 'my  dir' && kelvane ./kelvane.kvc /f)")
    t.expect_arguments("Here")
    t.expect(echo.endswith("\\MY  DIR\\NIGHT.BAT HERE"), f"echo line of the batch run: [{echo}]")


@scenario
def path(t):
    t.path("tools").mkdir()
    t.make_backup("tools/mybackup")
    t.start()
    t.shell("export PATH=$PWD/tools:$PATH")
    echo = run_backup_of(t, "mybackup now")
    t.expect_arguments("now")
    want = f"Kelvane > {dos_name(t.d / 'tools')}\\MYBACKUP.EXE NOW"
    t.expect(echo == want, f"echo line of the PATH run: [{echo}], expected [{want}]")


def fatal_run(t, command, code, *report):
    """Y and a key with COMMAND as the backup command end with CODE and the
    error REPORT; nothing is recorded, nothing runs."""
    t.config(command)
    t.ask()
    t.answer_yes()
    t.expect_rc(code)
    t.check_back("Kelvane 2.03 Error -", "", *report)
    t.expect_unchanged(f"[{command}]")
    t.expect(not t.path("marker").exists(), f"[{command}]: a backup program ran")


def dos_error(text):
    return ("A DOS error was reported when I attempted to run the backup",
            f"program. The DOS error code reports \"{text}\"", "", "This backup has not been recorded.")


@scenario
def cannot_start(t):
    t.start()
    t.path("badfmt.exe").write_text("garbage, no program\n")
    t.path("badfmt.exe").chmod(0o755)
    fatal_run(t, "badfmt.exe", 5, *dos_error("Backup program has an invalid format"))
    t.make_backup("broken.exe")
    t.path("broken.exe").chmod(0o644)
    fatal_run(t, "broken.exe all", 5, *dos_error("Access denied"))
    t.make_backup("notes.txt")
    fatal_run(t, "notes.txt", 3, *NOT_EXECUTABLE, "NOTES.TXT")
    fatal_run(t, "nosuch /x", 4,
              "I can't find the backup program specified in the configuration",
              "file. The specified program is:", "",
              "NOSUCH")


@scenario
def escapes(t):
    # ESC, BEL, C1 CSI, a letter above 127, BS and TAB in the command, which
    # the report of error 3 shows: BEL rings, BS and TAB act as on a
    # terminal, everything else is a glyph.
    t.start()
    fatal_run(t, "\x1b]0;HACKED\a\x1b[31mRED\x9b31m\xe9AB\bC\tT.TXT", 3,
              *NOT_EXECUTABLE, "←]0;HACKED←[31MRED¢31MΘAC       T.TXT")
    t.expect_fmt("#{pane_title}", t.title, "window title")
    # Text typed after the run comes out plain.
    t.shell("echo plain text after")
    t.no_attributes("typed after the run")
