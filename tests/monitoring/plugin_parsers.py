#!/usr/bin/env python3
"""kvconfig --check as two more real plugin readers from Debian see it.

Usage: plugin_parsers.py KVCONFIG

Each state of the check (healthy, due, critical, never backed up, limit 0
backed up today, unreadable file, mistyped command line) is read by
Monitoring::Plugin's perfdata parser and thresholds, and by an Icinga 2
daemon run here as the current user in a scratch directory of its own:
its CheckCommand runs kvconfig, its perfdata writer records state, output
and performance data, and its Graphite writer sends each parsed datum to a
socket this script listens on (loopback). Exit 77 (skipped) where a tool is
missing.
"""

import json
import grp
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "terminal"))
from harness.fixtures import days_ago, dos_name, write_config  # noqa: E402
from harness.procs import check, finish, stop, wait_for  # noqa: E402


# name: (files and arguments, exit code, status text, data as (label, value,
#        warning, critical, min, max)). {gone_shown}: the DOS name of the
#        missing file as the text must show it, its `;` and `|` replaced.
CASES = {
    "healthy": ("{ok} --check --critical 14", 0, "KELVANE OK - 3 days since the last backup, within the 7 day limit",
                [("days_since_backup", 3, "7", "14", 0, None), ("entries", 1, None, None, 0, 5)]),
    "due": ("{late} --check --critical 14", 1, "KELVANE WARNING - 10 days since the last backup, past the 7 day limit",
            [("days_since_backup", 10, "7", "14", 0, None), ("entries", 1, None, None, 0, 5)]),
    "critical": ("{old} --check --critical 14", 2,
                 "KELVANE CRITICAL - 30 days since the last backup, past the 14 day critical limit",
                 [("days_since_backup", 30, "7", "14", 0, None), ("entries", 1, None, None, 0, 5)]),
    "never": ("{never} --check --critical 14", 2, "KELVANE CRITICAL - no backup is recorded",
              [("entries", 0, None, None, 0, 5)]),
    "limit0_today": ("{today} --check", 0, "KELVANE OK - 0 days since the last backup, within the 0 day limit",
                     [("days_since_backup", 0, "0", None, 0, None), ("entries", 1, None, None, 0, 5)]),
    "unreadable": ("{gone} --check --critical 14", 3, "KELVANE UNKNOWN - {gone_shown} does not exist", []),
    "mistyped": ("{ok} --check --critical 14d", 3,
                 "KELVANE UNKNOWN - the critical limit must be a whole number of days from 0 to 65535 "
                 "(see kvconfig --help)", []),
    "unknown_option": ("{ok} --check -w 7", 3, "KELVANE UNKNOWN - unknown option -w (see kvconfig --help)", []),
}

# Each line of standard input is a plugin's performance data; out comes one
# JSON list per line of what Monitoring::Plugin made of it.
PERL_READER = r"""
use strict; use warnings; use JSON::PP;
use Monitoring::Plugin::Performance;
my @out;
while (my $line = <STDIN>) {
    chomp $line;
    my @data;
    for my $p (Monitoring::Plugin::Performance->parse_perfstring($line)) {
        my $t = $p->threshold;
        my $range = sub { my $r = shift; defined $r && $r->is_set ? "$r" : undef };
        push @data, { label => $p->label, value => $p->value, uom => $p->uom,
                      warning => $range->($t->warning), critical => $range->($t->critical),
                      min => $p->min, max => $p->max, status => $t->get_status($p->value) };
    }
    push @out, \@data;
}
print encode_json(\@out);
"""


def number(text):
    return None if text is None or text == "" else float(text)


