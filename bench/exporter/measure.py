#!/usr/bin/env python3
"""Measures vdrs-exporter under a thousand routers, side by side with its floors, in one run:

- intake: CPU time per datagram while N routers (default 1,000) send once a second each, every
  one from its own address in 127.0.0.0/8 (vdrs-bench-routers), against a bare loop that only
  receives and decodes the same stream (vdrs-bench-receive);
- scrape: wall-clock time of a scrape of /metrics with those routers held, per exposed series,
  against Debian's prometheus-node-exporter serving its own /metrics on a free loopback port,
  started here by hand and scraped the same way;
- peak memory (VmHWM) of each;
- under attack: each attack of the ctest exporter_under_attack.py (slow headers, idle
  connections, clients that never read, odd requests), from 127.0.0.2 and then fd00::2, against
  the exporter and node-exporter in turn, while a scraper on 127.0.0.1 or ::1 scrapes every second
  with a 10 s time-out: its success rate and median scrape time;
- memory per concurrent scrape: with 19,000 routers held, each with a full scan list, what 4
  clients that ask for the page and never read add to the exporter's resident memory, in pages;
- SIGTERM to exit of each, with a scraper's connection and idle ones open.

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
import resource
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# The attacks, the probe and the exporter's set-up of the ctest that checks the exporter under
# attack, so that both try the same; no compiled copy is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import exporter_under_attack as attacks  # noqa: E402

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


def page(port):
    """The body of /metrics, however large."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    connection.request("GET", "/metrics")
    body = connection.getresponse().read()
    connection.close()
    return body


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M)[1])


