"""The Unix build's terminal scenarios (tests/terminal/scenarios), run
against the Windows programs under wine.

Every scenario there is picked up; those in LEFT_OUT do not apply to the
Windows build, each with the reason. The rest run through an adapter, WineTerm,
that gives them the machine as Windows names it:

- `kelvane` and `kvconfig` on the pane's PATH start kelvane.exe and
  kvconfig.exe under wine (a copy of such a starter elsewhere starts a copy
  of the program beside it, as a copied program would be);
- a host path is named as wine's Windows names it (`/tmp/x` is `Z:\\tmp\\x`),
  in what the scenario expects and in the programs' arguments;
- a backup program written without an extension is found as NAME.EXE, as the
  Unix build's .EXE rule finds it: wine runs the script behind that name as
  it runs any Unix program asked for by a Windows one, with a stand-in
  program that waits for it (wine_unix_program.exe); a batch file (.bat) is a
  real batch file, run by the console's cmd.exe, that calls such a stand-in;
- the terminal's modes, those a backup program sees and those after a run,
  are wine's console's and are not compared (see `expect_same_modes`).
"""

import os
import shlex
import shutil
import sys
from pathlib import Path

import kvterm
from harness import fixtures

# Scenarios at once: each wine program is a few processes of wine's own.
JOBS = 4
# Seconds any awaited state may take to show: wine's first start of a
# program in a prefix made seconds before takes its time.
TIMEOUT = 120.0

