"""Names: a current directory that was removed, names beyond ASCII, names
that no DOS name leads to."""

import os
import re
import subprocess

from kvterm import days_ago, dos_name, make_backup, read_config, scenario, write_config


@scenario
def removed_folder(t):
    # In a folder that was removed, a relative name leads nowhere: never to
    # the root of the file system (where ./etc/dpkg/dpkg.cfg would be found).
    t.start()
    t.shell("mkdir gone && cd gone && rmdir ../gone")
    t.fresh_screen()
    t.launch("kelvane ./etc/dpkg/dpkg.cfg")
    t.expect_rc(1)
    t.expect(t.has(".\\ETC\\DPKG\\DPKG.CFG"), "the error names the file as given")
    why = "is relative to the current directory, which no"
    for command, rc in (("kvconfig ./etc/dpkg/dpkg.cfg --show", 3),
                        ("kvconfig ./w.kvc --command b.bat --days 9", 2),
                        ("kvconfig ./w.kvc --check", 3)):
        t.fresh_screen()
        t.launch(command)
        t.expect_rc(rc)
        t.expect(t.has(why), f"[{command}] says why")
    t.shell("test ! -e /w.kvc")


@scenario
def beyond_ascii(t):
    # A home folder, a file, a PATH entry and a parameter named beyond
    # ASCII: the screen shows their code page 437 characters, the disk and
    # the backup program get them in UTF-8.
    home = t.path("M\u00fcller")
    (home / "bin").mkdir(parents=True)
    make_backup(home / "bin")
    t.start()
    t.shell("cd M\u00fcller && PATH=$PWD/bin:$PATH")
    t.shell("kvconfig ./b\u00fcro.kvc --command 'backup Gr\u00f6\u00dfe' --days 7")
    t.ask("kelvane ./B\u00fcRO.kvc")
    t.expect(t.has("Backup History - B\u00fcRO.KVC"), "the title names the file in its own characters")
    (home / "bin" / "hold").touch()
    t.keys("y")
    t.wait_for("Prepare your backup", "the prepare message")
    t.keys("Enter")
    t.wait_for("backup running", "the backup program's output")
    echo = t.lines()[1]
    # The PATH entry keeps its case; the parameters are upper-cased, a-z only.
    want = "Kelvane > " + dos_name(home / "bin") + "\\BACKUP.EXE GR\u00f6\u00dfE"
    t.expect(echo == want, f"echo line: [{echo}], expected [{want}]")
    (home / "bin" / "go").touch()
    t.expect_rc(0)
    marker = (home / "bin" / "marker").read_text(encoding="utf-8")
    t.expect(marker == "Gr\u00f6\u00dfe\n", f"the backup program's words: {marker!r}")
    names = sorted(p.name for p in home.iterdir())
    t.expect(names == ["bin", "b\u00fcro.kvc"], f"files beside the configuration: {names}")
    t.expect(read_config(home / "b\u00fcro.kvc")[3][0][0] == 1, "the backup is recorded in b\u00fcro.kvc")

    # A missing name is reported in the same characters.
    t.fresh_screen()
    t.launch("kelvane ./gr\u00fcn.kvc")
    t.expect_rc(1)
    t.expect(t.has(".\\GR\u00fcN.KVC"), "the error names the file in its own characters")
    # A copy of kvconfig in the folder names its default file there.
    subprocess.run(["cp", t.kvconfig, str(home / "kvconfig")], check=True)
    ran = t.run(home / "kvconfig", "--show")
    t.expect_ran(ran, 3, "--show of a default file that is missing")
    t.expect("\\M\u00fcLLER\\Kelvane.KVC does not exist" in ran.err, f"the program's folder: {ran.err!r}")
    ran = t.run("kvconfig", "./gr\u00fcn", "--days", "3")
    t.expect_ran(ran, 2, "a name without an extension")
    t.expect("./gr\u00fcn has no extension" in ran.err, f"kvconfig names the file in its own characters: {ran.err!r}")


@scenario
def never_another_file(t):
    # A host name holding a backslash (beside a folder b/ holding s.kvc), and
    # a name whose DOS form is past 255 characters (beside the file its first
    # 255 name): the read-only modes say they cannot name it, never report
    # the decoy; a change is refused.
    t.path("b").mkdir()
    write_config(t.path("b/s.kvc"), "DECOY", 1, 7, [days_ago(1)])
    write_config(t.path("b\\s.kvc"), "REAL", 1, 7, [days_ago(2)])
    long_dir = "D" * (255 - len(dos_name(t.d)) - len("\\\\w.kvc") + 1)
    t.path(long_dir).mkdir()
    write_config(t.path(long_dir + "/w.kv"), "DECOY", 1, 7, [days_ago(1)])
    write_config(t.path(long_dir + "/w.kvc"), "REAL", 1, 7, [days_ago(2)])
    long_name = f"{t.d}/{long_dir}/w.kvc"
    assert len(dos_name(long_name)) == 256
    for name, why in (("./b\\s.kvc", "holds a backslash"), (long_name, "is longer than the 255 characters")):
        ran = t.run("kvconfig", name, "--check")
        t.expect_ran(ran, 3, f"--check of {name}")
        t.expect(ran.out.startswith("KELVANE UNKNOWN - ") and why in ran.out, f"--check says why: {ran.out!r}")
        ran = t.run("kvconfig", name, "--show")
        t.expect_ran(ran, 3, f"--show of {name}")
        t.expect(why in ran.err and "DECOY" not in ran.out, f"--show says why: {ran.err!r}")
        ran = t.run("kvconfig", name, "--metrics")
        t.expect_ran(ran, 3, f"--metrics of {name}")
        t.expect("kelvane_config_readable{" in ran.out and "} 0\n" in ran.out and "} 1\n" not in ran.out,
                 f"--metrics shows it unreadable: {ran.out!r}")
        ran = t.run("kvconfig", name, "--days", "9")
        t.expect_ran(ran, 2, f"a change of {name}")
    for decoy in ("b/s.kvc", long_dir + "/w.kv"):
        t.expect(read_config(t.path(decoy))[0] == "DECOY" and read_config(t.path(decoy))[2] == 7,
                 f"{decoy} unchanged")


