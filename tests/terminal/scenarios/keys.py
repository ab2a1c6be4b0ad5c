"""The answers at the question: N, Y, R and Esc."""

from kvterm import UPDATED, dos_name, now_stamp, scenario


@scenario
def no(t):
    t.start_due()
    t.expect_prompt()
    t.keys("n")
    t.expect_rc(0)
    t.check_back()
    t.expect_unchanged("N")
    t.expect(not t.path("marker").exists(), "N ran the backup program")


def backup_is_recorded(t, key):
    """KEY and a key at the prepare message run the backup program, which
    gets the terminal in its ordinary modes on a cleared screen; the run is
    recorded on set B, dated now, the entries before it kept."""
    before = now_stamp()
    t.answer_yes(key, hold=True)
    t.wait_for("backup running", "the backup program's output")
    lines = t.lines()
    t.expect(lines[0] == "", "line 1 is not cleared for the backup program")
    echo = f"Kelvane > {dos_name(t.d / 'backup').upper()}.EXE"
    t.expect(lines[1] == echo, f"echo line of the backup run: [{lines[1]}], expected [{echo}]")
    t.expect(lines[2] == "backup running", "the backup program's output is not on line 3")
    t.no_shade("the reminder's screen is still showing during the backup run")
    t.expect_fmt("#{cursor_flag}", "1", "cursor visible during the backup run")
    t.expect_same_modes("stty.child", "the backup program's terminal modes are not the ordinary ones")
    t.path("go").touch()
    t.expect_rc(0)
    after = now_stamp()
    t.check_back(UPDATED)
    t.expect_arguments("")
    t.expect_entry(1, same=t.history[0])
    t.expect_entry(2, number=2, dated=(before, after))
    t.expect_entry(3, same=(0,) * 6)
    t.expect_command(dos_name(t.d / "backup"))


@scenario
def yes(t):
    t.start_due(entries=[(1, 15, 9, 30)])
    backup_is_recorded(t, "y")


@scenario
def redo(t):
    # R records over the last entry (set B) instead of adding one.
    t.start_due(entries=[(1, 20, 9, 0), (2, 15, 8, 15)])
    backup_is_recorded(t, "r")


@scenario
def esc(t):
    t.start_due()
    t.keys("y")
    t.wait_for('Prepare backup "B"', "the prepare message")
    t.keys("Escape")
    t.expect_prompt()
    t.keys("n")
    t.expect_rc(0)
    t.check_back()
    t.expect_unchanged("Esc and N")
    t.expect(not t.path("marker").exists(), "the backup program ran after Esc")