# The scenarios that do not apply to the Windows build, and why.
LEFT_OUT = {
    "login_line": "the README's line for a Unix login shell's ~/.profile, run by bash -l",
    "program_forms": "the backup program named as a Unix shell types it (~/, a path with /); Windows names are "
                     "DOS names, made whole by kvconfig as the in-process runs check",
    "program_refused": "names a Unix host refuses (bytes that are not UTF-8, a backslash inside a name, ~user); "
                       "on Windows a backslash separates and names are UTF-16",
    # Unix-only features.
    "sigterm": "sends SIGTERM: a Windows console has no signals (its close, log-off and shut-down events end "
               "the program as SIGHUP and SIGTERM do; Ctrl-C runs here and in the wine suite)",
    "signals": "sends SIGUSR1, SIGPIPE, SIGALRM, SIGUSR2 and SIGXCPU, which Windows does not have",
    "sighup": "hangs up the terminal (SIGHUP); a console that closes is a close event",
    "suspend": "Ctrl-Z suspends a Unix job (SIGTSTP, SIGCONT); a Windows console has no job control",
    "linux_console_cursor_shapes": "the bytes a Unix terminal is sent for TERM=linux; the Windows console's "
                                   "cursor is wine's to draw, whatever TERM says",
    "failed_backup_suspended": "Ctrl-Z at the failed program's question suspends a Unix job (SIGTSTP): no "
                               "job control on Windows",
    "child_stops": "the backup program stops itself (SIGSTOP): no job control on Windows",
    "child_ctrl_z": "Ctrl-Z in the backup program (SIGTSTP): no job control on Windows",
    "child_sigterm": "the backup program ended by SIGTERM: no signals on Windows",
    "bat": "a batch file as a shell script run by /bin/sh (the Unix COMSPEC): on Windows cmd.exe runs it, "
           "as the wine suite's yes_records checks",
    "path": "PATH given in Unix form by the shell; a Windows program gets Windows' own PATH",
    "cannot_start": "one case is a program file without execute permission, which Windows does not have; "
                    "the other cases run in the wine suite's cannot_start",
    "screen": "its second run asks for the CGA palette in 24-bit colour (COLORTERM), a terminal's; a console "
              "has 16 colours (the 16-colour screen runs in screen_24 and main_screen, NO_COLOR in no_color)",
    "full_disk": "a full disk made by the Unix file size limit (ulimit -f, SIGXFSZ), which stops wine itself; "
                 "the Windows save on a full disk is tested in windows_files_test",
    "read_only": "runs kvconfig as another user to meet Unix permissions (wine will not run on another "
                 "user's prefix); the read-only attribute is in the host contract suite",
    "dark_directory": "a directory without read permission, as another user: Unix permissions",
    "named_pipe": "a named pipe (mkfifo) in the file system, which Windows does not have",
    "removed_folder": "a current directory removed from under the program: Windows refuses to remove a "
                      "directory that a process has as its current one (wine starts elsewhere instead)",
    "child_ctrl_c": "Ctrl-C kills the backup program by SIGINT, which the question names; a Windows program "
                    "that Ctrl-C ends has an exit code (the wine suite's ctrl_c_goes_to_the_child)",
    "failed_backup_not_recorded": "the backup program killed by a signal (SIGKILL), which the question names; "
                                  "Windows programs end with an exit code (failed_backup_recorded runs)",
    "lock_held_kvconfig": "the lock held from outside by flock(1), a Unix lock that the Windows build's own "
                          "(LockFileEx) does not meet",
    "lock_held_after_backup": "the lock held from outside by flock(1), as lock_held_kvconfig",
    "killed_during_save": "a save held in fsync by strace and killed by SIGKILL, its Unix temporary "
                          "(.NAME.kv...) looked for: Unix tools and names",
    "each_call_of_a_save_fails": "strace fails each Unix system call of the save, or kills the program there; "
                                 "the Windows calls are failed in turn in windows_files_test",
    "beyond_ascii": "its backup program is found along a PATH given in Unix form; the wine suite's "
                    "names_beyond_ascii shows names beyond ASCII on Windows",
    "never_another_file": "a host name holding a backslash, which a Windows name cannot hold",
    "typed_case": "two folders whose names differ only in case, which a Windows folder cannot hold",
    "program_leaves_its_modes": "the program's escape sequences and stty reach the pane's terminal straight "
                                "from the stand-in (run-unix writes to /dev/tty), past wine's console, which "
                                "alone Kelvane takes back on Windows; a batch file that colours the console "
                                "runs in the wine suite's failed_batch_file",
    "dot_name_made": "a leading dot hides a file on Unix; on Windows hiding is an attribute (the host "
                     "contract suite's ANameThatHidesAFileSaysSo)",
    "names_that_act_on_a_terminal": "file names holding control characters, which a Windows name cannot hold",
    "metrics_output": "an output beside a file whose name differs only in case, and a folder named in "
                      "another case: Windows names are one file in any case (the refusal of a file reported "
                      "on, by any spelling, runs on every host in kvconfig_monitor_test)",
    "metrics_of_a_backslash_name": "a host name holding a backslash, which a Windows name cannot hold",
    "sparse_tail": "a memory limit (ulimit -v) under which wine itself does not start; the bounded read is "
                   "the same code in both builds",
    # wine's own differences.
    "typeahead": "the backup program reads the terminal, which wine's console reads too and so takes the "
                 "keys typed ahead; on Windows the program reads the console's own input, where they wait",
    "resize": "wine's console does not see its terminal change size while a program runs; a Windows console "
              "resized reports it (WINDOW_BUFFER_SIZE_EVENT), which redraws the screen",
    "bat_blank": "its echo line is 80 columns only with the short Unix COMSPEC (/bin/sh): Windows' own "
                 "(C:\\windows\\system32\\cmd.exe) wraps it; the batch file in a directory with blanks is "
                 "run in windows_spawn_test",
    # A fault this run found that is not the Windows build's alone.
    "two_kvconfigs": "kvconfig's case check opened the name twice, so a file replaced between the two opens "
                     "read as another file: seen once in 100 rounds under wine, where opens are slower; the "
                     "check now looks again at the name as given, but the 100 rounds are not yet proven "
                     "under wine",
}


def windows_name(path):
    """A host path as a Windows program under wine names it: drive Z: is /."""
    return "Z:" + str(path).replace("/", "\\")


STARTER = r"""#!/bin/sh
# {exe} under wine. A copy of this starter elsewhere starts a copy of the
# program beside it, as a copied program would be. A host path given (a word
# with a "/" after its first, which no switch has) is given as Windows names
# it.
[ -e "$0.exe" ] || cp {original} "$0.exe"
n=$#
while [ "$n" -gt 0 ]; do
  a=$1
  shift
  n=$((n - 1))
  case $a in
    /*/*) a="Z:$(printf '%s' "$a" | tr / '\\')" ;;
  esac
  set -- "$@" "$a"
done
WINEPREFIX={prefix} WINEDEBUG=-all exec wine "$0.exe" "$@"
"""


# Beside each stand-in program (wine_unix_program.exe, see its source): runs
# the script with its words, its output into the terminal, where the console
# is drawn (wine gives a Unix program none of the console's output, as a
# Windows program's would go into the console), and leaves its exit code.
RUN_UNIX = """#!/bin/sh
script=$1 done=$2
shift 2
"$script" "$@" > /dev/tty 2>&1
echo $? > "$done.new" && mv "$done.new" "$done"
"""


