#!/usr/bin/env python3
"""vdrs-exporter under a real Prometheus on loopback.

Starts vdrs-exporter fed by vdrs-sim and by senders of its own (fixed values, hostile texts, a
router reboot, bad datagrams, a flood from 1,000 addresses), a Prometheus that scrapes it every
second, and checks what Prometheus's HTTP API answers. Exits 77 (a skip for ctest) when
prometheus or promtool is not installed.

Usage: exporter_prometheus.py EXPORTER SIM
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from prometheusserver import Failures, Prometheus, Sender, datagram, free_port, wait_for  # noqa: E402

SKIP = 77
STALE_AFTER = 3
MAX_ROUTERS = 64
# Each flood's senders, each with a full scan list: held without a bound, they would take some
# 5 KiB each, far above what the memory check allows.
FLOOD_SENDERS = 2000
FLOOD_GROWTH_KIB = 4096


def scrape(port, timeout=5):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=timeout) as reply:
        return reply.read()


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    exporter_path, sim_path = sys.argv[1:]
    missing = [p for p in ("prometheus", "promtool") if shutil.which(p) is None]
    if missing:
        print(f"SKIP: {' and '.join(missing)} not installed (Debian package prometheus); "
              "the exporter was not tested against a real Prometheus")
        return SKIP

    results = Failures()
    with tempfile.TemporaryDirectory(prefix="vdrs-exporter-prometheus-") as workdir:
        web = free_port()
        udp = free_port()
        exporter_log = open(os.path.join(workdir, "exporter.log"), "w+")
        environment = dict(os.environ)
        if "ASAN_OPTIONS" in environment:
            # AddressSanitizer holds freed memory back to catch its use; the memory check needs
            # it returned, as without the sanitizer.
            environment["ASAN_OPTIONS"] += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
        exporter = subprocess.Popen(
            [exporter_path, "--web.listen-address", f"127.0.0.1:{web}",
             "--router.listen-address", f"127.0.0.1:{udp}",
             "--router.stale-after", f"{STALE_AFTER}s", "--router.max", str(MAX_ROUTERS),
             "--collector.scan", "stations"],
            stderr=exporter_log, env=environment)
        sim = None
        prometheus = None
        try:
            wait_for(lambda: "serving metrics" in open(exporter_log.name).read(), 10,
                     "the exporter to serve")
            sim_log = open(os.path.join(workdir, "sim.log"), "w+")
            sim = subprocess.Popen([sim_path, "--to", f"127.0.0.1:{udp}", "--rate", "4",
                                    "--seed", "7"], stderr=sim_log)
            prometheus = Prometheus(workdir, f"127.0.0.1:{web}")
            run_checks(results, prometheus, exporter, web, udp)
        finally:
            if sim:
                results.check("vdrs-sim ran throughout", sim.poll() is None,
                              f"exit code {sim.returncode}")
                sim.terminate()
                sim.wait()
                if results.failed:
                    sim_log.seek(0)
                    print("vdrs-sim's stderr:\n" + sim_log.read())
                sim_log.close()
            if prometheus:
                prometheus.stop()
            exporter.terminate()
            code = exporter.wait(timeout=30)
            results.check("exporter exits cleanly on SIGTERM", code == 0, f"exit code {code}")
            if results.failed:
                exporter_log.seek(0)
                print("exporter's stderr:\n" + exporter_log.read())
            exporter_log.close()
    print(f"{results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


def run_checks(results, prom, exporter, web, udp):
    hostile_ssid = b'a"b\\c\nd\xff'
    fixed = dict(rx=2**32 + 1, tx=2**53, billing_rx=3000000001, billing_tx=2000000002,
                 session_rx=4000003, session_tx=5000004, rssi=-61, noise=-93, ssid=hostile_ssid,
                 state=b"ver\"bunden\\", user=b"u\nser",
                 stations=[(bytes.fromhex("00aabbccddee"), -81, 11, b"Caf\xc3\xa9\n\"x\"")])
    router_a = Sender("127.0.0.2", udp)
    router_b = Sender("127.0.0.3", udp)
    stop_a = threading.Event()

    def keep_a_alive():
        while not stop_a.is_set():
            router_a.send(datagram(**fixed))
            time.sleep(0.25)

    thread_a = threading.Thread(target=keep_a_alive)
    thread_a.start()
    try:
        run_router_checks(results, prom, exporter, web, udp, router_b)
    finally:
        stop_a.set()
        thread_a.join()


def run_router_checks(results, prom, exporter, web, udp, router_b):
    a = '{router="127.0.0.2"}'
    wait_for(lambda: prom.value("vdrs_wlan_signal_dbm" + a) is not None, 20,
             "Prometheus to scrape router 127.0.0.2")

    # Values exactly as sent, even where a double has no room to spare.
    for series, expected in [("vdrs_wlan_signal_dbm", "-61"), ("vdrs_wlan_noise_dbm", "-93"),
                             ("vdrs_wlan_snr_db", "32"),
                             ("vdrs_receive_bytes_total", str(2**32 + 1)),
                             ("vdrs_transmit_bytes_total", str(2**53)),
                             ("vdrs_billing_receive_bytes_total", "3000000001"),
                             ("vdrs_billing_transmit_bytes_total", "2000000002"),
                             ("vdrs_session_receive_bytes_total", "4000003"),
                             ("vdrs_session_transmit_bytes_total", "5000004"),
                             ("vdrs_wlan_link_rate_bytes_per_second", "6750000")]:
        got = prom.value(series + a)
        results.check(f"{series} as sent", got == expected, f"{got} != {expected}")

    # Hostile texts come back as label values, the invalid byte as U+FFFD.
    wlan = prom.query("vdrs_wlan_info" + a)
    expected_wlan = frozenset({("router", "127.0.0.2"), ("ssid", 'a"b\\c\nd\ufffd'),
                               ("bssid", "00:1a:2b:3c:4d:5e"), ("job", "vdrs"),
                               ("instance", f"127.0.0.1:{web}")})
    results.check("hostile SSID comes back as sent", list(wlan) == [expected_wlan], wlan)
    state = prom.query("vdrs_connection_state" + a)
    results.check("hostile state comes back as sent",
                  [dict(k)["state"] for k in state] == ['ver"bunden\\'], state)
    station = prom.query("vdrs_wlan_scan_station_info" + a)
    results.check("hostile station SSID comes back as sent",
                  [dict(k)["ssid"] for k in station] == ['Caf\u00e9\n"x"'], station)
    results.check("no user name without --collector.user",
                  prom.query("vdrs_user_info") == {}, prom.query("vdrs_user_info"))
    results.check("the target stays up with hostile texts",
                  prom.value('up{job="vdrs"}') == "1", prom.query("up"))

    # promtool finds nothing to complain about in a real scrape, hostile texts included.
    body = scrape(web)
    lint = subprocess.run(["promtool", "check", "metrics"], input=body, capture_output=True)
    results.check("promtool check metrics is silent",
                  lint.returncode == 0 and not lint.stdout and not lint.stderr,
                  (lint.stdout + lint.stderr).decode(errors="replace"))

    check_reboot(results, prom, router_b)
    # vdrs-sim's router is a third one; its counters move.
    sim = '{router="127.0.0.1"}'
    rate = prom.value(f"rate(vdrs_receive_bytes_total{sim}[8s])")
    results.check("vdrs-sim's router counts traffic", rate is not None and float(rate) > 0,
                  prom.api("query", query=f"vdrs_receive_bytes_total{sim}[8s]"))

    check_two_routers(results, prom)
    check_silence(results, prom)
    check_rejections(results, prom, udp)
    check_flood(results, prom, exporter, web, udp)


def check_reboot(results, prom, router_b):
    # Four plateaus: before the reboot, more traffic, the reboot (counters start again) and
    # traffic after it. Sent bytes: (c1 - c0) before the drop plus r2 after it.
    c0, c1, r1, r2 = 10**12, 10**12 + 5000, 700, 1900
    start = time.time()
    for value in (c0, c1, r1, r2):
        router_b.hold(datagram(rx=value, rssi=-70, uptime=5 if value < c0 else 9999), 2.5)
    # Take the window exactly from the first sample to the last one, so that increase() has
    # nothing to extrapolate.
    samples = prom.api("query", query='vdrs_receive_bytes_total{router="127.0.0.3"}[60s]',
                       time=f"{time.time():.3f}")
    values = [(float(t), int(v)) for t, v in samples[0]["values"]] if samples else []
    values = [(t, v) for t, v in values if t >= start - 1]
    ok = len(values) >= 4 and values[0][1] == c0 and values[-1][1] == r2
    results.check("Prometheus saw every plateau of the reboot", ok, values)
    if not ok:
        return
    first, last = values[0][0], values[-1][0]
    window_ms = round((last - first) * 1000)
    got = prom.value(f'increase(vdrs_receive_bytes_total{{router="127.0.0.3"}}[{window_ms}ms])',
                     time=f"{last:.3f}")
    expected = (c1 - c0) + r2
    results.check("increase() across a reboot equals the bytes sent",
                  got is not None and float(got) == expected, f"{got} != {expected}")
    resets = prom.value(f'resets(vdrs_receive_bytes_total{{router="127.0.0.3"}}[{window_ms}ms])',
                        time=f"{last:.3f}")
    results.check("the reboot is one counter reset", resets == "1", resets)


def check_two_routers(results, prom):
    signal = prom.query('vdrs_wlan_signal_dbm{router=~"127.0.0.[23]"}')
    routers = {dict(k)["router"]: v for k, v in signal.items()}
    results.check("two sender addresses are two routers",
                  routers == {"127.0.0.2": "-61", "127.0.0.3": "-70"}, routers)


def check_silence(results, prom):
    b = '{router="127.0.0.3"}'
    try:
        wait_for(lambda: prom.value("vdrs_router_up" + b) == "0", STALE_AFTER + 10,
                 "router 127.0.0.3 to be down")
    except TimeoutError as e:
        results.check("a silent router goes down", False, e)
        return
    results.check("a silent router goes down", True)
    last = prom.value("vdrs_router_last_datagram_timestamp_seconds" + b)
    results.check("a silent router keeps its last timestamp",
                  last is not None and abs(float(last) - time.time()) < STALE_AFTER + 15, last)
    # Give Prometheus one more scrape to mark the vanished series stale.
    time.sleep(1.5)
    names = sorted(r["metric"]["__name__"] for r in
                   prom.api("query", query='{router="127.0.0.3",__name__=~"vdrs_.*"}'))
    results.check("a silent router keeps only up and its last timestamp",
                  names == ["vdrs_router_last_datagram_timestamp_seconds", "vdrs_router_up"],
                  names)


def check_rejections(results, prom, udp):
    bad = Sender("127.0.0.4", udp)
    good = datagram()
    cases = {"too_short": [b"", b"\x02"],
             "unknown_version": [b"\x02\x02" + good[2:149]],
             "wrong_length": [good[:149], datagram(version=0x0201) + b"\0", good[:2]]}
    before = {r: float(prom.value(f'vdrs_exporter_datagrams_rejected_total{{reason="{r}"}}') or 0)
              for r in cases}
    for datagrams in cases.values():
        for d in datagrams:
            bad.send(d)
    time.sleep(2.5)
    for reason, datagrams in cases.items():
        got = float(prom.value(f'vdrs_exporter_datagrams_rejected_total{{reason="{reason}"}}'))
        results.check(f"rejections counted as {reason}", got - before[reason] == len(datagrams),
                      f"{got - before[reason]} != {len(datagrams)}")
    results.check("a sender of bad datagrams is no router",
                  prom.query('vdrs_router_up{router="127.0.0.4"}') == {})


def check_flood(results, prom, exporter, web, udp):
    def flood(third_octet_base):
        for i in range(FLOOD_SENDERS):
            # Paced a little, so that the kernel's receive buffer does not drop most of them.
            if i % 50 == 0:
                time.sleep(0.01)
            source = f"127.{third_octet_base + i // 250}.{i % 250 + 1}.9"
            sender = Sender(source, udp)
            sender.send(datagram(rssi=-50, ssid=b"flood %d" % i,
                                 stations=[(bytes([2, 0, 0, 0, i // 256, i % 256]), -80, 1,
                                            b"x" * 32)] * 16))
            sender.sock.close()

    answered = []

    def scrape_during_flood(stop):
        while not stop.is_set():
            try:
                scrape(web, timeout=5)
                answered.append(True)
            except OSError:
                answered.append(False)
            time.sleep(0.05)

    rss_before = rss_kib(exporter.pid)
    stop = threading.Event()
    scraper = threading.Thread(target=scrape_during_flood, args=(stop,))
    scraper.start()
    flood(10)
    time.sleep(1)
    rss_first = rss_kib(exporter.pid)
    flood(30)
    time.sleep(1)
    rss_second = rss_kib(exporter.pid)
    stop.set()
    scraper.join()

    results.check("scrapes answered during the flood", answered and all(answered),
                  f"{answered.count(False)} of {len(answered)} failed")
    body = scrape(web).decode()
    routers = [line for line in body.splitlines() if line.startswith("vdrs_router_up{")]
    results.check(f"at most {MAX_ROUTERS} routers held", len(routers) <= MAX_ROUTERS, len(routers))
    too_many = [line for line in body.splitlines()
                if line.startswith('vdrs_exporter_datagrams_rejected_total{reason="too_many_')]
    count = float(too_many[0].split()[-1]) if too_many else 0
    results.check("senders beyond the bound are counted as too_many_routers",
                  count >= FLOOD_SENDERS, count)
    # The second flood, of as many new senders, finds the table full: it may not add memory
    # beyond what the allocator (and a sanitizer's bookkeeping) keeps.
    summary = (f"RSS {rss_before} KiB before, {rss_first} KiB after {FLOOD_SENDERS} senders, "
               f"{rss_second} KiB after {FLOOD_SENDERS} more")
    results.check("memory stays bounded under a flood",
                  rss_second - rss_first < FLOOD_GROWTH_KIB, summary)
    print(summary)
    time.sleep(1.5)
    results.check("the target stays up through the flood", prom.value('up{job="vdrs"}') == "1",
                  prom.query("up"))


if __name__ == "__main__":
    sys.exit(main())
