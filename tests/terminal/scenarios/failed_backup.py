"""A backup program that fails: the question whether to record it anyway."""

from kvterm import UPDATED, scenario

QUESTION = "Record it anyway? (Y/N)"


def failing_run(t, end):
    """A due run whose backup program prints a line and ends with END (a
    shell command); Y and a key start it, and the question is waited for."""
    t.write_program("backup", f'echo "backup failing"\n{end}\n')
    t.config()
    t.start()
    t.ask()
    t.answer_yes()
    t.wait_for(QUESTION, "the question after the failed backup program")


@scenario
def failed_backup_recorded(t):
    # Exit code 3: the main screen again with the question in its box, the
    # cursor in the answer cell; Y records the backup as ever.
    failing_run(t, "exit 3")
    t.expect_screen("prompt_backup_failed", text={10: None})
    t.expect_fmt("#{cursor_flag},#{cursor_x},#{cursor_y}", "1,71,20", "cursor in the answer cell")
    t.keys("y")
    t.expect_rc(0)
    t.check_back(UPDATED)
    t.expect_entry(2, number=2)


@scenario
def failed_backup_not_recorded(t):
    # Killed by a signal: the question names it; Esc records nothing and
    # ends with 7, the reason left on the console.
    failing_run(t, "kill -KILL $$")
    t.expect(t.has("The backup program failed (signal 9). " + QUESTION), "the question names the signal")
    t.keys("Escape")
    t.expect_rc(7)
    t.check_back("  The backup program failed (signal 9); this backup has not been recorded")
    t.expect_unchanged("a failed backup not recorded")