@scenario
def typed_case(t):
    # The name typed, which the program upper-cases, is the file typed:
    # never one whose name is that upper case exactly (D/X/OK.KVC beside
    # d/x/ok.kvc, due where the typed one is within its limit).
    for folder in ("d/x", "D/X"):
        t.path(folder).mkdir(parents=True)
    write_config(t.path("D/X/OK.KVC"), "DECOY", 1, 7, [days_ago(30)])
    write_config(t.path("d/x/ok.kvc"), "REAL", 1, 7, [days_ago(1)])
    decoy = t.path("D/X/OK.KVC").read_bytes()
    for name in (f"{t.d}/d/x/ok.kvc", "./d/x/ok.kvc"):
        ran = t.run("kelvane", name)
        t.expect_ran(ran, 0, f"the within-limit run of {name}")
        ran = t.run("kvconfig", name, "--show")
        t.expect_ran(ran, 0, f"--show of {name}")
        t.expect("REAL" in ran.out and "DECOY" not in ran.out, f"--show of {name}: {ran.out!r}")
        ran = t.run("kvconfig", name, "--days", "9")
        t.expect_ran(ran, 0, f"a change of {name}")
        t.expect(read_config(t.path("d/x/ok.kvc"))[2] == 9, f"the change of {name} is in d/x/ok.kvc")
    t.expect(t.path("D/X/OK.KVC").read_bytes() == decoy, "D/X/OK.KVC unchanged")


@scenario
def metrics_output(t):
    # --output writes the host path given, exactly; never a configuration
    # file, whatever the spelling that leads to it.
    made = t.run("kvconfig", "./w.kvc", "--command", "backup", "--days", "7")
    t.expect_ran(made, 0, "kvconfig making w.kvc")
    t.expect_ran(t.run("kvconfig", "./o.kvc", "--command", "other"), 0, "kvconfig making o.kvc")
    os.symlink("w.kvc", t.path("link.prom"))
    t.path("KELVANE.PROM").write_text("another tool's file\n")
    t.path("out").mkdir()
    files = {n: t.path(n).read_bytes() for n in ("w.kvc", "o.kvc", "KELVANE.PROM")}
    for output, why in (("./w.kvc", "a file reported on"), ("./W.KVC", "a file reported on"),
                        (f"{t.d}/./w.kvc", "a file reported on"), ("./link.prom", "a file reported on"),
                        ("./o.kvc", "reads as a Kelvane configuration file")):
        ran = t.run("kvconfig", "./w.kvc", "--metrics", "--output", output)
        t.expect_ran(ran, 2, f"--output {output}")
        t.expect_one_line(ran.err, f"the refusal of --output {output}")
        t.expect(why in ran.err and "nothing was written" in ran.err, f"--output {output}: {ran.err!r}")
    t.expect(not t.path("W.KVC").exists(), "W.KVC was made")
    ran = t.run("kvconfig", "./w.kvc", "--metrics", "--output", "./OUT/k.prom")
    t.expect_ran(ran, 101, "--output into a folder that is not there")
    t.expect("its folder does not exist" in ran.err, f"the reason is not said: {ran.err!r}")
    t.expect(os.listdir(t.path("out")) == [], f"written into out/: {os.listdir(t.path('out'))}")
    for n, before in files.items():
        t.expect(t.path(n).read_bytes() == before, f"{n} was changed")
    ran = t.run("kvconfig", "./w.kvc", "--metrics", "--output", "./kelvane.prom")
    t.expect_ran(ran, 0, "--output ./kelvane.prom beside KELVANE.PROM")
    t.expect("kelvane_day_limit{" in t.path("kelvane.prom").read_text(), "kelvane.prom holds no metrics")
    t.expect(t.path("KELVANE.PROM").read_bytes() == files["KELVANE.PROM"], "KELVANE.PROM was replaced")


@scenario
def metrics_of_a_backslash_name(t):
    # b\s.kvc beside the folder b holding s.kvc: each is reported under its
    # own path, with its own samples.
    t.path("b").mkdir()
    write_config(t.path("b/s.kvc"), "DECOY", 1, 7, [days_ago(1)])
    write_config(t.path("b\\s.kvc"), "REAL", 1, 7, [days_ago(2)])
    ran = t.run("kvconfig", "./b\\s.kvc", "./b/s.kvc", "--metrics")
    t.expect_ran(ran, 3, "--metrics of both")
    readable = dict(re.findall(r'^kelvane_config_readable\{path="(.*)"\} (\d)$', ran.out, re.M))
    d = str(t.d)
    t.expect(readable == {f"{d}/b\\\\s.kvc": "0", f"{d}/b/s.kvc": "1"}, f"the samples: {readable}")