def make_files(d):
    files = {n: d / f"{n}.kvc" for n in ("ok", "late", "old", "never", "today")}
    files["gone"] = d / "gone;old|new.kvc"
    write_config(files["ok"], "backup", 2, 7, [days_ago(3)])
    write_config(files["late"], "backup", 2, 7, [days_ago(10)])
    write_config(files["old"], "backup", 2, 7, [days_ago(30)])
    write_config(files["never"], "backup", 2, 7, [])
    write_config(files["today"], "backup", 2, 0, [days_ago(0, hour=0, minute=0)])
    files["gone_shown"] = dos_name(files["gone"]).replace(";", ",").replace("|", "/")
    return files


def arguments(files, name):
    return [word.format(**files) for word in CASES[name][0].split()]


def status_text(files, name):
    return CASES[name][2].format(**files)


def check_status_line(files, name, out, code):
    """One line, text and data split at the one `|`, and the exit code."""
    _, want_code, _, _ = CASES[name]
    want_text = status_text(files, name)
    check(code == want_code, f"{name}: exit {code}, expected {want_code}")
    check(out.endswith("\n") and out.count("\n") == 1, f"{name}: one status line: {out!r}")
    text, _, perf = out.rstrip("\n").partition("|")
    text = text.strip()
    check(";" not in text and "|" not in perf, f"{name}: `;` or a second `|`: {out!r}")
    check(text == want_text, f"{name}: text {text!r}")
    return perf.strip()


def perl_part(kvconfig, files):
    outputs = {}
    for name in CASES:
        r = subprocess.run([kvconfig, *arguments(files, name)], capture_output=True, text=True)
        outputs[name] = (check_status_line(files, name, r.stdout, r.returncode), r.returncode)
    names = list(CASES)
    r = subprocess.run(["perl", "-e", PERL_READER], input="".join(outputs[n][0] + "\n" for n in names),
                       capture_output=True, text=True)
    check(r.returncode == 0 and r.stderr == "", f"Monitoring::Plugin reader: {r.stderr}")
    if r.returncode != 0:
        return
    for name, data in zip(names, json.loads(r.stdout)):
        want = CASES[name][3]
        got = [(d["label"], number(d["value"]), d["warning"], d["critical"], number(d["min"]), number(d["max"]))
               for d in data]
        check(got == [(l, float(v), w, c, number(lo), number(hi)) for l, v, w, c, lo, hi in want],
              f"{name}: Monitoring::Plugin read {got} from {outputs[name][0]!r}")
        check(all(d["uom"] == "" for d in data), f"{name}: units {[d['uom'] for d in data]}")
        # A datum it cannot read it drops without a word.
        written = [datum.split("=", 1)[0] for datum in outputs[name][0].split()]
        check(written == [d["label"] for d in data], f"{name}: Monitoring::Plugin dropped some of {written}")
        # The thresholds the plugin gives put its days in the state it reports.
        days = [d for d in data if d["label"] == "days_since_backup"]
        if days:
            check(days[0]["status"] == outputs[name][1],
                  f"{name}: the thresholds give state {days[0]['status']}, the plugin {outputs[name][1]}")
        print(f"  Monitoring::Plugin {name}: {got}")


class Graphite:
    """A loopback socket that keeps the plaintext lines Icinga 2 sends."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen()
        self.sock.settimeout(0.5)
        self.port = self.sock.getsockname()[1]
        self.lines = []
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.done.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            conn.settimeout(0.5)
            rest = b""
            with conn:
                while not self.done.is_set():
                    try:
                        chunk = conn.recv(65536)
                    except socket.timeout:
                        continue
                    except OSError:
                        break
                    if not chunk:
                        break
                    rest += chunk
                    *whole, rest = rest.split(b"\n")
                    with self.lock:
                        self.lines += [l.decode(errors="replace") for l in whole]

    def metrics(self):
        """The latest value of each metric path."""
        with self.lock:
            return {parts[0]: parts[1] for parts in (l.split() for l in self.lines) if len(parts) == 3}

    def close(self):
        self.done.set()
        self.thread.join(5)
        self.sock.close()


def icinga_config(kvconfig, files, d):
    services = []
    for name in CASES:
        args = ", ".join(json.dumps(a) for a in arguments(files, name))
        services.append(f'object Service "{name}" {{\n  host_name = "machine"\n  check_command = "kelvane"\n'
                        f"  vars.kv_args = [ {args} ]\n  check_interval = 1s\n  retry_interval = 1s\n"
                        "  max_check_attempts = 1\n}")
    return f"""
