#!/usr/bin/env python3
"""tokiwaza-revise as a user runs it: the real program, copied into a
temporary folder with a host folder of its own, searching the real machine.
The sabun files and fonts of each test carry a stem of their own
(K-FNT-ReviseTest<pid>x<n>), so the search only ever finds and revises the
fonts of that test, whatever else lies on the machine.

Environment: REVISE_PROGRAM, SABUN_PROGRAM, FIXTURES_DIR, MAN_PAGE, and
TEST_BUILD_DIR for the machines when the temporary folder is on no volume the
search walks."""

import array
import fcntl
import hashlib
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import time
import unittest

PROGRAM = os.environ["REVISE_PROGRAM"]
SABUN = os.environ["SABUN_PROGRAM"]
FIXTURES = os.environ["FIXTURES_DIR"]
MAN_PAGE = os.environ.get("MAN_PAGE", "")
STYLES = "RMB"
CANCELLED = "Tokiwaza R/M/Bの改訂を中止しました。"


def fixture(style, newer=False):
    return os.path.join(FIXTURES, "TokiwazaPro-%s-%s.otf" % (style, "1.100" if newer else "1.000"))


def searched_devices():
    """The devices of the volumes the program's search walks: "/" and the
    mounts of a block-device file system type whose mount root is "/"."""
    with open("/proc/filesystems") as f:
        block = {line.split()[-1] for line in f if line.strip() and not line.startswith("nodev")}
    paths = ["/"]
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split(" - ")
            before, after = fields[0].split(), fields[1].split()
            kind = after[0][len("fuse."):] if after[0].startswith("fuse.") else after[0]
            if before[3] == "/" and kind in block:
                paths.append(re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), before[4]))
    devices = set()
    for path in paths:
        try:
            devices.add(os.stat(path).st_dev)
        except OSError:
            pass
    return devices


def machine_parent():
    """Where a machine's folder goes: the temporary folder when the search
    walks its volume (a tmpfs is none), else a folder below the build tree."""
    temporary = tempfile.gettempdir()
    if os.stat(temporary).st_dev in searched_devices():
        return temporary
    own = os.path.join(os.environ["TEST_BUILD_DIR"], "test-volume")
    os.makedirs(own, exist_ok=True)
    if os.stat(own).st_dev not in searched_devices():
        raise unittest.SkipTest("no folder on a volume the search walks: " + own)
    return own


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Machine:
    """The program's folder with its host folder, a fonts folder and the
    temporary folder the program is given (TMPDIR)."""

    counter = 0

    def __init__(self):
        Machine.counter += 1
        self.stem = "K-FNT-ReviseTest%dx%d" % (os.getpid(), Machine.counter)
        self.root = tempfile.mkdtemp(prefix="tokiwaza-revise-test-", dir=machine_parent())
        self.app = os.path.join(self.root, "app")
        self.host = os.path.join(self.app, "host")
        self.fonts = os.path.join(self.root, "fonts")
        self.tmp = os.path.join(self.root, "tmp")
        for folder in (self.host, self.fonts, self.tmp):
            os.makedirs(folder)
        self.program = os.path.join(self.app, "tokiwaza-revise")
        shutil.copy2(PROGRAM, self.program)

    def font(self, style):
        return os.path.join(self.fonts, "%s-%s.otf" % (self.stem, style))

    def install(self, styles=STYLES):
        for style in styles:
            subprocess.run([SABUN, "make", fixture(style), fixture(style, True), "-o",
                            os.path.join(self.host, "%s-%s.dat" % (self.stem, style))],
                           check=True, stdout=subprocess.DEVNULL)
            shutil.copyfile(fixture(style), self.font(style))

    def environment(self, locale="C.UTF-8"):
        """The program's environment; the locale chooses its language."""
        env = dict(os.environ)
        env["TMPDIR"] = self.tmp
        env["LC_ALL"] = locale
        return env

    def run(self, *args, locale="C.UTF-8"):
        return subprocess.run([self.program, *args], capture_output=True,
                              env=self.environment(locale), stdin=subprocess.DEVNULL, timeout=300)

    def leftovers(self):
        """Files the program may have left: anything in its temporary folder
        and anything in the fonts folder but the fonts."""
        fonts = {os.path.basename(self.font(style)) for style in STYLES}
        return sorted(os.listdir(self.tmp)) + sorted(set(os.listdir(self.fonts)) - fonts)

    def remove(self):
        shutil.rmtree(self.root)


def json_lines(text):
    return [json.loads(line) for line in text.decode("utf-8").splitlines()]


