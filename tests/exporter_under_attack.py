#!/usr/bin/env python3
"""vdrs-exporter attacked over HTTP while a real Prometheus scrapes it, all on loopback.

A Prometheus on 127.0.0.1 scrapes the exporter every second, over IPv4 and over IPv6 (::1), with
a one-second time-out, and the script probes it twice a second itself. Meanwhile one attacking
address, 127.0.0.2 and then fd00::2, runs each attack in turn, each bounded in count and time:

- slow headers: 200 clients that send a header byte every 5 s, reconnecting when dropped;
- idle: 2,000 connections that send nothing;
- never read: 64 clients that ask for a page of some 200 KiB and never read it;
- odd requests: a 1 MiB request line, 1 MiB of headers, garbage bytes, over and over.

Every scrape and every probe must succeed; the idle connections held must be dropped after the
exporter's idle time-out; file descriptors and threads must come back afterwards and the memory
stay bounded. Last, SIGTERM while attackers hold connections must end the exporter, and a new one
must bind the same ports at once.

Runs itself in a private network namespace (unshare), where loopback can carry a second IPv6
address; where that cannot be had, only IPv4 attacks, saying so. Exits 77 (a skip for ctest) when
prometheus is not installed.

Usage: exporter_under_attack.py EXPORTER
"""

import http.client
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from prometheusserver import Failures, Prometheus, datagram, free_port, wait_for  # noqa: E402

SKIP = 77
ATTACKER_IPV6 = "fd00::2"
IDLE_TIMEOUT = 10  # the exporter's, in seconds
ATTACK_SECONDS = IDLE_TIMEOUT + 3
ROUTERS = 60  # with full scan lists: a page of some 200 KiB, beyond what the socket buffers take


def in_namespace():
    """Re-runs this script in a network namespace of its own; None where none can be had."""
    if os.environ.get("VDRS_ATTACK_NAMESPACE"):
        return None
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    env = dict(os.environ, VDRS_ATTACK_NAMESPACE="1")
    probe = subprocess.run(unshare + ["true"], capture_output=True)
    if probe.returncode != 0:
        print(f"no private network namespace here ({probe.stderr.decode().strip()}): "
              "attacks from IPv4 only")
        return None
    return subprocess.run(unshare + [sys.executable] + sys.argv, env=env).returncode