object CheckerComponent "checker" {{ }}
object FileLogger "main" {{ path = LogDir + "/icinga2.log"; severity = "information" }}
object CheckCommand "nothing" {{ command = [ "/bin/true" ] }}
object CheckCommand "kelvane" {{
  command = [ {json.dumps(kvconfig)} ]
  arguments = {{ "(kvconfig)" = {{ value = "$kv_args$"; skip_key = true }} }}
}}
object Host "machine" {{ check_command = "nothing"; address = "127.0.0.1"; check_interval = 1s }}
object PerfdataWriter "perfdata" {{
  service_temp_path = SpoolDir + "/tmp/service-perfdata"
  service_perfdata_path = SpoolDir + "/perfdata/service-perfdata"
  host_temp_path = SpoolDir + "/tmp/host-perfdata"
  host_perfdata_path = SpoolDir + "/perfdata/host-perfdata"
  service_format_template = "SERVICEDESC::$service.name$\\tSERVICESTATEID::$service.state_id$\\tSERVICEOUTPUT::$service.output$\\tSERVICEPERFDATA::$service.perfdata$"
  rotation_interval = 1s
}}
object GraphiteWriter "graphite" {{
  host = "127.0.0.1"
  port = GraphitePort
  enable_send_thresholds = true
}}
""" + "\n".join(services) + "\n"


def start_icinga(icinga, d, port):
    dirs = {"ConfigDir": d, "DataDir": d / "data", "LogDir": d / "log", "CacheDir": d / "cache",
            "SpoolDir": d / "spool", "InitRunDir": d / "run"}
    for sub in ("data", "log", "cache", "spool/tmp", "spool/perfdata", "run"):
        (d / sub).mkdir(parents=True)
    defines = [f"-D{k}={v}" for k, v in dirs.items()]
    defines += [f"-DRunAsUser={pwd.getpwuid(os.getuid()).pw_name}", f"-DRunAsGroup={grp.getgrgid(os.getgid()).gr_name}",
                f"-DGraphitePort={port}"]
    conf = d / "icinga2.conf"
    check_run = subprocess.run([icinga, "daemon", "-C", "-c", str(conf), *defines], capture_output=True, text=True)
    check(check_run.returncode == 0, "icinga2 daemon -C: " + check_run.stdout[-2000:] + check_run.stderr[-2000:])
    if check_run.returncode != 0:
        return None
    log = open(d / "console.log", "w")
    # A group of its own: the daemon forks a worker and a process spawner.
    p = subprocess.Popen([icinga, "daemon", "-c", str(conf), *defines], stdout=log, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL, start_new_session=True)
    log.close()
    return p


def group_members(pgid):
    """The live processes of a process group."""
    pids = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            pids.append(int(stat.parent.name))
    return pids


def perfdata_records(d):
    got = {}
    for f in sorted((d / "spool" / "perfdata").glob("service-perfdata.*")):
        for line in f.read_text(errors="replace").splitlines():
            fields = dict(part.split("::", 1) for part in line.split("\t") if "::" in part)
            if "SERVICEDESC" in fields:
                got[fields["SERVICEDESC"]] = fields
    return got


def expected_graphite(name):
    """The metrics Icinga 2 sends for a case's data, each as it parsed it."""
    want = {}
    for label, value, warning, critical, low, high in CASES[name][3]:
        base = f"icinga2.machine.services.{name}.kelvane.perfdata.{label}."
        want[base + "value"] = float(value)
        for key, v in (("warn", warning), ("crit", critical), ("min", low), ("max", high)):
            if v is not None:
                want[base + key] = float(v)
    return want