class CommandTest(unittest.TestCase):
    def setUp(self):
        self.machine = Machine()

    def tearDown(self):
        self.machine.remove()
        self.assertFalse(os.path.exists(self.machine.root))

    def test_json_on_a_pipe_lists_then_revises(self):
        m = self.machine
        m.install()
        listed = m.run("--json")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stderr, b"")  # no progress on a pipe
        lines = json_lines(listed.stdout)
        self.assertEqual([line["type"] for line in lines], ["found"] * 3 + ["copy"] * 3 + ["summary"])
        self.assertEqual(sorted(line["path"] for line in lines[:3]), sorted(map(m.font, STYLES)))
        self.assertTrue(all(line["newRevision"] == "1.100" for line in lines[:6]))
        self.assertEqual([line["state"] for line in lines[3:6]], ["would-revise"] * 3)
        self.assertEqual(lines[6]["status"], "listed")
        for style in STYLES:
            self.assertEqual(read(m.font(style)), read(fixture(style)))

        revised = m.run("--yes", "--json")
        self.assertEqual(revised.returncode, 0, revised.stderr)
        self.assertEqual(revised.stderr, b"")
        lines = json_lines(revised.stdout)
        results = [line for line in lines if line["type"] == "result"]
        self.assertEqual([r["status"] for r in results], ["revised"] * 3)
        self.assertEqual(lines[-1]["status"], "revised")
        self.assertTrue(lines[-1]["changed"])
        for style in STYLES:
            self.assertNotEqual(read(m.font(style)), read(fixture(style)))
        self.assertEqual(m.leftovers(), [])

        again = m.run("--yes", "--json")
        self.assertEqual(again.returncode, 0)
        lines = json_lines(again.stdout)
        summary = lines[-1]
        self.assertEqual((summary["status"], summary["changed"]), ("nothing-found", False))
        self.assertEqual((summary["copies"], summary["current"], summary["refused"]), (3, 3, 0))
        self.assertEqual([(line["state"], line["revision"]) for line in lines[:-1]],
                         [("current", "1.100")] * 3)

    def on_a_terminal(self, m, term):
        """The program's output on a terminal of 100 columns whose TERM is
        `term` (None: unset)."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
        env = m.environment()
        env.pop("TERM", None)
        if term is not None:
            env["TERM"] = term
        process = subprocess.Popen([m.program, "--yes"], stdin=slave, stdout=slave, stderr=slave,
                                   env=env, close_fds=True)
        os.close(slave)
        captured = b""
        while True:
            ready, _, _ = select.select([master], [], [], 300)
            if not ready:
                break
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal is gone once the program has ended
                break
            if not chunk:
                break
            captured += chunk
        os.close(master)
        self.assertEqual(process.wait(timeout=60), 0)
        return captured.decode("utf-8")

    def test_progress_on_a_terminal(self):
        m = self.machine
        m.install()
        text = self.on_a_terminal(m, "xterm")
        self.assertIn("Searching ", text)
        for index in range(1, 4):
            self.assertIn("[%d/3] " % index, text)
        self.assertIn("  overall [###################.]  99 %", text)
        self.assertIn("  step    [####################] 100 %", text)
        self.assertIn(" from the temporary folder.", text)
        self.assertTrue(text.endswith("All 3 fonts were revised.\r\n"), text[-200:])
        self.assertEqual(m.leftovers(), [])

    def test_plain_progress_lines_on_a_dumb_terminal(self):
        for term in ("dumb", None):
            with self.subTest(term=term):
                m = Machine()
                try:
                    m.install()
                    text = self.on_a_terminal(m, term)
                    self.assertNotIn("\x1b", text)
                    self.assertIn("[3/3] Revising ", text)
                    self.assertIn("  99 % 100 %  Copying ", text)
                    self.assertTrue(text.endswith("All 3 fonts were revised.\r\n"), text[-200:])
                finally:
                    m.remove()

    def test_a_stop_signal_stops_the_run_like_cancel(self):
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number):
                m = Machine()
                try:
                    self.stop_with(m, number)
                finally:
                    m.remove()

    def stop_with(self, m, number):
        m.install()
        # In Japanese: the summary's message is the wizard's own.
        process = subprocess.Popen([m.program, "--yes", "--json"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   env=m.environment("ja_JP.UTF-8"))
        lines = []
        # The first font's result comes when the second font starts.
        for raw in process.stdout:
            lines.append(json.loads(raw))
            if lines[-1]["type"] == "result":
                process.send_signal(number)
                break
        rest, _ = process.communicate(timeout=300)
        lines += json_lines(rest)
        self.assertEqual(process.returncode, 6)
        summary = lines[-1]
        self.assertEqual((summary["status"], summary["code"], summary["message"], summary["signal"]),
                         ("stopped", 6, CANCELLED, number))
        statuses = {line["path"]: line["status"] for line in lines if line["type"] == "result"}
        self.assertEqual(len(statuses), 3)
        self.assertEqual(list(statuses.values()).count("stopped"), 1)
        for style in STYLES:
            path = m.font(style)
            if statuses[path] == "revised":
                self.assertNotEqual(read(path), read(fixture(style)), path)
            else:  # the font at hand and those after it, untouched
                self.assertEqual(read(path), read(fixture(style)), path)
        self.assertEqual(m.leftovers(), [])

    def test_usage_error_and_nothing_to_revise(self):
        m = self.machine
        wrong = m.run("--yes", "--recursive")
        self.assertEqual(wrong.returncode, 64)
        self.assertEqual(wrong.stdout, b"")
        self.assertIn(b"unknown option '--recursive'", wrong.stderr)

        # An empty host folder: the program is not set up to revise anything.
        empty = m.run("--yes")
        self.assertEqual(empty.returncode, 78)
        self.assertIn(b"The host folder " + m.host.encode() + b" holds no sabun file", empty.stdout)

        # Sabun files and no font: nothing can be found, and that is said.
        m.install()
        for style in STYLES:
            os.remove(m.font(style))
        nothing = m.run("--yes")
        self.assertEqual(nothing.returncode, 0)
        self.assertIn(b"No copy of the fonts is installed; nothing was changed (host folder " +
                      m.host.encode() + b", 3 sabun files).", nothing.stdout)

    def test_json_holds_to_the_fields_the_man_page_lists(self):
        if not MAN_PAGE:
            self.skipTest("MAN_PAGE is not set")
        documented = documented_fields(MAN_PAGE)
        m = self.machine
        outputs = [m.run("--json")]  # no sabun file
        m.install()
        outputs.append(m.run("--json", locale="ja_JP.UTF-8"))
        listed = json_lines(outputs[-1].stdout)
        self.assertEqual(listed[-1]["wouldRevise"], 3)
        outputs.append(m.run("--yes", "--json"))  # all revised
        # The older fonts again and every sabun file cut off: the first font
        # fails, the others are not attempted.
        for style in STYLES:
            shutil.copyfile(fixture(style), m.font(style))
            with open(os.path.join(m.host, "%s-%s.dat" % (m.stem, style)), "r+b") as f:
                f.truncate(60)
        outputs.append(m.run("--yes", "--json"))
        statuses = set()
        for output in outputs:
            for line in json_lines(output.stdout):
                fields = documented[line["type"]]
                for key, value in line.items():
                    self.assertIn(key, fields, line)
                    kinds, values = fields[key]
                    self.assertIn(kind_of(value), kinds, (key, line))
                    if values and value is not None:
                        self.assertIn(value, values, (key, line))
                for key, (kinds, _) in fields.items():
                    if "only" not in kinds:
                        self.assertIn(key, line, line)
                statuses.add((line["type"], line.get("status")))
        self.assertTrue({("summary", "no-sabun-files"), ("summary", "listed"), ("summary", "revised"),
                         ("summary", "failed"), ("result", "revised"), ("result", "failed"),
                         ("result", "not-attempted"), ("copy", None)} <= statuses, statuses)

    def test_a_run_as_root_keeps_a_record_in_the_journal(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None or subprocess.run(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                 "mount -t tmpfs tmpfs /tmp"], capture_output=True).returncode != 0:
            self.skipTest("needs root and a mount namespace for a journal socket of the test's own")
        if self.machine.root.startswith("/run/"):
            self.skipTest("the test's folder lies under /run, which the test covers")
        m = self.machine
        m.install()
        entries, result = run_with_journal(m, ["--yes"], {"SUDO_UID": "4242"})
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(e["TOKIWAZA_PATH"] for e in entries), sorted(map(m.font, STYLES)))
        for entry in entries:
            self.assertEqual(entry["MESSAGE_ID"], "31cc8415f64040e3bd233804331f9a98")
            self.assertEqual((entry["TOKIWAZA_OLD_REVISION"], entry["TOKIWAZA_NEW_REVISION"],
                              entry["TOKIWAZA_RESULT"], entry["TOKIWAZA_ASKING_UID"]),
                             ("1.000", "1.100", "0", "4242"))
            self.assertEqual(entry["TOKIWAZA_SHA256"],
                             hashlib.sha256(read(entry["TOKIWAZA_PATH"])).hexdigest())

        # The older M again, with its sabun file cut off: one failed entry,
        # and a uid that is not a number is not taken (the process's own is).
        shutil.copyfile(fixture("M"), m.font("M"))
        with open(os.path.join(m.host, "%s-M.dat" % m.stem), "r+b") as f:
            f.truncate(60)
        entries, result = run_with_journal(m, ["--yes"], {"SUDO_UID": "0; rm"})
        self.assertEqual(result.returncode, 7, result.stdout)
        self.assertEqual(len(entries), 1, entries)
        failed = entries[0]
        self.assertEqual((failed["MESSAGE_ID"], failed["TOKIWAZA_PATH"], failed["TOKIWAZA_RESULT"],
                          failed["PRIORITY"], failed["TOKIWAZA_ASKING_UID"]),
                         ("3d1b9cea6423430fa05c7e3a63849b19", m.font("M"), "7", "3",
                          str(os.getuid())))
        self.assertNotIn("TOKIWAZA_SHA256", failed)
        self.assertEqual(m.leftovers(), [])

def run_with_journal(m, args, extra_env):
    """Runs the program as root in a mount namespace of its own, where the
    journal's socket is one the test has bound; returns the entries sent to
    it and the program's result."""
    folder = tempfile.mkdtemp(prefix="journal-", dir=m.root)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    try:
        # A socket's path holds at most 107 bytes: bind through the folder's
        # descriptor, whatever the length of the temporary folder's path.
        folder_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            sock.bind("/proc/self/fd/%d/socket" % folder_fd)
        finally:
            os.close(folder_fd)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        # Cover /run/systemd (or /run) with a tmpfs of the namespace and
        # put the test's folder where the journal's socket is looked for.
        script = ('set -e; if [ -d /run/systemd ]; then cover=/run/systemd; else cover=/run; fi; '
                  'mount -t tmpfs tmpfs "$cover"; mkdir -p /run/systemd/journal; '
                  'mount --bind "$0" /run/systemd/journal; exec "$@"')
        env = m.environment()
        env.update(extra_env)
        env.pop("PKEXEC_UID", None)
        result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                 script, folder, m.program, *args],
                                capture_output=True, env=env, stdin=subprocess.DEVNULL,
                                timeout=300)
        entries = []
        sock.setblocking(False)
        while True:
            try:
                data, ancillary, _, _ = sock.recvmsg(1 << 20, socket.CMSG_SPACE(4))
            except BlockingIOError:
                break
            for level, kind, payload in ancillary:
                # A large entry comes as a memory file.
                if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                    fd = array.array("i", payload[:4])[0]
                    with os.fdopen(fd, "rb") as f:
                        f.seek(0)
                        data = f.read()
            entries.append(journal_entry(data))
        return entries, result
    finally:
        sock.close()


