#!/usr/bin/env python3
"""tokiwaza-revise as a user runs it: the real program, copied into a
temporary folder with a host folder of its own, searching the real machine.
The sabun files and fonts of each test carry a stem of their own
(K-FNT-ReviseTest<pid>x<n>), so the search only ever finds and revises the
fonts of that test, whatever else lies on the machine.

Environment: REVISE_PROGRAM, SABUN_PROGRAM, FIXTURES_DIR."""

import fcntl
import json
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

PROGRAM = os.environ["REVISE_PROGRAM"]
SABUN = os.environ["SABUN_PROGRAM"]
FIXTURES = os.environ["FIXTURES_DIR"]
STYLES = "RMB"
CANCELLED = "Tokiwaza R/M/Bの改訂を中止しました。"


def fixture(style, newer=False):
    return os.path.join(FIXTURES, "TokiwazaPro-%s-%s.otf" % (style, "1.100" if newer else "1.000"))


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
        self.root = tempfile.mkdtemp(prefix="tokiwaza-revise-test-")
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

    def environment(self):
        env = dict(os.environ)
        env["TMPDIR"] = self.tmp
        return env

    def run(self, *args):
        return subprocess.run([self.program, *args], capture_output=True, env=self.environment(),
                              stdin=subprocess.DEVNULL, timeout=300)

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
        self.assertEqual([line["type"] for line in lines], ["found"] * 3 + ["summary"])
        self.assertEqual(sorted(line["path"] for line in lines[:3]), sorted(map(m.font, STYLES)))
        self.assertTrue(all(line["newRevision"] == "1.100" for line in lines[:3]))
        self.assertEqual(lines[3]["status"], "listed")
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
        summary = json_lines(again.stdout)[-1]
        self.assertEqual((summary["status"], summary["changed"]), ("nothing-found", False))

    def test_progress_on_a_terminal(self):
        m = self.machine
        m.install()
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
        process = subprocess.Popen([m.program, "--yes"], stdin=slave, stdout=slave, stderr=slave,
                                   env=m.environment(), close_fds=True)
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
        text = captured.decode("utf-8")
        self.assertIn("Searching ", text)
        for index in range(1, 4):
            self.assertIn("[%d/3] " % index, text)
        self.assertIn("  overall [###################.]  99 %", text)
        self.assertIn("  step    [####################] 100 %", text)
        self.assertIn("のファイルをテンポラリフォルダからファイルをコピーしています。", text)
        self.assertTrue(text.endswith("All 3 fonts were revised.\r\n"), text[-200:])
        self.assertEqual(m.leftovers(), [])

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
        process = subprocess.Popen([m.program, "--yes", "--json"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   env=m.environment())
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

        # An empty host folder: nothing can be found, and that is said.
        empty = m.run("--yes")
        self.assertEqual(empty.returncode, 0)
        self.assertIn(b"No font to revise was found; nothing was changed (host folder " +
                      m.host.encode() + b", 0 sabun files).", empty.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
