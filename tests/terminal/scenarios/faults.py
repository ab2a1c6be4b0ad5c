"""The console failing, pastes, keys typed ahead, resizing."""

from kvterm import UPDATED, days_ago, dos_name, scenario, write_config, write_reader_gone


@scenario
def console_fails(t):
    # Standard output that takes no text: full, closed, a reader that has
    # gone. The run ends at the first write, before any screen and record.
    t.set_up_due()
    write_config(t.path("w.kvc"), dos_name(t.d / "backup"), 3, 7, [days_ago(3)])
    write_reader_gone(t.d)
    for run in (f"kelvane ./{t.cfg} /f > /dev/full", f"kelvane ./{t.cfg} /f >&-",
                f"./reader_gone kelvane ./{t.cfg} /f",
                "kelvane ./w.kvc > /dev/full", "kelvane ./none.kvc > /dev/full"):
        t.fresh_screen()
        t.launch(run)
        t.expect_rc(29)
        # "Runtime error 29" on its own line below the command line.
        lines = t.lines()
        t.expect(lines[2] == f"$ {t.typed}", "the command line is not on line 3")
        for i, want in ((3, "Runtime error 29"), (4, f"<{t.step}:29>")):
            t.expect(lines[i] == want, f"[{run}] line {i + 1}: expected [{want}], shown [{lines[i]}]")
        t.no_shade()
        t.terminal_back()
        t.expect_unchanged(f"[{run}]")
        t.expect(not t.path("marker").exists(), f"the backup program ran after a failed console write: {run}")


@scenario
def paste_ctrl_c(t):
    # 200 refused keys would take 20 s of beeps; Ctrl-C behind them ends at
    # once (the waits give up long before).
    t.start_due()
    t.tm("send-keys", "-l", "--", "x" * 200)
    t.keys("C-c")
    t.expect_rc(130)
    t.check_back()
    t.expect_unchanged("Ctrl-C after a paste")


@scenario
def typeahead(t):
    # What is typed after the key that starts the backup program reaches it.
    t.write_program("backup", """IFS= read -r line < /dev/tty
printf '%s\\n' "$line" > {d}/typed
stty -a < /dev/tty > {d}/stty.child
""")
    t.config()
    t.start()
    t.ask()
    t.to_prepare()
    # One write: the key that starts the program and what follows it.
    t.tm("send-keys", "-l", "--", "xfor the backup\r")
    t.expect_rc(0)
    t.check_back(UPDATED)
    t.expect_entry(2, number=2)
    typed = t.path("typed").read_text() if t.path("typed").exists() else None
    t.expect(typed == "for the backup\n", f"the backup program read {typed!r}")
    t.expect_same_modes("stty.child", "the backup program's modes differ")


@scenario
def resize(t):
    # Five lines fewer: a redraw cuts the top five lines (the terminal alone
    # would cut the bottom ones, below the cursor); back to 25 lines, the
    # whole screen again.
    t.start_due()
    for rows in (25, 20, 25):
        t.tm("resize-window", "-x", "80", "-y", str(rows))
        t.expect_fmt("#{pane_height}", str(rows), "pane height after the resize")
        t.rows = rows
        t.expect_prompt()
    t.keys("n")
    t.expect_rc(0)
    t.check_back()
    t.expect_unchanged("N after resizing")


@scenario
def keys_dropped(t):
    # Keys typed before the end are not typed at the shell's prompt.
    t.start_due()
    t.tm("send-keys", "-l", "--", "xnLEAKED")  # n and the rest come during the beep for x
    t.expect_rc(0)
    t.check_back()
    # check_back typed a command after the run: the shell read anything left
    # over before it.
    t.expect(not t.has("LEAKED"), "keys typed before the end reached the shell")
    t.expect_unchanged("N")
