#!/usr/bin/env python3
"""The demo's private system bus (scripts/demo-bus): the wizard's restart
request, sent with DBUS_SYSTEM_BUS_ADDRESS pointing at it, reaches the
stand-in for the login manager, which only says it would restart; the bus
is gone when the command ends.

Environment: DEMO_BUS (the script), RESTART_PROBE (a program that sends the
wizard's restart request)."""

import os
import subprocess
import tempfile
import unittest
import urllib.parse

DEMO_BUS = os.environ["DEMO_BUS"]
PROBE = os.environ["RESTART_PROBE"]


class DemoBusTest(unittest.TestCase):
    def run_on_bus(self, *command):
        env = dict(os.environ)
        # Whatever system bus this machine has is never the one used.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/system_bus_socket"
        # The probe is a Qt program: its runtime folder is one this test removes.
        with tempfile.TemporaryDirectory(prefix="tokiwaza-runtime-") as runtime:
            env["XDG_RUNTIME_DIR"] = runtime
            return subprocess.run([DEMO_BUS, *command], capture_output=True, text=True,
                                  env=env, stdin=subprocess.DEVNULL, timeout=120)

    def test_restart_request_reaches_the_stand_in(self):
        result = self.run_on_bus(PROBE)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("restart request status 0", result.stdout)
        self.assertIn("demo: the restart request reached the stand-in for the login manager "
                      "(Reboot, interactive=true): the demo would restart the machine now. "
                      "Nothing was restarted.", result.stdout)

    def test_bus_lives_as_long_as_the_command(self):
        result = self.run_on_bus("sh", "-c", 'echo "$DBUS_SYSTEM_BUS_ADDRESS"; exit 3')
        self.assertEqual(result.returncode, 3)
        address = result.stdout.strip()
        self.assertTrue(address.startswith("unix:path="), address)
        socket = urllib.parse.unquote(address[len("unix:path="):].split(",")[0])
        self.assertFalse(os.path.exists(os.path.dirname(socket)), socket)


if __name__ == "__main__":
    unittest.main(verbosity=2)
