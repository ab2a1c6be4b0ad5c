#!/usr/bin/env python3
"""kvconfig's monitoring outputs as the real tools from Debian read them.

Usage: real_tools.py KVCONFIG

node_exporter (textfile collector) and Prometheus with the example rules
(their `for:` shortened) watch three machines: one with a healthy, an
overdue, a never backed-up, an unreadable and a limit-0 file backed up
today; one whose kelvane.prom is stale; one without any. Nagios 4 runs
`kvconfig FILE --check ...` as its check command, mistyped lines included,
and its own status file is read back. Every server listens on loopback and
is stopped here. Exit 77 (skipped) where a tool is missing.
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "terminal"))
from harness.fixtures import days_ago, write_config  # noqa: E402
from harness.procs import check, failures, finish, stop, wait_for  # noqa: E402

RULES = ROOT / "packaging" / "examples" / "kelvane-rules.yml"
CRON = ROOT / "packaging" / "examples" / "kelvane.cron"
TOOLS = {"node_exporter": "prometheus-node-exporter", "prometheus": "prometheus", "nagios": "nagios4"}

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Servers:
    """The programs started here, each stopped at the end."""

    def __init__(self, work):
        self.work = work
        self.running = []

    def start(self, name, args):
        log = open(self.work / f"{name}.log", "w")
        p = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.running.append((name, p, log))
        return p

    def log(self, name):
        return (self.work / f"{name}.log").read_text(errors="replace")

    def stop(self):
        for name, p, log in reversed(self.running):
            stop(p)
            log.close()
        self.running = []


def http_json(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as r:
            return json.load(r)
    except (OSError, ValueError):
        return None


def run_kvconfig(kvconfig, *args):
    return subprocess.run([kvconfig, *map(str, args)], capture_output=True, text=True)


def cron_line():
    """The command of the example cron file's job."""
    for line in CRON.read_text().splitlines():
        if line and not line.startswith("#"):
            return line.split(None, 6)[6]
    raise SystemExit("no job in " + str(CRON))