def journal_entry(data):
    """The fields of one entry of the journal's native protocol: KEY=VALUE
    lines, or KEY, a newline, a 64-bit little-endian length and the bytes."""
    fields = {}
    at = 0
    while at < len(data):
        end = data.index(b"\n", at)
        line = data[at:end]
        if b"=" in line:
            key, value = line.split(b"=", 1)
            at = end + 1
        else:
            key = line
            length = struct.unpack("<Q", data[end + 1:end + 9])[0]
            value = data[end + 9:end + 9 + length]
            at = end + 9 + length + 1
        fields[key.decode()] = value.decode("utf-8", "replace")
    return fields


def documented_fields(path):
    """The JSON fields the man page lists: for each line type, each field's
    kinds ("string", "integer", "boolean", "null", and "only" for a field
    that is not on every line) and, where listed, its values."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index(".SH JSON OUTPUT"):]
    section = section[:section.index("\n.SH ", 1)]
    documented = {}
    current = None
    field = None
    for line in section.splitlines():
        heading = re.match(r'\.SS .*?of type \\\(dq(\w+)\\\(dq', line)
        if heading:
            current = documented.setdefault(heading.group(1), {})
            continue
        entry = re.match(r'\.BI (\w+) "\s*([^"]*)"', line)
        if entry and current is not None:
            described = entry.group(2).replace("\\-", "-")
            kinds = set(re.findall(r"\b(string|integer|boolean|null)\b", described.split(",")[0]))
            if "only" in described:
                kinds.add("only")
            field = entry.group(1)
            current[field] = (kinds, [])
            continue
        listed = re.match(r"Values: (.*)$", line)
        if listed and current is not None and field is not None:
            current[field][1].extend(json.loads("[" + listed.group(1) + "]"))
    return documented


def kind_of(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    return "string" if isinstance(value, str) else type(value).__name__


if __name__ == "__main__":
    unittest.main(verbosity=2)
