"""A network namespace of the test's own whose routes a test may change, as a machine
whose network comes and goes, with the program inside it.

The namespace has its loopback and one made-up interface (a veth pair, both ends
inside) that carries the default route; dropping and adding that route is what
GNetworkMonitor reports as the network going and coming back. Nothing in it reaches
outside. The stand-in stays in the test's own namespace, where the harness controls
it; socat relays the stand-in's port from the namespace's loopback to it through a
Unix socket. Everything started here is stopped by PID.
"""

import os
import shutil
import subprocess
import tempfile

from harness import HarnessError, _die_with_parent, stop_pids, wait_until

GATEWAY = "10.213.0.2"  # the made-up interface's far end: no host answers there


class NetworkNamespace:
    def __init__(self, logs):
        self.logs = logs
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="brikolt-netns-")
        # unshare execs sleep in the new namespace: its PID names the namespace.
        self.holder = self._spawn("netns", ["unshare", "--net", "sleep", "infinity"])
        self.path = f"/proc/{self.holder.pid}/ns/net"
        wait_until(lambda: os.readlink(self.path) != os.readlink("/proc/self/ns/net"), 10, 0.05,
                   "the namespace did not come up")
        self.ip("link", "set", "lo", "up")
        self.ip("link", "add", "brk0", "type", "veth", "peer", "name", "brk1")
        self.ip("addr", "add", "10.213.0.1/24", "dev", "brk0")
        self.ip("link", "set", "brk0", "up")
        self.ip("link", "set", "brk1", "up")
        self.network_back()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for p in reversed(self.procs):
            stop_pids([p.pid], p)
        self.procs = []
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _spawn(self, name, args):
        log = open(os.path.join(self.logs, f"{name}-{os.getpid()}-{len(self.procs)}.log"), "wb")
        p = subprocess.Popen(args, stdout=log, stderr=log, stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        log.close()
        self.procs.append(p)
        return p

    def inside(self, *args):
        """args as a command line run inside the namespace."""
        return ["nsenter", f"--net={self.path}", "--", *args]

    def ip(self, *args):
        r = subprocess.run(self.inside("ip", *args), capture_output=True, timeout=10)
        if r.returncode != 0:
            raise HarnessError(f"ip {' '.join(args)}: {r.stderr.decode(errors='replace').strip()}")

    def network_gone(self):
        self.ip("route", "del", "default")

    def network_back(self):
        self.ip("route", "add", "default", "via", GATEWAY, "dev", "brk0")

    def no_name_service(self):
        """Every name server of the machine unreachable from inside: a name is not
        resolved, at once, and no query leaves the namespace."""
        with open("/etc/resolv.conf") as f:
            servers = [line.split()[1] for line in f if line.startswith("nameserver") and len(line.split()) > 1]
        for server in servers:
            if ":" not in server and not server.startswith("127."):
                self.ip("route", "add", "unreachable", server)

    def relay(self, port):
        """127.0.0.1:port inside the namespace reaches 127.0.0.1:port outside it."""
        sock = os.path.join(self.tmp, f"relay-{port}")
        # nodelay: what the stand-in sent leaves the relay at once, not after a delayed ACK.
        self._spawn("relay-out", ["socat", f"UNIX-LISTEN:{sock},fork", f"TCP:127.0.0.1:{port},nodelay"])
        wait_until(lambda: os.path.exists(sock), 10, 0.05, "the relay's socket did not come up")
        self._spawn("relay-in", self.inside("socat", f"TCP-LISTEN:{port},bind=127.0.0.1,fork,reuseaddr,nodelay",
                                            f"UNIX-CONNECT:{sock}"))

        def listening():
            r = subprocess.run(self.inside("ss", "-Hltn", f"sport = :{port}"), capture_output=True, timeout=10)
            return r.stdout.strip()
        wait_until(listening, 10, 0.05, "the relay does not listen inside the namespace")