def prometheus_part(kvconfig, work, servers):
    files = work / "files"
    files.mkdir()
    healthy, overdue, never, unread, today = (files / n for n in ("ok.kvc", "late.kvc", "never.kvc", "gone.kvc", "zero.kvc"))
    write_config(healthy, "backup", 2, 7, [days_ago(2)])
    write_config(overdue, "backup", 2, 7, [days_ago(40)])
    write_config(never, "backup", 2, 7, [])
    write_config(today, "backup", 2, 0, [days_ago(0, hour=0, minute=0)])
    # The recipe of the example cron file, with this machine's folders.
    job = cron_line().split()
    check(job[0] == "kvconfig" and "--output" in job, "the cron job writes the file itself: " + " ".join(job))
    machines = {}
    for m in ("m1", "m2", "m3"):
        d = work / m
        d.mkdir()
        machines[m] = d
    r = run_kvconfig(kvconfig, healthy, overdue, never, unread, today, "--metrics", "--output", machines["m1"] / "kelvane.prom")
    check(r.returncode == 3 and r.stdout == "" and r.stderr == "", f"--metrics --output with an unreadable file: {r}")
    r = run_kvconfig(kvconfig, healthy, "--metrics", "--output", machines["m2"] / "kelvane.prom")
    check(r.returncode == 0, f"--metrics --output: {r}")
    # kvconfig gone (a removed package): the job cannot run, the old file stays.
    before = (machines["m2"] / "kelvane.prom").read_bytes()
    shell = subprocess.run(["sh", "-c", " ".join([str(work / "no" / "kvconfig")] + job[1:-1] + [str(machines["m2"] / "kelvane.prom")])],
                           capture_output=True)
    check(shell.returncode == 127 and (machines["m2"] / "kelvane.prom").read_bytes() == before,
          "a job that cannot run leaves kelvane.prom as it was")
    stale = time.time() - 7200
    os.utime(machines["m2"] / "kelvane.prom", (stale, stale))

    ports = {}
    for m, d in machines.items():
        ports[m] = free_port()
        servers.start(f"node_exporter_{m}", [
            shutil.which(TOOLS["node_exporter"]), f"--web.listen-address=127.0.0.1:{ports[m]}",
            "--collector.disable-defaults", "--collector.textfile", f"--collector.textfile.directory={d}"])
    instance = {m: f"127.0.0.1:{p}" for m, p in ports.items()}
    for m in machines:
        text = wait_for(f"node_exporter {m}", lambda: fetch_text(f"http://{instance[m]}/metrics"))
        check(text is not None, f"node_exporter {m} answers")
    text = fetch_text(f"http://{instance['m1']}/metrics") or ""
    check('node_textfile_scrape_error 0' in text, "the collector reads kelvane.prom without error")
    check(f'kelvane_backup_overdue{{path="{overdue}"}} 1' in text, "the overdue file's series")

    # The example rules, waiting no hour.
    rules = work / "kelvane-rules.yml"
    rules.write_text(re.sub(r"for: \S+", "for: 0s", RULES.read_text()))
    prom_port = free_port()
    targets = ", ".join(f"'{i}'" for i in instance.values())
    (work / "prometheus.yml").write_text(
        "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
        f"rule_files: ['{rules}']\n"
        f"scrape_configs:\n  - job_name: node\n    static_configs:\n      - targets: [{targets}]\n")
    servers.start("prometheus", [
        shutil.which(TOOLS["prometheus"]), f"--config.file={work / 'prometheus.yml'}",
        f"--storage.tsdb.path={work / 'tsdb'}", f"--web.listen-address=127.0.0.1:{prom_port}"])
    api = f"http://127.0.0.1:{prom_port}/api/v1"

    m1, m2, m3 = instance["m1"], instance["m2"], instance["m3"]
    expected = {
        ("BackupOverdue", m1, str(overdue)), ("BackupOverdue", m1, str(never)), ("BackupOverdue", m1, str(unread)),
        ("BackupMetricsStale", m2, ""), ("BackupMetricsMissing", m3, ""),
    }

    def firing():
        got = http_json(api + "/alerts")
        if not got or got.get("status") != "success":
            return None
        return {(a["labels"]["alertname"], a["labels"].get("instance", ""), a["labels"].get("path", ""))
                for a in got["data"]["alerts"] if a["state"] == "firing"}

    def evaluations():
        """How often the rules have been evaluated (the fewest of any group)."""
        text = fetch_text(f"http://127.0.0.1:{prom_port}/metrics") or ""
        counts = re.findall(r"^prometheus_rule_group_iterations_total\{[^}]*\} (\S+)$", text, re.M)
        return min(float(c) for c in counts) if counts else None

    seen = wait_for("the alerts", lambda: (lambda f: f if f is not None and expected <= f else None)(firing()), 90)
    # A few more evaluations: nothing else comes.
    done = evaluations()
    wait_for("three more evaluations of the rules",
             lambda: (lambda n: done is not None and n is not None and n >= done + 3)(evaluations()), 60)
    now = firing()
    check(now == expected, f"firing alerts: {sorted(now or [])}, expected {sorted(expected)}")
    print("alerts firing:", *sorted(now or seen or []), sep="\n  ")

    def query(q):
        got = http_json(api + "/query?query=" + urllib.parse.quote(q))
        if not got or got.get("status") != "success":
            return {}
        return {(r["metric"].get("instance"), r["metric"].get("path")): r["value"][1] for r in got["data"]["result"]}

    overdue_values = query("kelvane_backup_overdue")
    check(overdue_values == {(m1, str(healthy)): "0", (m1, str(overdue)): "1", (m1, str(never)): "1",
                             (m1, str(today)): "0", (m2, str(healthy)): "0"},
          f"kelvane_backup_overdue: {overdue_values}")
    readable = query("kelvane_config_readable")
    check(readable.get((m1, str(unread))) == "0" and readable.get((m1, str(healthy))) == "1", f"readable: {readable}")
    days = query("kelvane_day_count_since_backup")
    check(days.get((m1, str(overdue))) == "40" and days.get((m1, str(today))) == "0" and (m1, str(never)) not in days,
          f"days: {days}")
    print("series:", *sorted(f"{k} {v}" for k, v in overdue_values.items()), sep="\n  ")


