"""What the exporter's tests against a real Prometheus share: a Prometheus of the test's own on
a free loopback port and its own folder, the router datagrams and the senders that feed the
exporter, a free port, a wait and the tally of checks."""

import json
import os
import socket
import struct
import subprocess
import time
import urllib.parse
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def datagram(version=0x0301, build=4711, hw=b"2", user=b"kunde", state=b"verbunden",
             uptime=1000, tx=0, rx=0, billing_tx=0, billing_rx=0, session_tx=0, session_rx=0,
             tx_rate=0, rx_rate=0, ssid=b"HomeNet", bssid=bytes.fromhex("001a2b3c4d5e"),
             channel=6, rssi=-60, noise=-90, rate_units=108, address=bytes([203, 0, 113, 7]),
             mac=bytes.fromhex("0a0b0c0d0e0f"), stations=()):
    """A status datagram; texts are cut to their field, whose last byte stays NUL."""
    def text(value, size):
        return value[: size - 1].ljust(size, b"\0")

    d = struct.pack(">HIcx", version, build, hw)
    d += text(user, 17) + text(state, 17)
    d += struct.pack(">I6QII", uptime, tx, rx, billing_tx, billing_rx, session_tx, session_rx,
                     tx_rate, rx_rate)
    d += text(ssid, 33) + bssid + struct.pack(">BbbB", channel, rssi, noise, rate_units) + address
    if version != 0x0301:
        return d
    d += mac + struct.pack(">HH", 0, len(stations))
    for station_bssid, station_rssi, station_channel, station_ssid in stations:
        d += station_bssid + struct.pack(">bbBB", station_rssi, -92, station_channel,
                                         len(station_ssid))
        d += station_ssid[:32].ljust(32, b"\0")
    return d.ljust(831, b"\0")


class Sender:
    """Sends datagrams to the exporter from one source address of 127.0.0.0/8."""

    def __init__(self, source, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((source, 0))
        self.port = port

    def send(self, data):
        self.sock.sendto(data, ("127.0.0.1", self.port))

    def hold(self, data, seconds):
        """Sends the same datagram four times a second, so that Prometheus scrapes it."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.send(data)
            time.sleep(0.25)


class Failures:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"PASS {name}")
        else:
            self.failed += 1
            print(f"FAIL {name}: {detail}")


class Prometheus:
    """Scrapes every second: jobs maps each job name to its targets, or scrape_configs gives the
    jobs as the configuration's own text; config gives the whole configuration instead. program
    is the Prometheus to run."""

    def __init__(self, workdir, target=None, jobs=None, scrape_configs=None, config=None,
                 program="prometheus"):
        self.port = free_port()
        path = os.path.join(workdir, "prometheus.yml")
        if config is None:
            if scrape_configs is None:
                scrape_configs = "".join(
                    f"  - job_name: {job}\n    static_configs:\n"
                    f"      - targets: {json.dumps(targets)}\n"
                    for job, targets in (jobs or {"vdrs": [target]}).items())
            config = ("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                      "  evaluation_interval: 1s\nscrape_configs:\n" + scrape_configs)
        with open(path, "w") as f:
            f.write(config)
        self.log = open(os.path.join(workdir, "prometheus.log"), "w+")
        self.process = subprocess.Popen(
            [program, f"--config.file={path}",
             f"--storage.tsdb.path={os.path.join(workdir, 'data')}",
             f"--web.listen-address=127.0.0.1:{self.port}", "--log.level=warn"],
            stdout=self.log, stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: self.ready(), 30, "Prometheus ready")
        except TimeoutError:
            self.stop()
            raise

    def ready(self):
        try:
            return urllib.request.urlopen(
                f"http://127.0.0.1:{self.port}/-/ready", timeout=2).status == 200
        except OSError:
            return False

    def data(self, path, **params):
        """What the HTTP API answers, its "data"."""
        url = f"http://127.0.0.1:{self.port}/api/v1/{path}?" + urllib.parse.urlencode(params)
        with urllib.request.urlopen(url, timeout=10) as reply:
            answer = json.load(reply)
        if answer["status"] != "success":
            raise RuntimeError(f"{path} {params}: {answer}")
        return answer["data"]

    def api(self, path, **params):
        return self.data(path, **params)["result"]

    def query(self, expression, **params):
        """{frozenset of labels without __name__: value text} of an instant query."""
        return {frozenset((k, v) for k, v in r["metric"].items() if k != "__name__"):
                r["value"][1] for r in self.api("query", query=expression, **params)}

    def value(self, expression, **params):
        values = list(self.query(expression, **params).values())
        return values[0] if len(values) == 1 else None

    def last_errors(self):
        """Each scrape job's last error, once every job has been scraped; else None."""
        targets = self.data("targets", state="active")["activeTargets"]
        if any(t["health"] == "unknown" for t in targets):
            return None
        return {t["labels"]["job"]: t["lastError"] for t in targets}

    def stop(self):
        """Ends Prometheus; its log stays open to be read."""
        self.process.terminate()
        self.process.wait(timeout=30)


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.2)
    raise TimeoutError(f"waited {seconds} s for {what}")
