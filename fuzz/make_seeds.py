#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

Configuration seeds are written by the test fixtures' one writer of the file
layout (tests/terminal/harness/fixtures.py). The machine of the targets has
C:\\UTIL\\BACKUP.EXE and NIGHTLY.BAT on its PATH and its clock at 8 March
1991, 9:30.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "terminal"))
sys.dont_write_bytecode = True  # nothing written into the source tree
from harness.fixtures import config_bytes as record  # noqa: E402


FULL = [(1, 1991, 2, 4, 18, 0), (2, 1991, 2, 11, 18, 5), (3, 1991, 2, 18, 17, 55),
        (1, 1991, 2, 25, 18, 0), (2, 1991, 3, 4, 19, 30)]

CONFIG = {
    "empty_no_history": record("", 1, 7),
    "within_limit": record("BACKUP C:\\ A: /S", 3, 7, [(1, 1991, 3, 5, 14, 5)]),
    "due_full_history": record("BACKUP C:\\ A: /S /M", 3, 0, FULL),
    "batch_file": record("nightly.bat /q", 5, 2, [(5, 1991, 1, 31, 23, 59)]),
    "not_executable": record("BACKUP.TXT", 1, 0, [(1, 1990, 3, 15, 9, 5)]),
    "missing_program": record("C:\\DOS\\MSBACKUP.EXE", 2, 1, [(1, 1990, 12, 31, 0, 0)]),
    "future_backup": record("BACKUP", 2, 7, [(1, 1992, 1, 1, 0, 0)]),
    "odd_fields": record("BACKUP", 0, 65535, [(9, 1583, 13, 0, 25, 61), (255, 65535, 0, 40, 0, 0)]),
    "first_entry_empty": record("BACKUP", 2, 3, [(0, 0, 0, 0, 0, 0), (2, 1991, 1, 2, 3, 4)]),
    "long_command": record("BACKUP " + "X" * 248, 1, 0),
    # Fits the record, but not the interpreter's command line around it.
    "long_batch_line": record("nightly.bat P " + "X" * 241, 1, 0),
    "truncated": record("BACKUP", 2, 7, [(1, 1991, 3, 5, 14, 5)])[:14],
    "trailing_bytes": record("BACKUP", 1, 0, [(1, 1991, 3, 1, 8, 0)]) + b"\x1a" * 40,
}

KEYS = {
    "xterm_arrows": b"\x1b[A\x1b[B\x1b[C\x1b[D",
    "xterm_ctrl_right": b"\x1b[1;5C",
    "ss3_f1_f4": b"\x1bOP\x1bOQ\x1bOR\x1bOS",
    "vt220_f5_f12": b"\x1b[15~\x1b[17~\x1b[21~\x1b[24~",
    "linux_f1": b"\x1b[[A",
    "home_end": b"\x1b[H\x1b[F\x1b[1~\x1b[4~",
    "alt_x": b"\x1bx",
    "lone_esc": b"\x1b",
    "esc_esc": b"\x1b\x1b",
    "rxvt_alt_up": b"\x1b\x1b[A",
    "csi_8bit": b"\x9bA\x8fP",
    "utf8_e_acute": "é".encode("utf-8") + b"y\r",
    "meta_bit": b"\xf9",
    "keypad_app": b"\x1bOM\x1bOp",
    "device_report": b"\x1b[?1;2c",
    "typed_answer": b"y\r",
}

CMDLINE = {
    "force": b"/F",
    "force_lower": b"/f",
    "name": b"work",
    "sub_and_force": b"sub\\work.kvc /f",
    "wildcard": b"*.kvc",
    "full_path": b"C:\\UTIL\\KELVANE.KVC",
    "missing": b"C:\\NOWHERE\\X.KVC",
    "two_names": b"  WORK   kelvane\t/F ",
}

# Host names, several at once split by 0 bytes.
NAMES = {
    "umlaut": "b\u00fcro.kvc".encode(),
    "home": "/home/M\u00fcller/w.kvc".encode(),
    "lacking": "\u20acuro \u0142\u00f3d\u017a".encode(),
    "latin1_and_utf8": b"\x81ber\0" + "\u00fcber".encode(),
    "reads_as_utf8": "\u251c\u255d".encode(),
    "broken": b"\xC0\xAF\xED\xA0\x80x\xC3",
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write("config_fuzz", CONFIG)
write("keys_fuzz", KEYS)
write("cmdline_fuzz", CMDLINE)
write("names_fuzz", NAMES)