def icinga_part(kvconfig, files, work, icinga):
    d = work / "icinga2"
    d.mkdir()
    (d / "icinga2.conf").write_text(icinga_config(kvconfig, files, d))
    graphite = Graphite()
    p = None
    try:
        p = start_icinga(icinga, d, graphite.port)
        if p is None:
            return
        want_metrics = {}
        for name in CASES:
            want_metrics.update(expected_graphite(name))

        def ready():
            records = perfdata_records(d)
            metrics = graphite.metrics()
            if len(records) == len(CASES) and want_metrics.keys() <= metrics.keys():
                return records, metrics
            if p.poll() is not None:
                return {}, metrics
            return None

        got = wait_for("Icinga 2's checks", ready, 120)
        records, metrics = got or (perfdata_records(d), graphite.metrics())
    finally:
        # Whatever of its group is left too (a worker that did not follow).
        stop(p, 15, group=True)
        graphite.close()
        if p is not None:
            left = group_members(p.pid)
            check(not left, f"Icinga 2 processes left running: {left}")
    log = (d / "log" / "icinga2.log").read_text(errors="replace") if (d / "log" / "icinga2.log").exists() else ""
    check(len(records) == len(CASES), f"Icinga 2 checked {sorted(records)}: {log[-3000:]}")
    for name, (_, state, _, data) in CASES.items():
        r = records.get(name, {})
        text = status_text(files, name)
        check(r.get("SERVICESTATEID") == str(state), f"{name}: Icinga 2 state {r.get('SERVICESTATEID')}, expected {state}")
        # Icinga 2 keeps the blank before the `|` of the usual " | ".
        shown = text + (" " if data else "")
        check(r.get("SERVICEOUTPUT") == shown, f"{name}: Icinga 2 output {r.get('SERVICEOUTPUT')!r}")
        perf = " ".join(f"{label}={value};{w or ''};{c or ''};{lo if lo is not None else ''}"
                        + (f";{hi}" if hi is not None else "") for label, value, w, c, lo, hi in data)
        check(r.get("SERVICEPERFDATA") == perf, f"{name}: Icinga 2 perfdata {r.get('SERVICEPERFDATA')!r}, expected {perf!r}")
        want = expected_graphite(name)
        prefix = f"icinga2.machine.services.{name}.kelvane.perfdata."
        sent = {k: float(v) for k, v in metrics.items() if k.startswith(prefix)}
        check(sent == want, f"{name}: Icinga 2 parsed {sent}, expected {want}")
        print(f"  Icinga 2 {name}: {r.get('SERVICESTATEID')} {r.get('SERVICEOUTPUT')} | {r.get('SERVICEPERFDATA')}")
    bad = [l for l in log.splitlines() if re.search(r"critical/|invalid perfdata|Can't convert|warning/(Graphite|Perfdata|PluginUtility)", l)]
    check(not bad, "Icinga 2 complained:\n  " + "\n  ".join(bad[:10]))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    kvconfig = str(Path(sys.argv[1]).resolve())
    icinga = shutil.which("icinga2")
    perl_ok = subprocess.run(["perl", "-MMonitoring::Plugin::Performance", "-e", "1"], capture_output=True).returncode == 0
    if not icinga or not perl_ok:
        print("skipped: missing", *(["icinga2"] if not icinga else []), *([] if perl_ok else ["libmonitoring-plugin-perl"]))
        return 77
    # A stop from outside (a test timeout) still stops the daemon.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    work = Path(tempfile.mkdtemp(prefix="kv_parsers_")).resolve()
    files_dir = work / "files"
    files_dir.mkdir()
    files = make_files(files_dir)
    perl_part(kvconfig, files)
    icinga_part(kvconfig, files, work, icinga)
    return finish(work, "plugin parsers passed")


if __name__ == "__main__":
    sys.exit(main())
