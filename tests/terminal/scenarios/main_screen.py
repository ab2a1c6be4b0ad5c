"""The main screen as the terminal shows it, in each colour mode."""

import datetime

from kvterm import scenario

# The history of the golden screens colour_two_entries and mono_two_entries;
# only their question depends on today's date.
HISTORY = [(1, 1991, 3, 5, 14, 5), (2, 1991, 12, 25, 0, 30)]
DAYS = (datetime.date.today() - datetime.date(1991, 12, 25)).days


def shows_main_screen(t, env, golden, colours):
    t.fresh_screen()
    t.launch(f"{env}kelvane ./{t.cfg} /f")
    t.expect_screen(golden, colours, DAYS)
    t.expect_fmt("#{alternate_on}", "1", "alternate screen while the reminder shows")
    t.expect_answer_cursor(DAYS)
    t.keys("n")
    t.expect_rc(0)
    t.check_back()
    t.expect_unchanged("N")


@scenario
def screen(t):
    t.config(entries=HISTORY, maxdays=14)
    t.start()
    # 16 colours: what tmux's own TERM offers without COLORTERM.
    shows_main_screen(t, "", "colour_two_entries", "16")
    # 24-bit colour: the CGA palette itself.
    shows_main_screen(t, "COLORTERM=truecolor ", "colour_two_entries", "24")
    # Monochrome: intensity as bold, no colour at all.
    shows_main_screen(t, "NO_COLOR=1 ", "mono_two_entries", "mono")


@scenario
def screen_24(t):
    # One line short: the top line is cut, the rest shown one line up.
    t.config(entries=HISTORY, maxdays=14)
    t.start(rows=24)
    shows_main_screen(t, "", "colour_two_entries", "16")
