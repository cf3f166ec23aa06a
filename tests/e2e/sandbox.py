"""A private network and file-system view for driving the real program against a stand-in site.

Inside `unshare --mount --net` the site's host names resolve to 127.0.0.1 through a hosts file
bind-mounted over /etc/hosts, a throw-away certificate authority is bind-mounted over the system
trust store, and an Xvfb display runs for the program's window. Nothing leaves the namespace: the
only interfaces are loopback and a veth pair whose both ends live inside it.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SANDBOX_MARK = "KESTROVA_E2E_SANDBOX"
SKIP = 77  # ctest's SKIP_RETURN_CODE for this suite

SITE_HOSTS = ["www.kestrovapoker.com", "kestrovapoker.com"]
PAYMENT_HOSTS = ["secure.xsolla.com", "sandbox-secure.xsolla.com", "www.paypal.com",
                 "paypal.com", "www.sandbox.paypal.com"]
OTHER_HOST = "www.example-other.test"
ALL_HOSTS = SITE_HOSTS + PAYMENT_HOSTS + [OTHER_HOST]

TOOLS = ["unshare", "ip", "mount", "openssl", "Xvfb", "xdotool", "xwininfo", "import", "convert"]

VETH = "kv0"
VETH_PEER = "kv1"
DOC_ADDRESS = "192.0.2.1/24"  # documentation range: routes nowhere
SYSTEM_TRUST = "/etc/ssl/certs/ca-certificates.crt"
X11_SOCKETS = "/tmp/.X11-unix"


def run(*args, **kwargs):
    kwargs.setdefault("check", True)
    kwargs.setdefault("stdout", subprocess.DEVNULL)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(list(args), **kwargs)


def enter(argv):
    """Re-executes this script inside a new mount and network namespace (once)."""
    if os.environ.get(SANDBOX_MARK) == "1":
        return
    if os.geteuid() != 0:
        print("e2e: needs root for its private network namespace; skipped")
        sys.exit(SKIP)
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print("e2e: missing tools: " + " ".join(missing), file=sys.stderr)
        sys.exit(1)
    env = dict(os.environ)
    env[SANDBOX_MARK] = "1"
    os.execvpe("unshare", ["unshare", "--mount", "--net", "--fork", "--propagation", "private",
                           "--", sys.executable] + argv, env)


class Sandbox:
    """Network, names, trust and display inside the namespace. Use as a context manager."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kestrova-e2e-")
        self.display = None
        self._xvfb = None

    def __enter__(self):
        assert os.environ.get(SANDBOX_MARK) == "1", "call sandbox.enter() first"
        self._network()
        self._hosts()
        self._trust()
        self._xvfb_start()
        return self

    def __exit__(self, *exc):
        if self._xvfb is not None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- network --------------------------------------------------------------------------------

    def _network(self):
        run("ip", "link", "set", "lo", "up")
        # A non-loopback address, so that getaddrinfo's AI_ADDRCONFIG returns IPv4 answers.
        try:
            run("ip", "link", "add", VETH, "type", "veth", "peer", "name", VETH_PEER)
            run("ip", "link", "set", VETH_PEER, "up")
        except subprocess.CalledProcessError:
            run("ip", "link", "add", VETH, "type", "dummy")
        run("ip", "addr", "add", DOC_ADDRESS, "dev", VETH)
        run("ip", "link", "set", VETH, "up")

    def set_online(self, online):
        """The system's network monitor calls the machine online while a default route exists."""
        if online:
            run("ip", "route", "replace", "default", "dev", VETH)
        else:
            run("ip", "route", "del", "default", check=False)

    def _hosts(self):
        path = os.path.join(self.dir, "hosts")
        with open(path, "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost\n")
            f.write("127.0.0.1 " + " ".join(ALL_HOSTS) + "\n")
        run("mount", "--bind", path, "/etc/hosts")

    # -- certificates ---------------------------------------------------------------------------

    def _trust(self):
        d = self.dir
        self.ca = os.path.join(d, "ca.pem")
        self.cert = os.path.join(d, "server.pem")
        self.key = os.path.join(d, "server.key")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run("openssl", "req", "-x509", *ec, "-keyout", os.path.join(d, "ca.key"), "-out", self.ca,
            "-days", "2", "-subj", "/CN=Kestrova e2e throw-away CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "req", *ec, "-keyout", self.key, "-out", os.path.join(d, "server.csr"),
            "-subj", "/CN=" + SITE_HOSTS[0])
        ext = os.path.join(d, "server.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\n")
            f.write("keyUsage=critical,digitalSignature\n")
            f.write("extendedKeyUsage=serverAuth\n")
            f.write("subjectAltName=" + ",".join("DNS:" + h for h in ALL_HOSTS) + "\n")
        run("openssl", "x509", "-req", "-in", os.path.join(d, "server.csr"), "-CA", self.ca,
            "-CAkey", os.path.join(d, "ca.key"), "-CAcreateserial", "-out", self.cert,
            "-days", "2", "-extfile", ext)
        if os.path.exists(SYSTEM_TRUST):
            run("mount", "--bind", self.ca, SYSTEM_TRUST)
        else:
            # No system bundle to cover: give the folder one of ours for the namespace's life.
            folder = os.path.dirname(SYSTEM_TRUST)
            os.makedirs(folder, exist_ok=True)
            run("mount", "-t", "tmpfs", "tmpfs", folder)
            shutil.copy(self.ca, SYSTEM_TRUST)

    # -- display --------------------------------------------------------------------------------

    def _xvfb_start(self):
        # The display's socket file is the namespace's own: the engine's sandboxed page processes
        # reach the display through the file (the abstract name belongs to a network namespace),
        # and another sandbox's display of the same number would otherwise own that file.
        os.makedirs(X11_SOCKETS, exist_ok=True)
        run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", X11_SOCKETS)
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def x_env(self):
        return {"DISPLAY": self.display}


def stop_process(process, grace=10):
    """SIGTERM, then SIGKILL after `grace` seconds; reaps the process."""
    if process.poll() is not None:
        return process.returncode
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait(grace)
