"""What a scenario sets up on the disk: configuration files, history
entries dated from today, and the fake backup programs the reminder runs.
"""

import datetime
import shlex
import struct
from pathlib import Path

# A line of a program's script (see write_program) that waits for the file
# `go`; after two minutes it gives up, so that a run gone wrong leaves no
# program behind.
WAIT_GO = "i=0; while [ ! -e {d}/go ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i + 1)); done"


def dos_name(path):
    """The DOS name of an absolute host path."""
    return "C:" + str(path).replace("/", "\\")


def days_ago(days, hour=10, minute=0, number=1):
    """A history entry (NUMBER, YEAR, MONTH, DAY, HOUR, MIN) DAYS back."""
    d = datetime.date.today() - datetime.timedelta(days=days)
    return (number, d.year, d.month, d.day, hour, minute)


# The file's layout after the command and the 0 that ends it: CYCLES,
# MAXDAYS, then five history entries of NUMBER and five words (YEAR, MONTH,
# DAY, HOUR, MIN); words high byte first.
_RECORD = struct.Struct(">BH" + "B5H" * 5)
_EMPTY = (0, 0, 0, 0, 0, 0)


def config_bytes(command, cycles, maxdays, entries=()):
    """The bytes of a configuration file of COMMAND (each character one
    byte), CYCLES, MAXDAYS and up to five ENTRIES (see days_ago)."""
    entries = (list(entries) + [_EMPTY] * 5)[:5]
    fields = [cycles, maxdays] + [v for e in entries for v in e]
    return command.encode("latin-1") + b"\0" + _RECORD.pack(*fields)


def write_config(path, command, cycles, maxdays, entries):
    """The configuration file of config_bytes at PATH."""
    Path(path).write_bytes(config_bytes(command, cycles, maxdays, entries))


def read_config(path):
    """(command, cycles, maxdays, [five entries]) of a configuration file."""
    data = Path(path).read_bytes()
    n = data.index(0)
    cycles, maxdays, *rest = _RECORD.unpack_from(data, n + 1)
    entries = [tuple(rest[k:k + 6]) for k in range(0, 30, 6)]
    return data[:n].decode("latin-1"), cycles, maxdays, entries


def entry_stamp(entry):
    return "%04d%02d%02d%02d%02d" % entry[1:]


def now_stamp():
    return datetime.datetime.now().strftime("%Y%m%d%H%M")


def write_program(d, name, body):
    """An executable shell script NAME in directory D; {d} in BODY is D,
    quoted."""
    path = Path(d) / name
    path.write_text("#!/bin/sh\n" + body.replace("{d}", shlex.quote(str(d))))
    path.chmod(0o755)


def make_backup(d, name="backup"):
    """A backup program in directory D that leaves its arguments in `marker`
    and the terminal's modes in `stty.child`, prints a line, and waits for
    `go` while `hold` exists."""
    write_program(d, name, f"""printf '%s\\n' "$*" > {{d}}/marker
stty -a < /dev/tty > {{d}}/stty.child 2>&1
echo "backup running"
if [ -e {{d}}/hold ]; then
  {WAIT_GO}
fi
""")


def write_reader_gone(d, name="reader_gone"):
    """A program NAME in directory D that runs its words as a command whose
    standard output is a pipe nobody reads any more: its reader has ended
    before the command starts (SIGPIPE as a shell leaves it)."""
    path = Path(d) / name
    path.write_text("""#!/usr/bin/env python3
import os, signal, sys
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.close(w)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])
""")
    path.chmod(0o755)
