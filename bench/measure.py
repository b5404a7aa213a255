#!/usr/bin/env python3
"""Measures the whole monitor side by side with its floors and peers.

Runs, in one go and several times each: datagram intake through the real window against a bare
receiver, the window's event-loop latency under that flood and without traffic, the decoder
against memcpy, start-up to the first frame with peak RSS against an empty main window, and the
idle cost of the monitor. Ratios are taken inside one run; each figure is reported as the median
of the runs with their min and max. Instructions, counted by callgrind, are the same in every
run and are counted once. Writes everything as JSON for bench/report.py.
"""

import argparse
import contextlib
import json
import os
import platform
import re
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

STATUS_PORT = 26585
# The datagrams of the live-update and 1 Hz measurements, the same for both builds.
SIMULATION = ["--scenario", "steady", "--seed", "7"]
# The idle run counted by callgrind: from the window's showing until the monitor is told to quit.
IDLE_RUN_SECONDS = 12


def log(message):
    print(message, file=sys.stderr, flush=True)


def offscreen_env():
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    return env


@contextlib.contextmanager
def xvfb():
    """A private X server (Xvfb, 24-bit), for as long as the block runs: yields the environment
    that sends Qt programs to it."""
    read_end, write_end = os.pipe()
    # -noreset: by default the server resets when its last client leaves, and a program that
    # connects meanwhile fails.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        env = dict(os.environ)
        env.update(DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb")
        yield env
    finally:
        server.terminate()
        server.wait(timeout=10)


def platforms():
    """Offscreen, then a real X server: the two platforms of the live-update figures."""
    yield "offscreen", contextlib.nullcontext(offscreen_env())
    yield "xvfb", xvfb()


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": values}


def wait_for_line(process, expected, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            break
        if line.strip() == expected:
            return
    raise RuntimeError(f"{process.args[0]} did not report '{expected}'")


def port_is_free():
    """True when nothing holds UDP port 26585 (the benchmarks need it to themselves)."""
    try:
        table = Path("/proc/net/udp").read_text().splitlines()[1:]
    except OSError:
        return True
    return not any(line.split()[1].endswith(f":{STATUS_PORT:04X}") for line in table)


def collected_instructions(stderr):
    """callgrind's count of a process, all threads; a child that Qt forks reports its own (empty)
    count, so the largest is the program's."""
    return max(int(found.replace(",", ""))
               for found in re.findall(r"Collected : ([\d,]+)", stderr))


class Bench:
    def __init__(self, bin_dir, out_dir, baseline_dir=None, reference_dir=None,
                 reference_name="175c31a"):
        self.bin = Path(bin_dir)
        self.reference_name = reference_name
        self.out = Path(out_dir)
        self.builds = {"ours": self.bin,
                       "baseline": Path(baseline_dir) if baseline_dir else None,
                       "reference": Path(reference_dir) if reference_dir else None}

    def tool(self, name, build="ours"):
        if self.builds[build] is None:
            raise RuntimeError(f"the {build} build's folder is not given")
        path = self.builds[build] / name
        if not path.exists():
            raise RuntimeError(f"{path} is missing: build the benchmarks first")
        return str(path)

    # -- ingest and latency ------------------------------------------------------------

    def flood(self, count):
        result = subprocess.run([self.tool("vdrs-bench-flood"), "--count", str(count)],
                                capture_output=True, text=True, check=True)
        match = re.match(r"sent (\d+) seconds ([\d.]+)", result.stdout)
        return int(match.group(1)), float(match.group(2))

    def receive(self, command, count):
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True, env=offscreen_env())
        try:
            wait_for_line(process, "ready", 30)
            sent, send_seconds = self.flood(count)
            output, _ = process.communicate(timeout=180)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        result = json.loads(output.strip().splitlines()[-1])
        result["sent"] = sent
        result["send_seconds"] = send_seconds
        return result

    def ingest_run(self, count):
        window = self.receive([self.tool("vdrs-bench-window")], count)
        # The bare receiver gets the buffer the window's socket has; the kernel doubles what
        # SO_RCVBUF is given, and getsockopt reports the doubled size.
        bare = self.receive([self.tool("vdrs-bench-bare"), "--rcvbuf",
                             str(window["rcvbuf"] // 2)], count)
        for result, key in ((window, "accepted"), (bare, "received")):
            seconds = result["seconds"]
            result["per_second"] = result[key] / seconds if seconds > 0 else 0
            result["loss"] = result["sent"] - result[key]
        return window, bare

    def idle_probe(self, seconds):
        result = subprocess.run([self.tool("vdrs-bench-window"), "--idle", str(seconds)],
                                capture_output=True, text=True, env=offscreen_env(), check=True,
                                timeout=seconds + 60)
        return json.loads(result.stdout.strip().splitlines()[-1])

    def ingest(self, runs, count, probe_seconds):
        windows, bares, quiet = [], [], []
        for run in range(runs):
            window, bare = self.ingest_run(count)
            windows.append(window)
            bares.append(bare)
            quiet.append(self.idle_probe(probe_seconds))
            log(f"  ingest run {run + 1}: window {window['per_second']:.0f}/s "
                f"p99 {window['latency_p99_ms']:.1f} ms, bare {bare['per_second']:.0f}/s, "
                f"quiet p99 {quiet[-1]['latency_p99_ms']:.2f} ms")
        pick = lambda results, key: summary([r[key] for r in results])
        return {
            "flood_count": count,
            "rcvbuf": windows[0]["rcvbuf"],
            "window": {key: pick(windows, key) for key in (
                "per_second", "accepted", "loss", "sent", "seconds", "latency_p50_ms",
                "latency_p99_ms", "latency_max_ms", "probes_measured")},
            "window_all_probes_answered": all(
                w["probes_delivered"] == w["probes_posted"] for w in windows),
            "bare": {key: pick(bares, key) for key in (
                "per_second", "received", "loss", "sent", "seconds")},
            "ratio": summary([w["per_second"] / b["per_second"] if b["per_second"] else None
                              for w, b in zip(windows, bares)]),
            "quiet": {key: pick(quiet, key) for key in (
                "latency_p50_ms", "latency_p99_ms", "latency_max_ms", "probes_measured")},
        }

    # -- decode --------------------------------------------------------------------------

    def decode(self, repetitions):
        output = self.out / "decode.json"
        subprocess.run([self.tool("vdrs-bench-decode"),
                        f"--benchmark_repetitions={repetitions}",
                        "--benchmark_min_time=0.2",
                        f"--benchmark_out={output}", "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, check=True)
        data = json.loads(output.read_text())
        times = {}
        for entry in data["benchmarks"]:
            if entry.get("run_type") != "iteration":
                continue
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[entry["time_unit"]]
            times.setdefault(entry["run_name"], []).append(entry["cpu_time"] * scale)
        result = {name: summary(values) for name, values in times.items()}
        for name, floor in (("BM_Decode0201", "BM_Memcpy0201"),
                            ("BM_Decode0301/stations:16", "BM_Memcpy0301")):
            if name in times and floor in times:
                result[f"{name} / {floor}"] = summary(
                    [a / b for a, b in zip(times[name], times[floor])])
        result["library_build_type"] = data.get("context", {}).get("library_build_type")
        return result

    # -- start-up ------------------------------------------------------------------------

    def first_frame(self, program):
        """Milliseconds from spawning the program to its first frame, and its peak RSS in KiB."""
        start = time.monotonic_ns()
        result = subprocess.run(["/usr/bin/time", "-v", self.tool(program)],
                                capture_output=True, text=True, env=offscreen_env(),
                                timeout=60, check=True)
        frame = int(re.search(r"first_frame_ns (\d+)", result.stdout).group(1))
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                            result.stderr).group(1))
        return (frame - start) / 1e6, rss

    def startup(self, runs):
        # One start of each first, so that both find the libraries in the page cache.
        self.first_frame("vdrs-bench-startup")
        self.first_frame("vdrs-bench-startup-floor")
        ours, floor = [], []
        for _ in range(runs):
            ours.append(self.first_frame("vdrs-bench-startup"))
            floor.append(self.first_frame("vdrs-bench-startup-floor"))
        return {
            "vdrs_ms": summary([o[0] for o in ours]),
            "floor_ms": summary([f[0] for f in floor]),
            "ratio": summary([o[0] / f[0] for o, f in zip(ours, floor)]),
            "vdrs_rss_kib": summary([o[1] for o in ours]),
            "floor_rss_kib": summary([f[1] for f in floor]),
            "rss_extra_mib": summary([(o[1] - f[1]) / 1024 for o, f in zip(ours, floor)]),
        }

    # -- idle ----------------------------------------------------------------------------

    @staticmethod
    def thread_counters(pid):
        """CPU nanoseconds and context switches of each thread of the process, by thread id."""
        counters = {}
        for task in Path(f"/proc/{pid}/task").iterdir():
            try:
                cpu_ns = int((task / "schedstat").read_text().split()[0])
                status = (task / "status").read_text()
            except OSError:
                continue  # the thread has just ended
            switches = sum(int(re.search(rf"^{key}:\s+(\d+)", status, re.M).group(1))
                           for key in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"))
            counters[task.name] = (cpu_ns, switches)
        return counters

    @staticmethod
    def counter_change(before, after):
        """CPU seconds and context switches between two readings, and the threads that ended.

        A thread that ended in between is gone from the second reading, so its share after the
        first one is lost; they are counted, so that it shows."""
        cpu_ns = sum(cpu - before.get(tid, (0, 0))[0] for tid, (cpu, _) in after.items())
        switches = sum(n - before.get(tid, (0, 0))[1] for tid, (_, n) in after.items())
        return cpu_ns / 1e9, switches, len(set(before) - set(after))

    def idle_run(self, seconds, rate, env=None, build="ours"):
        monitor = subprocess.Popen([self.tool("vdrs", build)], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=env or offscreen_env())
        sender = None
        try:
            time.sleep(2)  # start-up and first frame
            if rate:
                sender = subprocess.Popen([self.tool("vdrs-sim"), "--rate", str(rate),
                                           *SIMULATION],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1.5)  # the first datagrams and the layout they bring
            before = self.thread_counters(monitor.pid)
            time.sleep(seconds)
            after = self.thread_counters(monitor.pid)
            if monitor.poll() is not None:
                raise RuntimeError(f"vdrs ended early with exit status {monitor.returncode}")
        finally:
            for process in (sender, monitor):
                if process is not None and process.poll() is None:
                    process.send_signal(signal.SIGTERM)
                    try:
                        process.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        process.kill()
                        process.wait()
        cpu_seconds, switches, ended = self.counter_change(before, after)
        return {"cpu_seconds": cpu_seconds, "core_percent": 100 * cpu_seconds / seconds,
                "context_switches": switches, "threads_ended": ended}

    def idle(self, runs, quiet_seconds, rate_seconds):
        quiet, paced = [], []
        for run in range(runs):
            quiet.append(self.idle_run(quiet_seconds, 0))
            paced.append(self.idle_run(rate_seconds, 1))
            log(f"  idle run {run + 1}: {quiet[-1]['cpu_seconds']:.4f} s and "
                f"{quiet[-1]['context_switches']} switches without datagrams, "
                f"{paced[-1]['core_percent']:.3f} % of a core at 1 Hz")
        pick = lambda results, key: summary([r[key] for r in results])
        return {
            "quiet_seconds": quiet_seconds, "rate_seconds": rate_seconds,
            "quiet": {key: pick(quiet, key) for key in quiet[0]},
            "paced": {key: pick(paced, key) for key in paced[0]},
        }

    def idle_xvfb(self, runs, quiet_seconds, rate_seconds):
        """The same under a real X server, where every frame goes to the server; at 1 Hz both
        builds, taking turns."""
        quiet, paced, baseline = [], [], []
        for run in range(runs):
            with xvfb() as env:
                quiet.append(self.idle_run(quiet_seconds, 0, env))
                paced.append(self.idle_run(rate_seconds, 1, env))
                baseline.append(self.idle_run(rate_seconds, 1, env, "baseline"))
            log(f"  idle run {run + 1} under Xvfb: {quiet[-1]['context_switches']} switches "
                f"without datagrams, {paced[-1]['core_percent']:.3f} % of a core at 1 Hz "
                f"(83ccb36: {baseline[-1]['core_percent']:.3f} %)")
        pick = lambda results, key: summary([r[key] for r in results])
        return {
            "quiet_seconds": quiet_seconds, "rate_seconds": rate_seconds,
            "quiet": {key: pick(quiet, key) for key in quiet[0]},
            "paced": {key: pick(paced, key) for key in paced[0]},
            "baseline": {key: pick(baseline, key) for key in baseline[0]},
            "ratio": summary([p["cpu_seconds"] / b["cpu_seconds"]
                              for p, b in zip(paced, baseline) if b["cpu_seconds"]]),
        }

    # -- live update: ours against the 83ccb36 build -------------------------------------

    def update_cpu(self, env, build, count):
        result = subprocess.run([self.tool("vdrs-bench-update", build), "--count", str(count)],
                                capture_output=True, text=True, env=env, check=True,
                                timeout=600)
        return json.loads(result.stdout.strip().splitlines()[-1])["cpu_us_per_datagram"]

    def callgrind(self, env, name, program, *arguments):
        """Runs a program to its end under callgrind; its instructions in all threads."""
        # A child that Qt forks writes its own (empty) count: %p keeps it apart.
        output = self.out / f"callgrind.{name}.{env['QT_QPA_PLATFORM']}.%p.out"
        result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={output}",
                                 program, *arguments],
                                capture_output=True, text=True, env=env, check=True,
                                timeout=1800)
        return collected_instructions(result.stderr)

    def callgrind_total(self, env, build, count):
        return self.callgrind(env, f"update.{build}.{count}",
                              self.tool("vdrs-bench-update", build), "--count", str(count))

    def update_instructions(self, env, build, counted):
        """Instructions per datagram as callgrind counts them, in all threads of the process (Qt
        hands some of the blending to its thread pool): the difference between runs of
        2 × counted and of counted datagrams after the same start, divided by counted. The
        machine's load does not disturb the count."""
        return (self.callgrind_total(env, build, 2 * counted)
                - self.callgrind_total(env, build, counted)) / counted
    def update(self, runs, count, counted):
        results = {}
        for name, context in platforms():
            with context as env:
                ours, baseline = [], []
                for run in range(runs):
                    baseline.append(self.update_cpu(env, "baseline", count))
                    ours.append(self.update_cpu(env, "ours", count))
                    log(f"  {name} run {run + 1}: {ours[-1]:.0f} µs per datagram, "
                        f"83ccb36 {baseline[-1]:.0f} µs")
                instructions = {build: self.update_instructions(env, build, counted)
                                for build in ("baseline", "reference", "ours")}
                log(f"  {name}: {instructions['ours'] / 1e6:.2f} M instructions per datagram, "
                    f"83ccb36 {instructions['baseline'] / 1e6:.2f} M, "
                    f"{self.reference_name} {instructions['reference'] / 1e6:.2f} M")
            results[name] = {
                "cpu_us": summary(ours), "baseline_cpu_us": summary(baseline),
                "cpu_ratio": summary([o / b for o, b in zip(ours, baseline)]),
                "instructions": instructions["ours"],
                "baseline_instructions": instructions["baseline"],
                "reference_instructions": instructions["reference"],
            }
        results["count"] = count
        results["counted"] = counted
        return results

    def pixels(self):
        """Grabs the window of ours and of the reference build at the same steps on both
        platforms, and under Xvfb also at device pixel ratio 2, and compares them pixel for
        pixel."""
        results = {}
        for name, context, scale in [*((n, c, None) for n, c in platforms()),
                                     ("xvfb-ratio-2", xvfb(), "2")]:
            with context as env:
                if scale:
                    env = dict(env, QT_SCALE_FACTOR=scale)
                folders = {}
                for build in ("reference", "ours"):
                    folder = self.out / "pixels" / name / build
                    subprocess.run(["rm", "-rf", str(folder)], check=True)
                    subprocess.run([self.tool("vdrs-bench-update", build), "--grab", str(folder)],
                                   capture_output=True, env=env, check=True, timeout=600)
                    folders[build] = folder
            compared = subprocess.run([self.tool("vdrs-bench-update"), "--compare",
                                       str(folders["reference"]), str(folders["ours"])],
                                      capture_output=True, text=True, env=offscreen_env())
            lines = compared.stdout.strip().splitlines()
            log(f"  {name}: {lines[-1] if lines else compared.stderr.strip()}")
            results[name] = {"identical": compared.returncode == 0, "summary": lines[-1:],
                             "grabs": lines[:-1]}
        return results


    # -- instructions of a start and of an idle run ------------------------------------------

    def idle_run_instructions(self, env, build):
        """The real monitor under callgrind: started, shown, left idle for IDLE_RUN_SECONDS and
        told to quit (SIGTERM, on which valgrind still writes the count); all threads."""
        output = self.out / f"callgrind.idle.{build}.%p.out"
        monitor = subprocess.Popen(["valgrind", "--tool=callgrind",
                                    f"--callgrind-out-file={output}", self.tool("vdrs", build)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                   env=env)
        try:
            # Under callgrind the start takes seconds: the idle time counts from the showing.
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                            str(monitor.pid)], stdout=subprocess.DEVNULL, env=env, check=True,
                           timeout=300)
            time.sleep(IDLE_RUN_SECONDS)
            monitor.send_signal(signal.SIGTERM)
            _, stderr = monitor.communicate(timeout=300)
        finally:
            if monitor.poll() is None:
                monitor.kill()
                monitor.wait()
        return collected_instructions(stderr)

    def instructions(self):
        """Start-up to the first frame (offscreen) of ours, of the reference build and of the
        floor, and a whole idle run under Xvfb of ours and of both past builds."""
        env = offscreen_env()
        startup = {build: self.callgrind(env, f"startup.{build}",
                                         self.tool("vdrs-bench-startup", build))
                   for build in ("reference", "ours")}
        startup["floor"] = self.callgrind(env, "startup.floor",
                                          self.tool("vdrs-bench-startup-floor"))
        log(f"  start-up: {startup['ours'] / 1e6:.1f} M instructions, {self.reference_name} "
            f"{startup['reference'] / 1e6:.1f} M, floor {startup['floor'] / 1e6:.1f} M")
        with xvfb() as env:
            idle = {build: self.idle_run_instructions(env, build)
                    for build in ("baseline", "reference", "ours")}
        log(f"  idle run under Xvfb: {idle['ours'] / 1e6:.1f} M instructions, "
            f"{self.reference_name} "
            f"{idle['reference'] / 1e6:.1f} M, 83ccb36 {idle['baseline'] / 1e6:.1f} M")
        return {"startup": startup, "idle_run": idle, "idle_seconds": IDLE_RUN_SECONDS}


def machine():
    def first_match(path, pattern):
        try:
            found = re.search(pattern, Path(path).read_text(), re.M)
            return found.group(1).strip() if found else None
        except OSError:
            return None

    def package_version(name):
        result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                                capture_output=True, text=True)
        return result.stdout.strip() or None

    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True)
    return {
        "cpu": first_match("/proc/cpuinfo", r"^model name\s*:\s*(.*)$"),
        "cores": os.cpu_count(),
        "memory_gib": round(os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30),
        "os": first_match("/etc/os-release", r'^PRETTY_NAME="?([^"\n]*)'),
        "kernel": platform.release(),
        "qt": package_version("qt6-base-dev"),
        "compiler": compiler.stdout.splitlines()[0] if compiler.returncode == 0 else None,
        "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", required=True, help="where the built programs are")
    parser.add_argument("--out", required=True, help="JSON file to write")
    parser.add_argument("--runs", type=int, default=5, help="runs of ingest and start-up")
    parser.add_argument("--flood-count", type=int, default=1000000)
    parser.add_argument("--probe-seconds", type=float, default=3)
    parser.add_argument("--decode-repetitions", type=int, default=5)
    parser.add_argument("--idle-runs", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--rate-seconds", type=float, default=60)
    parser.add_argument("--baseline-bin-dir",
                        help="the programs of the 83ccb36 build, for the live update and idle "
                             "under Xvfb")
    parser.add_argument("--reference-bin-dir",
                        help="the programs of the reference build (175c31a), for the pixels "
                             "and the figures before today's")
    parser.add_argument("--reference-name", default="175c31a",
                        help="the revision of the reference build, as the table names it")
    parser.add_argument("--update-runs", type=int, default=5)
    parser.add_argument("--update-count", type=int, default=300,
                        help="datagrams per timed live-update run")
    parser.add_argument("--update-counted", type=int, default=20,
                        help="datagrams counted by callgrind (the difference between twice as "
                             "many and as many)")
    everything = ["ingest", "decode", "startup", "idle", "update", "pixels", "idle-xvfb",
                  "instructions"]
    parser.add_argument("--only", nargs="*", choices=everything,
                        help="measure only these (default: all); the others keep the figures "
                             "of an earlier run in the output file")
    args = parser.parse_args()

    out = Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    bench = Bench(args.bin_dir, out.parent, args.baseline_bin_dir, args.reference_bin_dir,
                  args.reference_name)
    wanted = set(args.only or everything)
    if wanted & {"update", "idle-xvfb", "instructions"} and not args.baseline_bin_dir:
        sys.exit("--baseline-bin-dir is needed for update, idle-xvfb and instructions")
    if wanted & {"update", "pixels", "instructions"} and not args.reference_bin_dir:
        sys.exit("--reference-bin-dir is needed for update, pixels and instructions")
    if (wanted & {"ingest", "idle", "update", "pixels", "idle-xvfb", "instructions"}
            and not port_is_free()):
        sys.exit(f"UDP port {STATUS_PORT} is in use: stop the program holding it first")

    results = json.loads(out.read_text()) if args.only and out.exists() else {}
    results["machine"] = machine()
    if wanted & {"update", "pixels", "instructions"}:
        results["reference_name"] = args.reference_name
    if "decode" in wanted:
        log("decode ...")
        results["decode"] = bench.decode(args.decode_repetitions)
    if "startup" in wanted:
        log("start-up ...")
        results["startup"] = bench.startup(args.runs)
    if "ingest" in wanted:
        log("ingest and event-loop latency ...")
        results["ingest"] = bench.ingest(args.runs, args.flood_count, args.probe_seconds)
    if "idle" in wanted:
        log("idle cost ...")
        results["idle"] = bench.idle(args.idle_runs, args.idle_seconds, args.rate_seconds)
    if "update" in wanted:
        log("live update, ours against 83ccb36 ...")
        results["update"] = bench.update(args.update_runs, args.update_count,
                                         args.update_counted)
    if "instructions" in wanted:
        log("instructions of a start and of an idle run ...")
        results["instructions"] = bench.instructions()
    if "pixels" in wanted:
        log(f"pixels, ours against {args.reference_name} ...")
        results["pixels"] = bench.pixels()
    if "idle-xvfb" in wanted:
        log("idle cost under Xvfb ...")
        results["idle_xvfb"] = bench.idle_xvfb(args.idle_runs, args.idle_seconds,
                                               args.rate_seconds)
    out.write_text(json.dumps(results, indent=2) + "\n")
    log(f"wrote {out}")


if __name__ == "__main__":
    main()
