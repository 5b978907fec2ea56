#!/usr/bin/env python3
"""cmake --install into a new prefix (the programs find their template there), and the Debian
package made from this build: the control fields, the files it installs, lintian
without errors, and the systemd unit: systemd-analyze verify, and its security exposure."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None
BOARD = None
EXPOSURE_LIMIT = 2.0


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


class Install(unittest.TestCase):
    def test_an_installed_program_makes_a_board_from_its_own_template(self):
        with tempfile.TemporaryDirectory(prefix="kestovar-install-") as prefix:
            done = run("cmake", "--install", BUILD, "--prefix", prefix)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            for path in ("bin/kestovar", "bin/kestovar-board", "share/kestovar/sysdir/KESTOVAR.DAT",
                         "share/man/man1/kestovar.1.gz", "share/doc/kestovar/README.md",
                         "lib/systemd/system/kestovar-board.service", "etc/logrotate.d/kestovar"):
                self.assertTrue(os.path.exists(os.path.join(prefix, path)), path)
            with open(os.path.join(prefix, "lib/systemd/system/kestovar-board.service")) as f:
                self.assertIn(f"ExecStart={prefix}/bin/kestovar-board serve\n", f.read())
            # A mark in the installed template shows --init took that one, not the build's.
            with open(os.path.join(prefix, "share/kestovar/sysdir/INSTALLED.TXT"), "w") as f:
                f.write("installed\n")
            board = os.path.join(prefix, "board")
            made = run(os.path.join(prefix, "bin/kestovar"), "--sysdir", board, "--init", "off",
                       stdin=subprocess.DEVNULL)
            self.assertEqual(made.returncode, 0, made.stderr)
            self.assertTrue(os.path.exists(os.path.join(board, "INSTALLED.TXT")))
            self.assertTrue(os.path.exists(os.path.join(board, "KESTOVAR.INI")))


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="kestovar-deb-")
        made = run("cpack", "-G", "DEB", "-B", cls.temp.name, cwd=BUILD)
        assert made.returncode == 0, made.stdout + made.stderr
        debs = [f for f in os.listdir(cls.temp.name) if f.endswith(".deb")]
        assert debs == ["kestovar_1.0_amd64.deb"], debs
        cls.deb = os.path.join(cls.temp.name, debs[0])
        cls.tree = os.path.join(cls.temp.name, "tree")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.tree], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "kestovar")
        self.assertEqual(self.field("Version"), "1.0")
        self.assertEqual(self.field("Architecture"), "amd64")
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        # lrzsz and adduser by hand, the libraries as dpkg-shlibdeps found them.
        for package in ("lrzsz", "adduser", "procps", "libc6", "libsqlite3-0", "libtelnet2", "libcrypt1",
                        "libssl3"):
            self.assertIn(package, depends)

    def test_files(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout
        paths = {re.sub(r"^\./", "/", line.split()[-1]).rstrip("/") for line in listing.splitlines()}
        for path in ("/usr/bin/kestovar", "/usr/bin/kestovar-board",
                     "/usr/lib/systemd/system/kestovar-board.service",
                     "/usr/lib/systemd/system/kestovar-board.socket",
                     "/etc/logrotate.d/kestovar", "/usr/share/kestovar/sysdir/BOARD.CFG",
                     "/usr/share/kestovar/sysdir/KESTOVAR.INI",
                     "/usr/share/kestovar/sysdir/KESTOVAR.DAT",
                     "/usr/share/doc/kestovar/copyright", "/usr/share/doc/kestovar/README.md",
                     "/usr/share/man/man1/kestovar.1.gz",
                     "/usr/share/man/man1/kestovar-board.1.gz"):
            self.assertIn(path, paths)
        # The board's own state is made by postinst, never shipped, so an upgrade cannot touch it.
        self.assertFalse([p for p in paths if p.startswith("/var")])
        self.assertTrue(os.access(os.path.join(self.tree, "usr/share/kestovar/sysdir/pex/HELLO"),
                                  os.X_OK))
        conffiles = run("dpkg-deb", "-I", self.deb, "conffiles").stdout.split()
        self.assertEqual(conffiles, ["/etc/logrotate.d/kestovar"])

    def test_the_unit_runs_the_installed_program_as_the_board_user(self):
        with open(os.path.join(self.tree, "usr/lib/systemd/system/kestovar-board.service")) as f:
            unit = f.read()
        self.assertIn("ExecStart=/usr/bin/kestovar-board serve\n", unit)
        self.assertIn("Environment=KESTOVAR_SYSDIR=/var/lib/kestovar\n", unit)
        self.assertIn("User=kestovar\n", unit)
        self.assertIn("Type=notify\n", unit)

    @unittest.skipUnless(shutil.which("lintian"), "no lintian")
    def test_lintian_finds_no_error(self):
        found = run("lintian", "--allow-root", self.deb)
        errors = [line for line in found.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], found.stdout)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "no systemd-analyze")
    def test_systemd_analyze_verifies_the_units_and_the_exposure_is_low(self):
        units = os.path.join(self.temp.name, "units")
        os.makedirs(units, exist_ok=True)
        source = os.path.join(self.tree, "usr/lib/systemd/system")
        for name in ("kestovar-board.service", "kestovar-board.socket"):
            with open(os.path.join(source, name)) as f:
                text = f.read()
            # verify wants the program it names to be there: this build's.
            with open(os.path.join(units, name), "w") as f:
                f.write(text.replace("/usr/bin/kestovar-board", BOARD))
        service = os.path.join(units, "kestovar-board.service")
        socket_unit = os.path.join(units, "kestovar-board.socket")
        verified = run("systemd-analyze", "verify", "--man=no", service, socket_unit)
        complaints = [line for line in (verified.stdout + verified.stderr).splitlines()
                      if "kestovar-board" in line]
        self.assertEqual(complaints, [])
        security = run("systemd-analyze", "security", "--offline=yes", service)
        found = re.search(r"Overall exposure level for kestovar-board\.service: ([0-9.]+)",
                          security.stdout)
        self.assertIsNotNone(found, security.stdout + security.stderr)
        print(f"exposure {found.group(1)}", file=sys.stderr)
        self.assertLessEqual(float(found.group(1)), EXPOSURE_LIMIT)


if __name__ == "__main__":
    BUILD, BOARD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
