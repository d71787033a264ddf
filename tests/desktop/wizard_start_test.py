#!/usr/bin/env python3
"""The wizard's start as a user meets it: --help and --version without a
display, one line and a status of its own where there is no desktop session,
and the start window on a Wayland desktop (a headless weston).

  wizard_start_test.py [TestClass]
Environment: WIZARD_PROGRAM, WIZARD_VERSION."""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ["WIZARD_PROGRAM"]
VERSION = os.environ["WIZARD_VERSION"]
NO_DESKTOP_STATUS = 69
START_TITLE = "Tokiwaza改訂プログラム"
# The desktop entry's name: the compositor finds the entry and its icon by it.
DESKTOP_ID = "invalid.tokiwaza.update"
SESSION_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE",
                     "QT_QPA_PLATFORM", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES")


class Session:
    """A private runtime and temporary folder; an environment without any
    display but what a test adds."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tokiwaza-start-test-")
        os.chmod(self.root, 0o700)

    def environment(self, **extra):
        env = {k: v for k, v in os.environ.items() if k not in SESSION_VARIABLES}
        env["XDG_RUNTIME_DIR"] = self.root
        env["TMPDIR"] = self.root
        env.update(extra)
        return env

    def run(self, *args, **extra):
        return subprocess.run([PROGRAM, *args], capture_output=True, env=self.environment(**extra),
                              stdin=subprocess.DEVNULL, timeout=30)

    def remove(self):
        shutil.rmtree(self.root)


class WithoutDisplayTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()

    def tearDown(self):
        self.session.remove()

    def test_help_and_version_need_no_display(self):
        english = "Usage: tokiwaza-update [--help | --version]\n"
        japanese = "使い方: tokiwaza-update [--help | --version]\n"
        cases = [
            # The help is in the language of the windows: English where they
            # take their translation, the program's Japanese under a Japanese
            # first choice and under C.
            (("--help",), {"LANG": "en_US.UTF-8"}, english),
            (("--help",), {"LANG": "de_DE.UTF-8"}, english),
            (("--help",), {"LANG": "ja_JP.UTF-8", "LANGUAGE": "en"}, english),
            (("--help",), {"LANG": "ja_JP.UTF-8"}, japanese),
            (("--help",), {"LANG": "en_US.UTF-8", "LANGUAGE": "ja"}, japanese),
            (("--help",), {"LC_ALL": "C"}, japanese),
            (("--help",), {"LANG": "C", "LANGUAGE": "en"}, japanese),
            (("--help",), {"LANG": "C.UTF-8"}, japanese),
            # Other arguments are not looked at.
            (("-platform", "xcb", "--help"), {"LANG": "en_US.UTF-8"}, "Usage: tokiwaza-update"),
            (("--version",), {"LC_ALL": "C"}, "tokiwaza-update %s\n" % VERSION),
            (("--version",), {"LANG": "ja_JP.UTF-8"}, "tokiwaza-update %s\n" % VERSION),
        ]
        for args, env, start in cases:
            with self.subTest(args=args, env=env):
                result = self.session.run(*args, **env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertTrue(result.stdout.decode("utf-8").startswith(start), result.stdout)
        plain = self.session.run("--help", LANG="en_US.UTF-8").stdout
        self.assertTrue(all(byte < 0x80 for byte in plain), plain)
        self.assertIn(b"tokiwaza-revise", plain)

    def test_no_desktop_session_gives_one_line_and_its_own_status(self):
        cases = [
            ("no display named", {}),
            ("a Wayland socket that is not there", {"WAYLAND_DISPLAY": "tokiwaza-none-0"}),
            ("a Wayland session without a socket", {"XDG_SESSION_TYPE": "wayland"}),
            ("an X display that does not answer", {"DISPLAY": ":97"}),
            # What Qt meets on Wayland without its Wayland plugin.
            ("a window-system plugin that is not installed",
             {"QT_QPA_PLATFORM": "tokiwaza-none", "WAYLAND_DISPLAY": "tokiwaza-none-0"}),
        ]
        for what, env in cases:
            for language, expected in (("en_US.UTF-8", b"tokiwaza-revise does the same job without one"),
                                       ("ja_JP.UTF-8", "tokiwaza-revise が同じ改訂を行います".encode()),
                                       ("C", "tokiwaza-revise が同じ改訂を行います".encode())):
                with self.subTest(what, language=language):
                    result = self.session.run(LANG=language, **env)
                    self.assertEqual(result.returncode, NO_DESKTOP_STATUS,
                                     (result.returncode, result.stderr))
                    self.assertEqual(result.stdout, b"")
                    lines = result.stderr.splitlines()
                    self.assertEqual(len(lines), 1, result.stderr)
                    self.assertTrue(lines[0].startswith(b"tokiwaza-update: "), lines[0])
                    self.assertIn(expected, lines[0])
        self.assertEqual(os.listdir(self.session.root), [])


def start_weston(session, socket):
    """A headless weston on `socket` in the session's runtime folder, or
    None with the reason when it cannot start."""
    weston = shutil.which("weston")
    if weston is None:
        return None, "weston is not installed"
    log = open(os.path.join(session.root, "weston.log"), "wb")
    process = subprocess.Popen(
        [weston, "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0",
         "--no-config"],
        env=session.environment(), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
        start_new_session=True)
    log.close()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if os.path.exists(os.path.join(session.root, socket)):
            return process, None
        if process.poll() is not None:
            break
        time.sleep(0.05)
    stop(process)
    with open(os.path.join(session.root, "weston.log"), "rb") as f:
        tail = f.read().decode("utf-8", "replace").strip().splitlines()[-3:]
    return None, "weston cannot start: " + " / ".join(tail)


def stop(process):
    """Ends a process started in a session of its own, with what it started."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class WaylandStartTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.remove)

    def test_start_window_on_a_wayland_desktop(self):
        socket = "tokiwaza-test-%d" % os.getpid()
        weston, reason = start_weston(self.session, socket)
        if weston is None:
            print("wizard on Wayland: skipped, %s" % reason)
            self.skipTest(reason)
        self.addCleanup(stop, weston)

        # No X display: only Wayland can show the window. The client side of
        # the protocol on standard error shows the toplevel, its title and
        # its application id.
        env = self.session.environment(WAYLAND_DISPLAY=socket, WAYLAND_DEBUG="client",
                                       LANG="ja_JP.UTF-8")
        wizard = subprocess.Popen([PROGRAM], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  start_new_session=True)
        self.addCleanup(stop, wizard)
        wanted = [('xdg_toplevel@', '.set_title("%s")' % START_TITLE),
                  ('xdg_toplevel@', '.set_app_id("%s")' % DESKTOP_ID)]
        seen = b""
        deadline = time.monotonic() + 20
        found = False
        while time.monotonic() < deadline and not found:
            ready, _, _ = select.select([wizard.stderr], [], [], 0.2)
            if ready:
                chunk = os.read(wizard.stderr.fileno(), 65536)
                if not chunk:
                    break
                seen += chunk
                lines = seen.decode("utf-8", "replace").splitlines()
                found = all(any(all(w in line for w in parts) for line in lines)
                            for parts in wanted)
        running = wizard.poll() is None
        stop(wizard)
        wizard.stderr.close()
        self.assertTrue(found, "no start window on Wayland with its title and the desktop id; "
                        "the wizard %s; its last lines: %s"
                        % ("still ran" if running else "ended with %s" % wizard.returncode,
                           seen.decode("utf-8", "replace").splitlines()[-5:]))


if __name__ == "__main__":
    unittest.main()