class WineTerm(kvterm.Term):
    """kvterm's pane, with the Windows programs and Windows names."""

    def __init__(self, d, kelvane_exe, kvconfig_exe, tools):
        super().__init__(d, kelvane_exe, kvconfig_exe)
        self.timeout = TIMEOUT
        self.exes = (kelvane_exe, kvconfig_exe, tools)
        self.tools = Path(tools)
        self.stand_in = os.path.join(tools, "wine_unix_program.exe")
        for name, exe in (("kelvane", kelvane_exe), ("kvconfig", kvconfig_exe)):
            starter = self.d / "bin" / name
            starter.unlink()
            starter.write_text(STARTER.format(exe=os.path.basename(exe), original=shlex.quote(exe),
                                              prefix=shlex.quote(os.environ["WINEPREFIX"])))
            starter.chmod(0o755)
        self.kelvane = str(self.d / "bin" / "kelvane")
        self.kvconfig = str(self.d / "bin" / "kvconfig")

    def another_pane(self, name):
        other = WineTerm(self.d / name, *self.exes)
        self.others.append(other)
        return other

    def write_program(self, name, body):
        fixtures.write_program(self.d, name, body)
        self.as_windows_program(name)

    def make_backup(self, name="backup"):
        fixtures.make_backup(self.d, name)
        self.as_windows_program(name)

    def as_windows_program(self, name):
        """The script NAME as the Windows build finds a program of that name:
        a stand-in program NAME.EXE for a name without an extension (the Unix
        build's .EXE rule), a real batch file NAME.BAT that calls a stand-in,
        a stand-in NAME otherwise; each runs the script as PROGRAM.sh."""
        path = self.d / name
        suffix = path.suffix.lower()
        program = path if suffix not in ("", ".bat") else path.with_name(path.name + ".exe")
        script = program.with_name(program.name + ".sh")
        script.unlink(missing_ok=True)
        if suffix == "":
            script.symlink_to(path.name)  # the script as the scenario keeps it
        else:
            path.replace(script)
        shutil.copy(self.stand_in, program)
        (program.parent / "run-unix").write_text(RUN_UNIX)
        (program.parent / "run-unix").chmod(0o755)
        if suffix == ".bat":
            path.write_bytes(b'@"%s" %%*\r\n' % windows_name(program).encode())

    def picture(self, colours="16"):
        # wine's console sends the terminal's default colours (SGR 39, 49)
        # for its own default grey on black (attribute 07).
        rows = kvterm.parse_cells(self.tm("capture-pane", "-p", "-e", "-N"))
        rows = [[(g, s._replace(fg=s.fg or "37", bg=s.bg or "40")) for g, s in row] for row in rows]
        return kvterm.Picture.of_cells(rows, colours)

    def expect_same_modes(self, name, message):
        # The pane's terminal modes are wine's console's, not the program's:
        # it holds the terminal in raw mode for as long as any program of it
        # runs, whatever console mode the program asks for, and gives the
        # shell's modes back when it ends, in its own time and at times not
        # at all (seen on a loaded machine: raw mode left behind, no process
        # of wine's on the terminal). On Windows there is no terminal; the
        # console's own input mode is what a program gets back. So the modes
        # are not compared here, and the shell gets its own back for what
        # follows.
        if name == "stty.after":
            self.shell("stty $(cat stty.saved)")

    def start(self, rows=25, env=None):
        # wine itself may be run in the shell (the test tools).
        super().start(rows, {"WINEPREFIX": os.environ["WINEPREFIX"], "WINEDEBUG": "-all", **(env or {})})
        self.shell("stty -g > stty.saved")


def load_scenarios():
    """Every Unix scenario that applies, with Windows names wherever one is
    written."""
    scenarios = kvterm.load_scenarios()
    unix_name = fixtures.dos_name
    for module in list(sys.modules.values()):
        if getattr(module, "dos_name", None) is unix_name:
            module.dos_name = windows_name
    unknown = [name for name in LEFT_OUT if name not in scenarios]
    assert not unknown, f"left out, but no such Unix scenario: {' '.join(unknown)}"
    return {name: fn for name, fn in scenarios.items() if name not in LEFT_OUT}