def start_node_exporter(path, address):
    process = subprocess.Popen([path, f"--web.listen-address={address}"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port = int(address.rsplit(":", 1)[1])
    wait_until("prometheus-node-exporter", lambda: scrape(port)[1] > 0, process)
    return process


def under_attack(args, have_node, ipv6):
    """Each attack against each server in turn while a scraper scrapes it. Per server: its page's
    size, and per attack ("IPv4 idle", ...) the scrapes' attempts, failures and times, and the
    server's highest resident memory."""
    results = {}
    servers = {}
    families = [("IPv4", "127.0.0.2", "127.0.0.1", "127.0.0.1")]
    if ipv6:
        families.append(("IPv6", attacks.ATTACKER_IPV6, "::1", "[::1]"))
    with tempfile.TemporaryDirectory(prefix="vdrs-bench-attack-") as workdir, \
            open(os.path.join(workdir, "exporter.log"), "w+") as log:
        try:
            web, udp = free_port(), free_port(socket.SOCK_DGRAM)
            servers["exporter"] = (attacks.start_exporter(
                os.path.join(args.bin_dir, "vdrs-exporter"), web, udp, log), web)
            attacks.feed(udp)
            # Again where a datagram was lost to a full socket buffer, for the same page each run.
            for _ in range(3):
                time.sleep(1)
                routers = page(web).count(b"\nvdrs_router_up{")
                if routers == attacks.ROUTERS:
                    break
                attacks.feed(udp)
            else:
                sys.exit(f"vdrs-exporter holds {routers} routers, not {attacks.ROUTERS}")
            if have_node:
                port = free_port()
                servers["node_exporter"] = (start_node_exporter(args.node_exporter, f":{port}"),
                                            port)
            for name, (_, port) in servers.items():
                results[name] = {"page_bytes": scrape(port)[2], "attacks": {}}
            for family, source, host, url_host in families:
                for attack in attacks.ATTACKS:
                    for name, (process, port) in servers.items():
                        key = f"{family} {attack.__name__}"
                        print(f"{key} against {name}", file=sys.stderr)
                        peak = [rss_kib(process.pid)]
                        probe = attacks.Probe([f"{url_host}:{port}"], interval=args.scrape_every,
                                              timeout=args.scrape_timeout)
                        probe.start()
                        clients, what = attacks.run_attack(
                            attack, source, (host, port), slow_seconds=args.slow_seconds,
                            during=lambda: peak.append(rss_kib(process.pid)))
                        probe.done.set()
                        probe.join()
                        for c in clients:
                            if c:
                                c.close()
                        if process.poll() is not None:
                            sys.exit(f"{name} ended under {key}: status {process.returncode}")
                        figures = {"attempts": probe.attempts, "failures": probe.failures[:5],
                                   "failed": len(probe.failures), "seconds": probe.seconds,
                                   "peak_rss_kib": max(peak), "what": what}
                        results[name]["attacks"][key] = figures
                        print(json.dumps({k: v for k, v in figures.items() if k != "seconds"}),
                              file=sys.stderr)
        finally:
            for process, _ in servers.values():
                process.terminate()
                process.wait(timeout=30)
    return results


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def never_reading_clients(port, count):
    """Clients that ask for the page over a small receive window and never read it."""
    clients = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", port))
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
        clients.append(s)
    return clients


def memory_per_client(args):
    """What clients that never read add to the resident memory of an exporter that holds a large
    page: for each of a few rounds, VmRSS before they ask and once the last has the start of
    its answer, in pages per client still held then; the page's size; VmHWM at the end."""
    udp, web = free_port(socket.SOCK_DGRAM), free_port()
    exporter = subprocess.Popen(
        [os.path.join(args.bin_dir, "vdrs-exporter"), f"--web.listen-address=127.0.0.1:{web}",
         f"--router.listen-address=127.0.0.1:{udp}", "--router.max=20000",
         "--router.stale-after=1h", "--collector.scan=stations"], stderr=subprocess.DEVNULL)
    try:
        wait_until("vdrs-exporter", lambda: scrape(web)[1] > 0, exporter)
        # Each router sends once, all of them within 10 s; again where a datagram was lost to a
        # full socket buffer on the loaded machine.
        for _ in range(3):
            subprocess.run([os.path.join(args.bin_dir, "vdrs-bench-routers"), "--port", str(udp),
                            "--routers", str(args.memory_routers), "--rate", "0.1", "--seconds",
                            "10", "--stations", "16"], check=True, stdout=subprocess.DEVNULL)
            time.sleep(1)
            body = page(web)
            routers = body.count(b"\nvdrs_router_up{")
            if routers == args.memory_routers:
                break
            print(f"{routers} routers held, sending again", file=sys.stderr)
        else:
            sys.exit(f"vdrs-exporter holds {routers} routers, not {args.memory_routers}")
        scrape_seconds = [scrape(web)[0] for _ in range(2)]
        rounds = []
        for _ in range(args.memory_rounds):
            fds = open_fds(exporter.pid)
            before = rss_kib(exporter.pid)
            asked = time.monotonic()
            clients = never_reading_clients(web, args.clients)
            highest = before
            pending = list(clients)
            while pending and time.monotonic() < asked + 300:
                readable, _, _ = select.select(pending, [], [], 0.1)
                pending = [c for c in pending if c not in readable]
                highest = max(highest, rss_kib(exporter.pid))
            if pending:
                sys.exit(f"{len(pending)} of {args.clients} clients got no answer in 300 s")
            # At once: the exporter drops a client that has made no progress for 10 s, and its
            # page with it, so on a loaded machine the first may be gone by the time the last
            # page is rendered. Each connection still open holds one page.
            held = rss_kib(exporter.pid)
            held_clients = open_fds(exporter.pid) - fds
            answered = time.monotonic() - asked
            answers = [c.recv(12, socket.MSG_PEEK) for c in clients]
            if any(a != b"HTTP/1.1 200" for a in answers):
                sys.exit(f"clients that never read were answered {answers}")
            meanwhile = scrape(web)[0]
            for c in clients:
                c.close()
            time.sleep(2)
            rounds.append({"before_kib": before, "held_kib": held, "highest_kib": highest,
                           "held_clients": held_clients, "answered_s": answered,
                           "after_kib": rss_kib(exporter.pid), "scrape_meanwhile_s": meanwhile,
                           "pages_per_client": (held - before) * 1024 / held_clients / len(body)
                           if held_clients > 0 else None})
            print(json.dumps(rounds[-1]), file=sys.stderr)
        series = sum(1 for line in body.split(b"\n") if line and not line.startswith(b"#"))
        return {"page_bytes": len(body), "series": series,
                "scrape_s": statistics.median(scrape_seconds), "rounds": rounds,
                "peak_kib": peak_kib(exporter.pid)}
    finally:
        exporter.terminate()
        exporter.wait(timeout=60)


def stop_times(args, have_node):
    """Seconds from SIGTERM to the end of the process, with the connection of a scraper that has
    scraped once and a few idle ones open, for each server in turn."""
    times = {"exporter": [], "node_exporter": []} if have_node else {"exporter": []}
    for _ in range(args.stops):
        for name in times:
            port = free_port()
            if name == "exporter":
                process = subprocess.Popen(
                    [os.path.join(args.bin_dir, "vdrs-exporter"), f"--web.listen-address=:{port}",
                     f"--router.listen-address=127.0.0.1:{free_port(socket.SOCK_DGRAM)}"],
                    stderr=subprocess.DEVNULL)
                wait_until("vdrs-exporter", lambda: scrape(port)[1] > 0, process)
            else:
                process = start_node_exporter(args.node_exporter, f":{port}")
            scraper = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            scraper.request("GET", "/metrics")
            scraper.getresponse().read()
            idle = [attacks.connect("127.0.0.2", ("127.0.0.1", port)) for _ in range(4)]
            time.sleep(0.5)
            start = time.monotonic()
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)
            times[name].append(time.monotonic() - start)
            scraper.close()
            for s in idle:
                if s:
                    s.close()
    return times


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
    rows = scrape_rows(results, args) if "exporter" in results else []
    if "memory" in results:
        rows.append(memory_row(results["memory"], args))
    if "stop" in results:
        rows.append(stop_row(results["stop"], args))
    attack_part = ["", *attack_table(results, args)] if "attacks" in results else []
    return "\n".join([
        BEGIN, "",
        f"Measured on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}: {machine()}; "
        f"Release build; {args.rounds} rounds of intake and scrape, each figure the median with "
        f"min and max in brackets, ratios taken within each round.",
        "",
        f"Reproduce with `{args.command}`.",
        "",
        "| what | ours | against | target | result |",
        "|---|---|---|---|---|",
        *rows, *attack_part, "", END])


def scrape_rows(results, args):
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
    return rows


ATTACK_TEXTS = {
    "slow_headers": "slow headers: 200 clients that send a header byte every 5 s, reconnecting "
                    "when dropped, for {slow:g} s",
    "idle": "idle: 2,000 connections that send nothing, for {held} s",
    "never_read": "never read: 64 clients that ask for the page and never read it, for {held} s",
    "odd_requests": "odd requests: a 1 MiB request line, 1 MiB of headers, garbage bytes, over "
                    "and over for {held} s",
}


def scrapes(figures):
    """'n of m, median (min–max); resident at most' of one server under one attack."""
    done = figures["attempts"] - figures["failed"]
    text = f"{done} of {figures['attempts']}"
    if figures["seconds"]:
        text += f", {fmt(summary(figures['seconds']), 1e3, 'ms')}"
    if figures["failed"]:
        text += f" (failed: {'; '.join(figures['failures'][:2])})"
    text += f"; resident at most {figures['peak_rss_kib'] / 1024:,.0f} MiB"
    if figures["what"].startswith("idle: "):
        still, _, total = figures["what"][len("idle: "):].partition(" of ")
        text += f"; {int(still):,} of {int(total.split()[0]):,} still open at the end"
    return text


def attack_table(results, args):
    ours, node = results["attacks"]["exporter"], results["attacks"].get("node_exporter")
    rows = []
    for key in ours["attacks"]:
        family, attack = key.split(" ")
        source = "127.0.0.2" if family == "IPv4" else attacks.ATTACKER_IPV6
        text = ATTACK_TEXTS[attack].format(slow=args.slow_seconds, held=attacks.ATTACK_SECONDS)
        held = ours["attacks"][key]["attempts"] > 0 and ours["attacks"][key]["failed"] == 0
        rows.append(f"| {text} | {family}, from {source} | {scrapes(ours['attacks'][key])} | "
                    + (scrapes(node["attacks"][key]) if node else "not installed")
                    + f" | {'holds' if held else '**missed**'} |")
    pages = f"a page of {ours['page_bytes'] / 1e6:.1f} MB"
    if node:
        pages += f"; node-exporter serves its own, {node['page_bytes'] / 1e3:.0f} kB"
    return [
        f"Under attack: each attack of `tests/exporter_under_attack.py` from one address, "
        f"against one server at a time, the two taking turns, while a scraper on 127.0.0.1 (or "
        f"::1) GETs /metrics every {args.scrape_every:g} s with a {args.scrape_timeout:g} s "
        f"time-out, Prometheus's default scrape time-out, on a fresh connection each time. Both "
        f"listen on `:PORT`, one socket for IPv4 and IPv6. The exporter holds "
        f"{attacks.ROUTERS} routers with full scan lists ({pages}). Each cell: scrapes that "
        f"succeeded, their median time (min–max), the server's highest resident memory "
        f"(VmRSS) during the attack. Target: every scrape succeeds.",
        "",
        "| attack | over | `vdrs-exporter` | prometheus-node-exporter | result |",
        "|---|---|---|---|---|",
        *rows]


def memory_row(memory, args):
    page = memory["page_bytes"]
    rounds = [r for r in memory["rounds"] if r["pages_per_client"] is not None]
    pages = summary([r["pages_per_client"] for r in rounds])
    added = summary([(r["held_kib"] - r["before_kib"]) / r["held_clients"] for r in rounds])
    held_clients = summary([r["held_clients"] for r in memory["rounds"]])
    answered = summary([r["answered_s"] for r in memory["rounds"]])
    before = summary([r["before_kib"] for r in rounds])
    held = summary([r["held_kib"] for r in rounds])
    after = summary([r["after_kib"] for r in rounds])
    meanwhile = summary([r["scrape_meanwhile_s"] for r in rounds])
    return (
        f"| memory per concurrent scrape: {args.memory_routers:,} routers held, each with 16 "
        f"scan stations (`--router.max 20000 --collector.scan stations`), a page of "
        f"{page / 1e6:.1f} MB ({memory['series']:,} series, {memory['scrape_s']:.2f} s a "
        f"scrape); {args.clients} clients ask for it and never read; resident memory (VmRSS) "
        f"before they ask and once the last has the start of its page, per client whose "
        f"connection the exporter still held then, {len(memory['rounds'])} rounds | "
        f"{fmt(pages, 1, 'pages', 2)} per client held, {fmt(added, 1 / 1024, 'MiB')} each; "
        f"{held_clients['median']:g} ({held_clients['min']:g}–{held_clients['max']:g}) of "
        f"{args.clients} clients still held when the last was "
        f"answered, {fmt(answered, 1, 's')} after they asked (one that makes no progress for 10 s "
        f"is dropped with its page); resident {fmt(before, 1 / 1024, 'MiB', 0)} before, "
        f"{fmt(held, 1 / 1024, 'MiB', 0)} with the clients, {fmt(after, 1 / 1024, 'MiB', 0)} 2 s "
        f"after they close; peak (VmHWM, the "
        f"renders included) {memory['peak_kib'] / 1024:,.0f} MiB; a scrape meanwhile "
        f"{fmt(meanwhile, 1, 's', 2)} | — | at most 1.5 pages per client | "
        f"{'holds' if pages['median'] <= 1.5 else '**missed**'} |")


def stop_row(stop, args):
    ours = summary(stop["exporter"])
    node = (f"prometheus-node-exporter: {fmt(summary(stop['node_exporter']), 1e3, 'ms')}"
            if "node_exporter" in stop else "—")
    return (f"| SIGTERM to exit, with a scraper's connection (one scrape done) and 4 idle ones "
            f"open, {args.stops} times | `vdrs-exporter`: {fmt(ours, 1e3, 'ms')} | {node} | "
            f"within 0.2 s | {'holds' if ours['max'] <= 0.2 else '**missed**'} |")


def write_doc(path, text):
    with open(path) as f:
        doc = f.read()
    if BEGIN in doc and END in doc:
        doc = doc[:doc.index(BEGIN)] + text + doc[doc.index(END) + len(END):]
    else:
        doc = doc.rstrip("\n") + "\n\n## vdrs-exporter under a thousand routers\n\n" + text + "\n"
    with open(path, "w") as f:
        f.write(doc)


PARTS = ("scrape", "attacks", "memory", "stop")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--node-exporter", default="/usr/bin/prometheus-node-exporter")
    parser.add_argument("--only", nargs="+", choices=PARTS, default=PARTS)
    parser.add_argument("--routers", type=int, default=1000)
    parser.add_argument("--warmup", type=float, default=5)
    parser.add_argument("--window", type=float, default=30)
    parser.add_argument("--tail", type=float, default=15, help="sending on during the scrapes")
    parser.add_argument("--scrapes", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--scrape-every", type=float, default=1, help="under attack")
    parser.add_argument("--scrape-timeout", type=float, default=10, help="under attack")
    parser.add_argument("--slow-seconds", type=float, default=60, help="slow headers' attack")
    parser.add_argument("--memory-routers", type=int, default=19000)
    parser.add_argument("--memory-rounds", type=int, default=3)
    parser.add_argument("--clients", type=int, default=4, help="that never read")
    parser.add_argument("--stops", type=int, default=5)
    parser.add_argument("--out", required=True)
    parser.add_argument("--doc")
    parser.add_argument("--command", default="bench/run.sh exporter")
    args = parser.parse_args()

    # A network namespace of its own gives loopback the attacker's IPv6 address, and keeps the
    # floods and attacks away from the machine's own services.
    code = attacks.in_namespace()
    if code is not None:
        return code
    ipv6 = attacks.set_up_loopback() if os.environ.get("VDRS_ATTACK_NAMESPACE") else False
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))

    have_node = os.access(args.node_exporter, os.X_OK)
    results = {}
    if have_node:
        results["node_exporter_version"] = package_version("prometheus-node-exporter")
    if "scrape" in args.only:
        results["bare"] = {k: [] for k in ("cpu_per_datagram_s", "peak_kib", "sent", "lost")}
        results["exporter"] = {k: [] for k in ("cpu_per_datagram_s", "peak_kib", "sent", "lost",
                                               "scrape_s", "series", "bytes", "per_series_s")}
        if have_node:
            results["node_exporter"] = {k: [] for k in ("peak_kib", "scrape_s", "series",
                                                        "bytes", "per_series_s")}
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
    if "attacks" in args.only:
        if not ipv6:
            print("no second IPv6 address: the attacks come over IPv4 only", file=sys.stderr)
        results["attacks"] = under_attack(args, have_node, ipv6)
    if "memory" in args.only:
        print("memory per client that never reads", file=sys.stderr)
        results["memory"] = memory_per_client(args)
    if "stop" in args.only:
        print("SIGTERM to exit", file=sys.stderr)
        results["stop"] = stop_times(args, have_node)
        print(json.dumps(results["stop"]), file=sys.stderr)

    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    text = table(results, args)
    print(text)
    if args.doc:
        write_doc(args.doc, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