def fetch_text(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as r:
            return r.read().decode()
    except OSError:
        return None


def nagios_part(kvconfig, work, servers):
    d = work / "nagios"
    d.mkdir()
    (d / "checkresults").mkdir()
    files = work / "checked"
    files.mkdir()
    ok, late, old, never, today = (files / n for n in ("ok.kvc", "late.kvc", "old.kvc", "never.kvc", "zero.kvc"))
    write_config(ok, "backup", 2, 7, [days_ago(3)])
    write_config(late, "backup", 2, 7, [days_ago(10)])
    write_config(old, "backup", 2, 7, [days_ago(30)])
    write_config(never, "backup", 2, 7, [])
    write_config(today, "backup", 2, 0, [days_ago(0, hour=0, minute=0)])
    # service: (kvconfig's arguments, state, plugin output, performance data)
    services = {
        "ok": (f"{ok} --check --critical 14", 0, "KELVANE OK - 3 days since the last backup, within the 7 day limit",
               "days_since_backup=3;7;14;0 entries=1;;;0;5"),
        "warning": (f"{late} --check --critical 14", 1,
                    "KELVANE WARNING - 10 days since the last backup, past the 7 day limit",
                    "days_since_backup=10;7;14;0 entries=1;;;0;5"),
        "critical": (f"{old} --check --critical 14", 2,
                     "KELVANE CRITICAL - 30 days since the last backup, past the 14 day critical limit",
                     "days_since_backup=30;7;14;0 entries=1;;;0;5"),
        "never": (f"{never} --check --critical 14", 2, "KELVANE CRITICAL - no backup is recorded", "entries=0;;;0;5"),
        "limit-0": (f"{today} --check", 0, "KELVANE OK - 0 days since the last backup, within the 0 day limit",
                    "days_since_backup=0;0;;0 entries=1;;;0;5"),
        "unreadable": (f"{files / 'gone.kvc'} --check --critical 14", 3, None, ""),
        "mistyped": (f"{ok} --check --critical 14d", 3,
                     "KELVANE UNKNOWN - the critical limit must be a whole number of days from 0 to 65535 "
                     "(see kvconfig --help)", ""),
        "unknown-option": (f"{ok} --check -w 7", 3, "KELVANE UNKNOWN - unknown option -w (see kvconfig --help)", ""),
    }
    user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
    group = subprocess.run(["id", "-gn"], capture_output=True, text=True).stdout.strip()
    (d / "resource.cfg").write_text(f"$USER1$={Path(kvconfig).parent}\n")
    objects = [
        "define timeperiod {\n timeperiod_name always\n alias always\n"
        " sunday 00:00-24:00\n monday 00:00-24:00\n tuesday 00:00-24:00\n wednesday 00:00-24:00\n"
        " thursday 00:00-24:00\n friday 00:00-24:00\n saturday 00:00-24:00\n}",
        "define command {\n command_name kelvane\n command_line $USER1$/" + Path(kvconfig).name + " $ARG1$\n}",
        "define command {\n command_name nothing\n command_line /bin/true\n}",
        f"define contact {{\n contact_name nobody\n host_notifications_enabled 0\n service_notifications_enabled 0\n"
        " host_notification_period always\n service_notification_period always\n"
        " host_notification_options n\n service_notification_options n\n"
        " host_notification_commands nothing\n service_notification_commands nothing\n}",
        "define host {\n host_name machine\n address 127.0.0.1\n check_command nothing\n max_check_attempts 1\n"
        " check_period always\n contacts nobody\n notification_period always\n active_checks_enabled 0\n}",
    ]
    for name, (args, _, _, _) in services.items():
        objects.append(
            f"define service {{\n host_name machine\n service_description {name}\n check_command kelvane!{args}\n"
            " max_check_attempts 1\n check_interval 2\n retry_interval 2\n check_period always\n"
            " notification_period always\n contacts nobody\n notifications_enabled 0\n}")
    (d / "objects.cfg").write_text("\n".join(objects) + "\n")
    settings = {
        "log_file": d / "nagios.log", "cfg_file": d / "objects.cfg", "resource_file": d / "resource.cfg",
        "object_cache_file": d / "objects.cache", "precached_object_file": d / "objects.precache",
        "status_file": d / "status.dat", "status_update_interval": 1, "temp_file": d / "nagios.tmp",
        "temp_path": d, "lock_file": d / "nagios.lock", "check_result_path": d / "checkresults",
        "state_retention_file": d / "retention.dat", "retain_state_information": 0,
        "command_file": d / "nagios.cmd", "check_external_commands": 0, "nagios_user": user, "nagios_group": group,
        "interval_length": 1, "service_inter_check_delay_method": "n", "max_service_check_spread": 1,
        "check_result_reaper_frequency": 1, "enable_notifications": 0, "use_syslog": 0,
        "enable_flap_detection": 0, "execute_host_checks": 0, "check_for_updates": 0, "bare_update_check": 0,
    }
    (d / "nagios.cfg").write_text("".join(f"{k}={v}\n" for k, v in settings.items()))
    nagios = shutil.which(TOOLS["nagios"])
    verify = subprocess.run([nagios, "-v", str(d / "nagios.cfg")], capture_output=True, text=True)
    check(verify.returncode == 0, "nagios -v: " + verify.stdout[-2000:])
    if verify.returncode != 0:
        return
    servers.start("nagios", [nagios, str(d / "nagios.cfg")])

    def status():
        try:
            text = (d / "status.dat").read_text(errors="replace")
        except OSError:
            return None
        got = {}
        for block in re.findall(r"servicestatus \{\n(.*?)\n\s*\}", text, re.S):
            fields = dict(line.strip().split("=", 1) for line in block.splitlines() if "=" in line)
            if fields.get("has_been_checked") == "1":
                got[fields["service_description"]] = fields
        return got if len(got) == len(services) else None

    got = wait_for("Nagios' checks", status, 60) or {}
    check(len(got) == len(services), f"Nagios checked {sorted(got)}: {servers.log('nagios')[-2000:]}")
    for name, (_, state, output, perf) in services.items():
        s = got.get(name, {})
        check(s.get("current_state") == str(state), f"{name}: state {s.get('current_state')}, expected {state}")
        if output is not None:
            check(s.get("plugin_output") == output, f"{name}: output {s.get('plugin_output')!r}")
        else:
            check(s.get("plugin_output", "").startswith("KELVANE UNKNOWN - "), f"{name}: {s.get('plugin_output')!r}")
        check(s.get("performance_data") == perf, f"{name}: performance data {s.get('performance_data')!r}")
        print(f"  nagios {name}: {s.get('current_state')} {s.get('plugin_output')} | {s.get('performance_data')}")


def docs_part():
    """The README and the manual page show the example recipe and rules."""
    job = next(l for l in CRON.read_text().splitlines() if l and not l.startswith("#"))
    rules = RULES.read_text()
    rules = rules[rules.index("groups:"):]
    readme = (ROOT / "README.md").read_text()
    page = (ROOT / "doc" / "kvconfig.1").read_text().replace("\\-", "-").replace("\\e", "\\")
    for name, text, indent in (("README.md", readme, "    "), ("kvconfig.1", page, "")):
        check(indent + job in text, f"{name} shows the cron job of {CRON.name}")
        shown = "\n".join(indent + l if l else l for l in rules.splitlines())
        check(shown in text, f"{name} shows the rules of {RULES.name}")


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    kvconfig = str(Path(sys.argv[1]).resolve())
    missing = [package for tool, package in TOOLS.items() if not shutil.which(package)]
    if missing:
        print("skipped: missing", *missing)
        return 77
    work = Path(tempfile.mkdtemp(prefix="kv_monitoring_")).resolve()
    servers = Servers(work)
    try:
        docs_part()
        prometheus_part(kvconfig, work, servers)
        nagios_part(kvconfig, work, servers)
    finally:
        servers.stop()
    if failures:
        for name in ("node_exporter_m1", "prometheus", "nagios"):
            if (work / f"{name}.log").exists():
                print(f"--- {name} log (end)\n{servers.log(name)[-3000:]}")
    return finish(work, "monitoring runs passed")


if __name__ == "__main__":
    sys.exit(main())
