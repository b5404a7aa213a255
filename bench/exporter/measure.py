#!/usr/bin/env python3
"""Measures vdrs-exporter under a thousand routers, side by side with its floors, in one run:

- intake: CPU time per datagram while N routers (default 1,000) send once a second each, every
  one from its own address in 127.0.0.0/8 (vdrs-bench-routers), against a bare loop that only
  receives and decodes the same stream (vdrs-bench-receive);
- scrape: wall-clock time of a scrape of /metrics with those routers held, per exposed series,
  against Debian's prometheus-node-exporter serving its own /metrics on a free loopback port,
  started here by hand and scraped the same way;
- peak memory (VmHWM) of each.

Rounds take turns, so that the machine's load falls on all alike; each figure is the median of
the rounds with min and max. Writes the figures as JSON and as a table into the performance
document, between its exporter markers.
"""

import argparse
import http.client
import json
import os
import platform
import re
import socket
import statistics
import subprocess
import sys
import time

BEGIN = "<!-- exporter benchmark: begin (written by bench/exporter/measure.py) -->"
END = "<!-- exporter benchmark: end -->"


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    """CPU time of all the process's threads, from the scheduler's nanosecond counters."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M)[1])


def scrape(port, path="/metrics"):
    """(seconds, series, bytes) of one scrape on a fresh connection, as Prometheus starts one."""
    start = time.perf_counter()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("GET", path, headers={"Accept": "text/plain"})
    response = connection.getresponse()
    body = response.read()
    seconds = time.perf_counter() - start
    connection.close()
    if response.status != 200:
        sys.exit(f"scrape of port {port}: HTTP {response.status}")
    series = sum(1 for line in body.split(b"\n") if line and not line.startswith(b"#"))
    return seconds, series, len(body)


def wait_until(what, probe, process, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            sys.exit(f"{what} ended with status {process.returncode}")
        try:
            if probe():
                return
        except OSError:
            pass
        time.sleep(0.1)
    sys.exit(f"{what} not ready within {seconds} s")


def metric(text, name):
    match = re.search(rf"^{name}(?:{{[^}}]*}})? (\S+)$", text, re.M)
    return float(match[1]) if match else None


class Round:
    def __init__(self, args):
        self.args = args
        self.bin = args.bin_dir

    def sender(self, port, seconds):
        return subprocess.Popen(
            [os.path.join(self.bin, "vdrs-bench-routers"), "--port", str(port),
             "--routers", str(self.args.routers), "--rate", "1", "--seconds", str(seconds)],
            stdout=subprocess.PIPE, text=True)

    def intake(self, pid, port):
        """CPU seconds per datagram of process pid over the window, fed by a sender."""
        args = self.args
        sender = self.sender(port, args.warmup + args.window + args.tail)
        time.sleep(args.warmup)
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(args.window)
        cpu1, t1 = cpu_seconds(pid), time.monotonic()
        datagrams = args.routers * (t1 - t0)
        return sender, (cpu1 - cpu0) / datagrams

    def bare(self):
        port = free_port(socket.SOCK_DGRAM)
        receiver = subprocess.Popen([os.path.join(self.bin, "vdrs-bench-receive"), "--port",
                                     str(port)], stdout=subprocess.PIPE, text=True)
        if receiver.stdout.readline().strip() != "ready":
            sys.exit("vdrs-bench-receive did not start")
        sender, per_datagram = self.intake(receiver.pid, port)
        sent = int(sender.communicate()[0].split()[1])
        time.sleep(0.2)
        peak = peak_kib(receiver.pid)
        receiver.terminate()
        received = json.loads(receiver.communicate()[0])["received"]
        return {"cpu_per_datagram_s": per_datagram, "peak_kib": peak, "sent": sent,
                "lost": sent - received}

    def exporter(self):
        args = self.args
        udp = free_port(socket.SOCK_DGRAM)
        web = free_port()
        exporter = subprocess.Popen(
            [os.path.join(self.bin, "vdrs-exporter"), f"--web.listen-address=127.0.0.1:{web}",
             f"--router.listen-address=127.0.0.1:{udp}", f"--router.max={args.routers}"],
            stderr=subprocess.DEVNULL)
        wait_until("vdrs-exporter", lambda: scrape(web)[1] > 0, exporter)
        sender, per_datagram = self.intake(exporter.pid, udp)
        # Scrapes while the routers go on sending, as in use.
        scrapes = [scrape(web) for _ in range(args.scrapes)]
        sent = int(sender.communicate()[0].split()[1])
        time.sleep(0.5)
        connection = http.client.HTTPConnection("127.0.0.1", web, timeout=60)
        connection.request("GET", "/metrics")
        text = connection.getresponse().read().decode()
        received = metric(text, "vdrs_exporter_datagrams_received_total")
        routers = len(re.findall(r"^vdrs_router_up\{", text, re.M))
        peak = peak_kib(exporter.pid)
        exporter.terminate()
        exporter.wait(timeout=30)
        if routers != args.routers:
            sys.exit(f"vdrs-exporter holds {routers} routers, not {args.routers}")
        return {"cpu_per_datagram_s": per_datagram, "peak_kib": peak, "sent": sent,
                "lost": sent - int(received), **scrape_figures(scrapes)}

    def node_exporter(self):
        port = free_port()
        process = subprocess.Popen(
            [self.args.node_exporter, f"--web.listen-address=127.0.0.1:{port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("prometheus-node-exporter", lambda: scrape(port)[1] > 0, process)
        scrapes = [scrape(port) for _ in range(self.args.scrapes)]
        peak = peak_kib(process.pid)
        process.terminate()
        process.wait(timeout=30)
        return {"peak_kib": peak, **scrape_figures(scrapes)}


def scrape_figures(scrapes):
    seconds = statistics.median(s for s, _, _ in scrapes)
    series = statistics.median(n for _, n, _ in scrapes)
    return {"scrape_s": seconds, "series": series,
            "bytes": statistics.median(b for _, _, b in scrapes),
            "per_series_s": seconds / series}


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def machine():
    with open("/proc/cpuinfo") as f:
        model = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)[1]
    with open("/etc/os-release") as f:
        system = re.search(r'^PRETTY_NAME="(.*)"$', f.read(), re.M)[1]
    return f"{model}, {os.cpu_count()} cores, {system}, kernel {platform.release()}"


def package_version(name):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                            capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def fmt(summary_, scale, unit, digits=1):
    m, lo, hi = (summary_[k] * scale for k in ("median", "min", "max"))
    return f"{m:,.{digits}f} {unit} ({lo:,.{digits}f}–{hi:,.{digits}f})"


def table(results, args):
    ours, bare, node = results["exporter"], results["bare"], results.get("node_exporter")
    ratio = summary([e / b for e, b in zip(ours["cpu_per_datagram_s"], bare["cpu_per_datagram_s"])])
    def lost(figures):
        return f"{sum(figures['lost']):,} of {sum(figures['sent']):,} datagrams lost"

    rows = []
    rows.append(
        f"| intake: CPU time per datagram, {args.routers:,} routers sending once a second each "
        f"from their own addresses in 127.0.0.0/8 (`vdrs-bench-routers`), {args.window:g} s "
        f"after {args.warmup:g} s of warm-up; datagrams lost over all rounds, the scrapes "
        f"included | `vdrs-exporter`: "
        f"{fmt(summary(ours['cpu_per_datagram_s']), 1e6, 'µs')}; {lost(ours)} | bare loop of "
        f"`recvfrom` and `RouterStatus::decode` (`vdrs-bench-receive`): "
        f"{fmt(summary(bare['cpu_per_datagram_s']), 1e6, 'µs')}; {lost(bare)} | within 3×: "
        f"{ratio['median']:.2f}× ({ratio['min']:.2f}–{ratio['max']:.2f}) | "
        f"{'holds' if ratio['median'] <= 3 else '**missed**'} |")
    series = int(statistics.median(ours["series"]))
    if node:
        node_series = int(statistics.median(node["series"]))
        per = summary([o / n for o, n in zip(ours["per_series_s"], node["per_series_s"])])
        against = (f"prometheus-node-exporter {results['node_exporter_version']}, its own "
                   f"/metrics, started by hand on a free loopback port: {node_series:,} series, "
                   f"{fmt(summary(node['scrape_s']), 1e3, 'ms')} per scrape, "
                   f"{fmt(summary(node['per_series_s']), 1e6, 'µs', 2)} per series")
        target = f"no worse: {per['median']:.2f}× ({per['min']:.2f}–{per['max']:.2f})"
        result = "holds" if per["median"] <= 1 else "**missed**"
    else:
        against, target, result = "prometheus-node-exporter not installed", "no worse", "—"
    rows.append(
        f"| scrape of /metrics with {args.routers:,} routers held, while they send; wall-clock "
        f"time on a fresh connection, median of {args.scrapes} scrapes | {series:,} series, "
        f"{fmt(summary(ours['scrape_s']), 1e3, 'ms')} per scrape, "
        f"{fmt(summary(ours['per_series_s']), 1e6, 'µs', 2)} per series | {against} | {target} "
        f"| {result} |")
    peers = f"bare loop: {fmt(summary(bare['peak_kib']), 1 / 1024, 'MiB')}"
    if node:
        peers += f"; prometheus-node-exporter: {fmt(summary(node['peak_kib']), 1 / 1024, 'MiB')}"
    rows.append(
        f"| peak memory (VmHWM) after the intake and the scrapes | `vdrs-exporter`: "
        f"{fmt(summary(ours['peak_kib']), 1 / 1024, 'MiB')} | {peers} | reported | — |")
    return "\n".join([
        BEGIN, "",
        f"Measured on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}: {machine()}; "
        f"Release build; {args.rounds} rounds, each figure the median with min and max in "
        f"brackets, ratios taken within each round.",
        "",
        f"Reproduce with `{args.command}`.",
        "",
        "| what | ours | against | target | result |",
        "|---|---|---|---|---|",
        *rows, "", END])


def write_doc(path, text):
    with open(path) as f:
        doc = f.read()
    if BEGIN in doc and END in doc:
        doc = doc[:doc.index(BEGIN)] + text + doc[doc.index(END) + len(END):]
    else:
        doc = doc.rstrip("\n") + "\n\n## vdrs-exporter under a thousand routers\n\n" + text + "\n"
    with open(path, "w") as f:
        f.write(doc)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--node-exporter", default="/usr/bin/prometheus-node-exporter")
    parser.add_argument("--routers", type=int, default=1000)
    parser.add_argument("--warmup", type=float, default=5)
    parser.add_argument("--window", type=float, default=30)
    parser.add_argument("--tail", type=float, default=15, help="sending on during the scrapes")
    parser.add_argument("--scrapes", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--out", required=True)
    parser.add_argument("--doc")
    parser.add_argument("--command", default="bench/run.sh exporter")
    args = parser.parse_args()

    have_node = os.access(args.node_exporter, os.X_OK)
    results = {"bare": {k: [] for k in ("cpu_per_datagram_s", "peak_kib", "sent", "lost")},
               "exporter": {k: [] for k in ("cpu_per_datagram_s", "peak_kib", "sent", "lost",
                                            "scrape_s", "series", "bytes", "per_series_s")}}
    if have_node:
        results["node_exporter"] = {k: [] for k in ("peak_kib", "scrape_s", "series", "bytes",
                                                    "per_series_s")}
        results["node_exporter_version"] = package_version("prometheus-node-exporter")
    rounds = Round(args)
    for number in range(args.rounds):
        print(f"round {number + 1} of {args.rounds}", file=sys.stderr)
        measured = [("bare", rounds.bare()), ("exporter", rounds.exporter())]
        if have_node:
            measured.append(("node_exporter", rounds.node_exporter()))
        for name, figures in measured:
            for key, value in figures.items():
                results[name][key].append(value)
        print(json.dumps({name: figures for name, figures in measured}), file=sys.stderr)

    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    text = table(results, args)
    print(text)
    if args.doc:
        write_doc(args.doc, text)


if __name__ == "__main__":
    main()