def set_up_loopback():
    """Brings loopback up and gives it the attacker's IPv6 address; False where it cannot."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    added = subprocess.run(["ip", "-6", "addr", "add", f"{ATTACKER_IPV6}/128", "dev", "lo",
                            "nodad"], capture_output=True)
    return added.returncode == 0


def connect(source, target, timeout=2):
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.bind((source, 0))
        s.connect(target)
    except OSError:
        s.close()
        return None
    return s


def is_closed(s):
    """True once the server has closed the connection (or reset it)."""
    s.setblocking(False)
    try:
        return s.recv(65536) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True
    finally:
        s.setblocking(True)


def slow_headers(source, target, stop):
    clients = [None] * 200
    while not stop.wait(0):
        for i, s in enumerate(clients):
            if s is None or is_closed(s):
                if s:
                    s.close()
                s = clients[i] = connect(source, target)
                if s:
                    try:
                        s.send(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
                    except OSError:
                        pass
            else:
                try:
                    s.send(b"X")
                except OSError:
                    pass
        stop.wait(5)
    return clients, "slow headers"


def idle(source, target, stop):
    clients = [connect(source, target, timeout=1) for _ in range(2000)]
    stop.wait(ATTACK_SECONDS)
    clients = [s for s in clients if s]
    # The exporter held a few and closed the rest at once; the idle time-out has passed since.
    still_open = sum(1 for s in clients if not is_closed(s))
    return clients, f"idle: {still_open} of {len(clients)} connections still open"


def never_read(source, target, stop):
    clients = []
    for _ in range(64):
        s = connect(source, target)
        if s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            try:
                s.send(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
            except OSError:
                pass
            clients.append(s)
    stop.wait(ATTACK_SECONDS)
    return clients, "never read"


def odd_requests(source, target, stop):
    requests = [b"GET /" + b"a" * (1 << 20) + b" HTTP/1.1\r\nHost: x\r\n\r\n",
                b"GET /metrics HTTP/1.1\r\nHost: x\r\nX: " + b"a" * (1 << 20) + b"\r\n\r\n",
                bytes(range(256)) * 64 + b"\r\n\r\n",
                b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" * 1000]
    end = time.monotonic() + ATTACK_SECONDS
    while time.monotonic() < end and not stop.is_set():
        for request in requests:
            s = connect(source, target)
            if not s:
                continue
            try:
                s.sendall(request)
                s.recv(1024)
            except OSError:
                pass
            s.close()
    return [], "odd requests"


ATTACKS = (slow_headers, idle, never_read, odd_requests)


class Probe(threading.Thread):
    """GETs the metrics from the scraper's own address every interval, recording each attempt.

    seconds holds the time of each successful GET, failures what went wrong with the others."""

    def __init__(self, hosts, interval=0.5, timeout=2):
        super().__init__(daemon=True)
        self.hosts = hosts
        self.interval = interval
        self.timeout = timeout
        self.done = threading.Event()
        self.attempts = 0
        self.failures = []
        self.seconds = []

    @property
    def slowest(self):
        return max(self.seconds, default=0.0)

    def run(self):
        while not self.done.wait(self.interval):
            for host in self.hosts:
                self.attempts += 1
                start = time.monotonic()
                try:
                    with urllib.request.urlopen(f"http://{host}/metrics",
                                                timeout=self.timeout) as reply:
                        reply.read()
                except (OSError, http.client.HTTPException) as e:
                    self.failures.append(f"{host}: {e!r}")
                    continue
                self.seconds.append(time.monotonic() - start)


def run_attack(attack, source, target, slow_seconds=ATTACK_SECONDS, during=None):
    """Runs one attack to its end, calling during() about twice a second meanwhile; slow headers
    go on for slow_seconds. Returns the attack's (clients, what); the caller closes the clients."""
    stop = threading.Event()
    outcome = {}
    thread = threading.Thread(target=lambda: outcome.update(result=attack(source, target, stop)))
    thread.start()
    end = time.monotonic() + slow_seconds if attack is slow_headers else None
    while thread.is_alive():
        if end is not None and time.monotonic() >= end:
            stop.set()
        if during:
            during()
        thread.join(0.5)
    return outcome["result"]


def process_figures(pid):
    figures = {"fds": len(os.listdir(f"/proc/{pid}/fd"))}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("Threads", "VmRSS"):
                figures[key] = int(value.split()[0])
    return figures


