#!/usr/bin/env python3
"""The fleet example (docs/fleet/revise-fonts.yml) run by ansible-playbook
against this machine (connection local), on fixture fonts of a test stem of
their own: the playbook copies a folder of sabun files beside a copy of
tokiwaza-revise, runs it and reports the host changed, ok or failed.

Environment: REVISE_PROGRAM, SABUN_PROGRAM, FIXTURES_DIR, PLAYBOOK."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from command_test import STYLES, Machine, fixture, read  # noqa: E402

PLAYBOOK = os.environ["PLAYBOOK"]


class FleetTest(unittest.TestCase):
    def setUp(self):
        self.machine = Machine()
        m = self.machine
        # The sabun files go to a folder of the control node; the playbook
        # copies them into the (empty) host folder beside the command.
        self.sabun = os.path.join(m.root, "sabun")
        m.install()
        shutil.move(m.host, self.sabun)
        os.makedirs(m.host)
        self.reports = os.path.join(m.root, "reports")
        os.makedirs(self.reports)

    def tearDown(self):
        self.machine.remove()

    def play(self, check=False, **variables):
        m = self.machine
        env = m.environment()
        env.update(HOME=m.root, ANSIBLE_LOCAL_TEMP=os.path.join(m.root, "ansible-local"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(m.root, "ansible-remote"),
                   ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0")
        result = subprocess.run(
            ["ansible-playbook", "-i", "localhost,", "-c", "local", PLAYBOOK,
             *(["--check"] if check else []),
             # As JSON: a key=value pair would be cut at a space in the path.
             "-e", json.dumps({"tokiwaza_revise": m.program, "tokiwaza_host_folder": self.sabun,
                               "tokiwaza_report_dir": self.reports, "tokiwaza_become": False,
                               **variables})],
            capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL, timeout=600)
        recap = re.search(r"^localhost\s*:\s*(.*)$", result.stdout, re.M)
        self.assertIsNotNone(recap, result.stdout + result.stderr)
        counts = dict(item.split("=") for item in recap.group(1).split())
        report = None
        if os.path.exists(os.path.join(self.reports, "localhost.json")):
            with open(os.path.join(self.reports, "localhost.json")) as f:
                report = json.load(f)
        return result, counts, report

    def state(self):
        """Every file of the test's machine but the reports, with its bytes."""
        files = {}
        for folder, _, names in os.walk(self.machine.root):
            if folder.startswith(self.reports) or "ansible-" in folder:
                continue
            for name in names:
                files[os.path.join(folder, name)] = read(os.path.join(folder, name))
        return files

    def test_check_predicts_then_changed_then_ok_then_failed(self):
        m = self.machine
        # A dry run on a host that already has the sabun files: the host is
        # reported changed, and nothing on it is.
        for name in os.listdir(self.sabun):
            shutil.copyfile(os.path.join(self.sabun, name), os.path.join(m.host, name))
        before = self.state()
        result, counts, report = self.play(check=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual((counts["changed"], counts["failed"]), ("1", "0"), result.stdout)
        self.assertRegex(result.stdout, r"changed: \[localhost\]\n(.*\n)*?.*listed: 3 of 3 fonts would be revised")
        self.assertEqual((report["status"], report["wouldRevise"], report["exitStatus"]), ("listed", 3, 0))
        self.assertEqual(self.state(), before)

        result, counts, report = self.play()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(counts["failed"], "0")
        self.assertRegex(result.stdout, r"changed: \[localhost\]\n(.*\n)*?.*revised: 3 of 3 fonts")
        self.assertEqual((report["status"], report["changed"], report["exitStatus"]),
                         ("revised", True, 0))
        for style in STYLES:
            self.assertNotEqual(read(m.font(style)), read(fixture(style)))

        # A second run finds nothing more to revise: the host is ok, and a
        # dry run says so too.
        result, counts, report = self.play(check=True)
        self.assertEqual((counts["changed"], counts["failed"]), ("0", "0"), result.stdout)
        result, counts, report = self.play()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual((counts["changed"], counts["failed"]), ("0", "0"))
        self.assertEqual((report["status"], report["changed"]), ("nothing-found", False))

        # Older fonts again, and the sabun file of M cut off: M fails with 7.
        for style in STYLES:
            shutil.copyfile(fixture(style), m.font(style))
        broken = os.path.join(self.sabun, "%s-M.dat" % m.stem)
        with open(broken, "r+b") as f:
            f.truncate(60)
        result, counts, report = self.play()
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(counts["failed"], "1")
        self.assertEqual((report["status"], report["code"], report["exitStatus"]), ("failed", 7, 7))
        self.assertEqual(report["failedPath"], m.font("M"))
        self.assertIn("tokiwaza-revise ended with 7: Cannot read the sabun file for %s-M.otf."
                      % m.stem, result.stdout)
        self.assertEqual(read(m.font("M")), read(fixture("M")))
        self.assertEqual(m.leftovers(), [])

    def test_the_copy_of_the_package_is_removed_also_when_it_cannot_be_installed(self):
        # Not a package: the installation fails, the host with it, and the
        # copy the playbook made on the host goes all the same.
        m = self.machine
        deb = os.path.join(m.root, "tokiwaza-update_0_amd64.deb")
        with open(deb, "w") as f:
            f.write("not a package\n")
        spool = os.path.join(m.root, "spool")
        os.makedirs(spool)
        result, counts, report = self.play(tokiwaza_deb=deb, tokiwaza_package_tmp=spool)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(counts["failed"], "1", result.stdout)
        self.assertRegex(result.stdout, r"TASK \[Install the copy\] \**\nfatal: \[localhost\]")
        self.assertRegex(result.stdout, r"TASK \[Remove the copy of the package\] \**\nchanged: \[localhost\]")
        self.assertEqual(os.listdir(spool), [])
        # The host failed before the run: no font was touched.
        self.assertIsNone(report)
        for style in STYLES:
            self.assertEqual(read(m.font(style)), read(fixture(style)))


class FleetStateTest(unittest.TestCase):
    """Three hosts, each a machine of its own reached with a local
    connection: one whose fonts are current, one whose fonts are older, and
    one with sabun files and no font at all. Their stems differ, so each
    host's command finds only that host's fonts."""

    HOSTS = ("current", "old", "none")

    def setUp(self):
        self.machines = {}
        self.sabun = {}
        for name in self.HOSTS:
            m = Machine()
            self.machines[name] = m
            m.install()
            # The control node's sabun files; the host folder starts empty.
            self.sabun[name] = os.path.join(m.root, "sabun")
            shutil.move(m.host, self.sabun[name])
            os.makedirs(m.host)
        for style in STYLES:
            current = self.machines["current"]
            shutil.copyfile(fixture(style, True), current.font(style))
            os.remove(self.machines["none"].font(style))
        self.control = tempfile.mkdtemp(prefix="tokiwaza-fleet-", dir=self.machines["none"].root)
        self.reports = os.path.join(self.control, "reports")
        os.makedirs(self.reports)
        self.inventory = os.path.join(self.control, "inventory.json")
        with open(self.inventory, "w") as f:
            json.dump({"all": {"hosts": {
                name: {"ansible_connection": "local", "ansible_python_interpreter": sys.executable,
                       "tokiwaza_revise": m.program, "tokiwaza_host_folder": self.sabun[name]}
                for name, m in self.machines.items()}}}, f)

    def tearDown(self):
        for m in self.machines.values():
            m.remove()

    def play(self, check=False):
        env = self.machines["none"].environment()
        env.update(HOME=self.control, ANSIBLE_LOCAL_TEMP=os.path.join(self.control, "local"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(self.control, "remote"),
                   ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_FORKS="3")
        result = subprocess.run(
            ["ansible-playbook", "-i", self.inventory, PLAYBOOK, *(["--check"] if check else []),
             "-e", json.dumps({"tokiwaza_report_dir": self.reports, "tokiwaza_become": False})],
            capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL, timeout=600)
        reports = {}
        for name in self.HOSTS:
            with open(os.path.join(self.reports, name + ".json")) as f:
                reports[name] = json.load(f)
        return result, reports

    def fleet_lines(self, output):
        """The lines of the task that tells the whole inventory's state."""
        found = re.findall(r'^\s+"(current|older revision|none installed|unknown): ?(.*)",?$',
                           output, re.M)
        return {key: value.split() for key, value in found}

    def test_each_host_is_told_current_old_or_holding_none(self):
        # A dry run copies nothing: the host folders hold the sabun files
        # already, and the old host keeps its older fonts.
        for name, m in self.machines.items():
            for sabun in os.listdir(self.sabun[name]):
                shutil.copyfile(os.path.join(self.sabun[name], sabun), os.path.join(m.host, sabun))
        result, reports = self.play(check=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(self.fleet_lines(result.stdout),
                         {"current": ["current"], "older revision": ["old"],
                          "none installed": ["none"], "unknown": []}, result.stdout)
        self.assertEqual({name: report["state"] for name, report in reports.items()},
                         {"current": "current", "old": "old", "none": "none"})
        old = self.machines["old"]
        self.assertEqual(sorted((c["path"], c["revision"], c["state"])
                                for c in reports["old"]["olderCopies"]),
                         sorted((old.font(style), "1.000", "would-revise") for style in STYLES))
        for style in STYLES:
            self.assertEqual(read(old.font(style)), read(fixture(style)))

        # The run revises the old host; then every host with fonts is
        # current, and the one without any still holds none. A damaged older
        # copy on the current host is one the run cannot revise: that host
        # still holds an older revision, with the cause.
        damaged = os.path.join(self.machines["current"].root, "more")
        os.makedirs(damaged)
        current = self.machines["current"]
        shutil.copyfile(fixture("M"), os.path.join(damaged, os.path.basename(current.font("M"))))
        with open(os.path.join(damaged, os.path.basename(current.font("M"))), "r+b") as f:
            f.seek(12 + 2 * 16 + 8)
            gpos = struct.unpack(">I", f.read(4))[0]
            f.seek(gpos + 5)
            byte = f.read(1)[0]
            f.seek(gpos + 5)
            f.write(bytes([byte ^ 0xFF]))
        result, reports = self.play()
        self.assertEqual(self.fleet_lines(result.stdout),
                         {"current": ["old"], "older revision": ["current"],
                          "none installed": ["none"], "unknown": []}, result.stdout)
        for style in STYLES:
            self.assertNotEqual(read(old.font(style)), read(fixture(style)))
        (refused,) = reports["current"]["olderCopies"]
        self.assertEqual((refused["revision"], refused["state"], refused["reason"]),
                         ("1.000", "refused", "damaged"))
        self.assertIn("directory entry 2 ('GPOS')", refused["cause"])
        self.assertRegex(result.stdout, r"old; \S+-M\.otf 1\.000 \(refused: a table's checksum")
        for m in self.machines.values():
            self.assertEqual(m.leftovers(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
