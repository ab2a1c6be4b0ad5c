"""Files and the disk."""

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