def feed(udp):
    """Many routers with full scan lists, each from its own address."""
    stations = [(bytes([2, 0, 0, 0, i // 256, i % 256]), -70, 1, b"x" * 32) for i in range(16)]
    for i in range(ROUTERS):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((f"127.0.9.{i % 250 + 1}" if i < 250 else f"127.0.10.{i - 249}", 0))
            s.sendto(datagram(stations=stations, uptime=1000 + i), ("127.0.0.1", udp))


def start_exporter(exporter_path, web, udp, log):
    environment = dict(os.environ)
    if "ASAN_OPTIONS" in environment:
        # AddressSanitizer holds freed memory back to catch its use; the memory check needs it
        # returned, as without the sanitizer.
        environment["ASAN_OPTIONS"] += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
    process = subprocess.Popen(
        [exporter_path, "--web.listen-address", f":{web}", "--router.listen-address",
         f"127.0.0.1:{udp}", "--router.max", str(ROUTERS), "--router.stale-after", "1h",
         "--collector.scan", "stations"], stderr=log, env=environment)
    wait_for(lambda: "serving metrics" in open(log.name).read() or process.poll() is not None,
             15, "the exporter to serve")
    return process


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("prometheus") is None:
        print("SKIP: prometheus not installed (Debian package prometheus)")
        return SKIP
    code = in_namespace()
    if code is not None:
        return code
    ipv6_attacker = set_up_loopback() if os.environ.get("VDRS_ATTACK_NAMESPACE") else False
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))

    results = Failures()
    exporter_path = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="vdrs-exporter-attack-") as workdir:
        web = free_port()
        udp = free_port()
        log = open(os.path.join(workdir, "exporter.log"), "w+")
        exporter = start_exporter(exporter_path, web, udp, log)
        prometheus = None
        probe = None
        try:
            feed(udp)
            targets = {"v4": [f"127.0.0.1:{web}"], "v6": [f"[::1]:{web}"]}
            prometheus = Prometheus(workdir, jobs=targets)
            probe = Probe([f"127.0.0.1:{web}", f"[::1]:{web}"])
            probe.start()
            time.sleep(3)
            page = len(urllib.request.urlopen(f"http://127.0.0.1:{web}/metrics").read())
            print(f"page: {page} bytes")
            before = process_figures(exporter.pid)
            print(f"before the attacks: {before}")
            attackers = [("127.0.0.2", ("127.0.0.1", web))]
            if ipv6_attacker:
                attackers.append((ATTACKER_IPV6, ("::1", web)))
            else:
                print("no second IPv6 address: the attacks come over IPv4 only")
            started = time.time()
            peak_rss = before["VmRSS"]

            def during():
                nonlocal peak_rss
                peak_rss = max(peak_rss, process_figures(exporter.pid)["VmRSS"])

            for source, target in attackers:
                for attack in ATTACKS:
                    clients, what = run_attack(attack, source, target, during=during)
                    print(f"from {source}: {what}")
                    if attack is idle:
                        results.check(f"idle connections from {source} dropped after "
                                      f"{IDLE_TIMEOUT} s", what.startswith("idle: 0 of"), what)
                    for s in clients:
                        if s:
                            s.close()
            attack_seconds = int(time.time() - started)
            probe.done.set()
            probe.join()
            results.check(f"every probe answered ({probe.attempts}, slowest "
                          f"{probe.slowest:.3f} s)", not probe.failures, probe.failures[:5])
            for job in targets:
                scraped = prometheus.value(f'count_over_time(up{{job="{job}"}}[{attack_seconds}s])')
                lowest = prometheus.value(f'min_over_time(up{{job="{job}"}}[{attack_seconds}s])')
                results.check(f"Prometheus's {job} scrapes all succeeded ({scraped} in "
                              f"{attack_seconds} s)",
                              lowest == "1" and float(scraped or 0) >= attack_seconds * 0.8,
                              f"min up {lowest}, {scraped} scrapes")
            time.sleep(2)
            after = process_figures(exporter.pid)
            print(f"after the attacks: {after}, highest resident memory {peak_rss} KiB")
            results.check("file descriptors come back", after["fds"] <= before["fds"] + 4,
                          f"{before['fds']} -> {after['fds']}")
            results.check("no thread added", after["Threads"] == before["Threads"],
                          f"{before['Threads']} -> {after['Threads']}")
            # Clients that never read hold at most a page each, and only as many as one address
            # may open.
            bound_kib = before["VmRSS"] + 8 * 2 * page // 1024 + 32 * 1024
            results.check("memory stays bounded", peak_rss <= bound_kib,
                          f"{peak_rss} KiB > {bound_kib} KiB")

            # A stop while attackers hold connections, and a new start on the same ports.
            held = [connect("127.0.0.2", ("127.0.0.1", web)) for _ in range(8)]
            stopped_at = time.monotonic()
            exporter.send_signal(signal.SIGTERM)
            exporter.wait(timeout=10)
            stopped = time.monotonic() - stopped_at
            results.check(f"SIGTERM ends the exporter cleanly ({stopped:.3f} s)",
                          exporter.returncode == 0, exporter.returncode)
            for s in held:
                if s:
                    s.close()
            log2 = open(os.path.join(workdir, "exporter2.log"), "w+")
            exporter = start_exporter(exporter_path, web, udp, log2)
            results.check("the next start binds both ports at once", exporter.poll() is None,
                          open(log2.name).read())
        finally:
            if probe:
                probe.done.set()
            if prometheus:
                prometheus.stop()
            exporter.terminate()
            exporter.wait(timeout=10)
            log.seek(0)
            tail = log.read()[-2000:]
            if tail:
                print(f"exporter's log:\n{tail}")
    print(f"{results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
