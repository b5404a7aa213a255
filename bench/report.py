#!/usr/bin/env python3
"""Writes the results of bench/measure.py (and of the paint benchmark) into docs/performance.md.

Only the part between the markers below is rewritten; everything else in the file, such as the
paint benchmark's own section, stays as it is.
"""

import argparse
import json
import re
from pathlib import Path

from measure import SIMULATION

BEGIN = "<!-- whole-monitor benchmarks: begin (written by bench/report.py) -->"
END = "<!-- whole-monitor benchmarks: end -->"


def spread(stat, fmt="{:.1f}", unit=""):
    """Median with min and max: '12.3 (11.9–13.0)'."""
    if not stat:
        return "not measured"
    median, low, high = (fmt.format(stat[key]) for key in ("median", "min", "max"))
    return f"{median}{unit} ({low}–{high})"


def ended_note(result):
    ended = result.get("threads_ended")
    if not ended or not ended["max"]:
        return ""
    return (f" (Qt's idle pool threads ended: {spread(ended, '{:.0f}')}; their last wake-up "
            "is not counted)")


def holds(condition):
    return "holds" if condition else "**missed**"


def paint_figures(path):
    """Median µs per update and ratios from the paint benchmark's printout, by pixel ratio."""
    if not path or not Path(path).exists():
        return None
    figures = {}
    ratio = None
    for line in Path(path).read_text().splitlines():
        match = re.match(r"device pixel ratio (\S+)", line.strip())
        if match:
            ratio = match.group(1)
            figures[ratio] = {}
            continue
        match = re.match(r"\s+(\w+)\s+([\d.]+) us", line)
        if match and ratio:
            figures[ratio][match.group(1)] = float(match.group(2))
    return figures or None


def paint_row(figures):
    if not figures:
        return ("| paint, one live update of a 548 × 200 graph of 121 points | `Plotter` "
                "| Qt Charts, QCustomPlot; bare QPainter polyline + fill "
                "| ≥ 3× faster than Qt Charts, faster than QCustomPlot, within 1.5× of bare "
                "| see the paint section |")
    ours, against, verdicts = [], [], []
    for ratio, micros in sorted(figures.items()):
        plotter = micros.get("plotter")
        if not plotter:
            continue
        charts = micros.get("qtcharts")
        custom = micros.get("qcustomplot")
        floor = micros.get("floor")
        ours.append(f"{plotter:.0f} µs at ratio {ratio}")
        parts = []
        if charts:
            parts.append(f"Qt Charts {charts:.0f} µs ({charts / plotter:.1f}× ours)")
        if custom:
            parts.append(f"QCustomPlot {custom:.0f} µs ({custom / plotter:.1f}× ours)")
        if floor:
            parts.append(f"bare {floor:.0f} µs (ours {plotter / floor:.2f}× it)")
        against.append(f"ratio {ratio}: " + ", ".join(parts))
        verdicts.append((not charts or charts / plotter >= 3) and (not custom or custom > plotter)
                        and (not floor or plotter / floor <= 1.5))
    return ("| paint, one live update of a 548 × 200 graph of 121 points | `Plotter`: "
            + "; ".join(ours) + " | " + "; ".join(against)
            + " | ≥ 3× faster than Qt Charts, faster than QCustomPlot, within 1.5× of bare | "
            + holds(all(verdicts)) + " |")


def table(results, paint):
    rows = ["| what | ours | against | target | result |", "|---|---|---|---|---|"]
    ingest = results.get("ingest")
    if ingest:
        window, bare = ingest["window"], ingest["bare"]
        rows.append(
            f"| ingest: accepted datagrams per second through the real `VDRS` (offscreen), fed by "
            f"a sender process flooding 127.0.0.1 with {ingest['flood_count']:,} valid 0x0301 "
            f"datagrams | window: {spread(window['per_second'], '{:,.0f}', '/s')}; "
            f"loss {spread(window['loss'], '{:,.0f}')} of "
            f"{window['sent']['median']:,.0f} | bare `recvmmsg` receiver, same port and "
            f"SO_RCVBUF ({ingest['rcvbuf']:,} bytes): "
            f"{spread(bare['per_second'], '{:,.0f}', '/s')}; "
            f"loss {spread(bare['loss'], '{:,.0f}')} | none; measured: "
            f"{spread(ingest['ratio'], '{:.2f}')} of the limit | — |")
        answered = ingest["window_all_probes_answered"]
        rows.append(
            f"| event-loop latency under that flood: delay of an event posted to the window every "
            f"10 ms | p50 {spread(window['latency_p50_ms'], '{:.1f}', ' ms')}, "
            f"p99 {spread(window['latency_p99_ms'], '{:.1f}', ' ms')}, "
            f"max {spread(window['latency_max_ms'], '{:.1f}', ' ms')} | no traffic: "
            f"p50 {spread(ingest['quiet']['latency_p50_ms'], '{:.2f}', ' ms')}, "
            f"p99 {spread(ingest['quiet']['latency_p99_ms'], '{:.2f}', ' ms')}, "
            f"max {spread(ingest['quiet']['latency_max_ms'], '{:.2f}', ' ms')} "
            f"| p99 below 50 ms; the window never stops answering"
            f"{'' if answered else ' (some probes were never answered)'} | "
            f"{holds(window['latency_p99_ms']['median'] < 50 and answered)} |")
    rows.append(paint_row(paint))
    decode = results.get("decode")
    if decode:
        v16 = decode.get("BM_Decode0301/stations:16")
        rows.append(
            f"| decode, Google Benchmark, CPU time per datagram | 0x0201: "
            f"{spread(decode.get('BM_Decode0201'), '{:.0f}', ' ns')}; 0x0301 with 0 / 3 / 16 "
            f"stations: {spread(decode.get('BM_Decode0301/stations:0'), '{:.0f}', ' ns')} / "
            f"{spread(decode.get('BM_Decode0301/stations:3'), '{:.0f}', ' ns')} / "
            f"{spread(v16, '{:.0f}', ' ns')} | `memcpy` of the same bytes: 149 bytes "
            f"{spread(decode.get('BM_Memcpy0201'), '{:.1f}', ' ns')}, 831 bytes "
            f"{spread(decode.get('BM_Memcpy0301'), '{:.1f}', ' ns')} (decode is "
            f"{spread(decode.get('BM_Decode0201 / BM_Memcpy0201'), '{:.0f}', '×')} and "
            f"{spread(decode.get('BM_Decode0301/stations:16 / BM_Memcpy0301'), '{:.0f}', '×')} "
            f"of it) | 0x0301 with 16 stations within 5 µs | "
            f"{holds(v16 and v16['median'] <= 5000)} |")
    startup = results.get("startup")
    if startup:
        rows.append(
            f"| start-up to first painted frame, and peak RSS of the whole process "
            f"(`/usr/bin/time -v`) | `vdrs`: {spread(startup['vdrs_ms'], '{:.1f}', ' ms')}, "
            f"{spread(startup['vdrs_rss_kib'], '{:,.0f}', ' KiB')} | `QMainWindow` 548 × 402 "
            f"with the same menu bar and one text label: "
            f"{spread(startup['floor_ms'], '{:.1f}', ' ms')}, "
            f"{spread(startup['floor_rss_kib'], '{:,.0f}', ' KiB')} | within 1.2× of the "
            f"floor's time: {spread(startup['ratio'], '{:.2f}', '×')}; RSS within floor + "
            f"10 MiB: +{spread(startup['rss_extra_mib'], '{:.1f}', ' MiB')} | time "
            f"{holds(startup['ratio']['median'] <= 1.2)}, RSS "
            f"{holds(startup['rss_extra_mib']['median'] <= 10)} |")
    idle = results.get("idle")
    if idle:
        quiet, paced = idle["quiet"], idle["paced"]
        rows.append(
            f"| idle cost: CPU seconds in {idle['quiet_seconds']:.0f} s without datagrams and "
            f"in {idle['rate_seconds']:.0f} s at 1 datagram/s (`vdrs-sim --rate 1`) | "
            f"no datagrams: {spread(quiet['cpu_seconds'], '{:.4f}', ' s')}, "
            f"{spread(quiet['context_switches'], '{:.0f}')} wake-ups"
            f"{ended_note(quiet)}; 1 Hz: "
            f"{spread(paced['cpu_seconds'], '{:.3f}', ' s')} = "
            f"{spread(paced['core_percent'], '{:.3f}', ' %')} of a core, "
            f"{spread(paced['context_switches'], '{:.0f}')} wake-ups | — | no wake-ups without "
            f"datagrams; under 0.1 % of a core at 1 Hz | "
            f"{holds(quiet['context_switches']['max'] == 0 and paced['core_percent']['median'] < 0.1)} |")
    rows.extend(update_rows(results))
    return "\n".join(rows)


PLATFORMS = {"offscreen": "offscreen", "xvfb": "Xvfb, 24-bit",
             "xvfb-ratio-2": "Xvfb at device pixel ratio 2"}


def update_rows(results):
    rows = []
    reference = results.get("reference_name", "175c31a")
    update = results.get("update")
    if update:
        for name, label in PLATFORMS.items():
            figures = update.get(name)
            if not figures:
                continue
            baseline = figures["baseline_instructions"]
            instructions = figures["instructions"] / baseline
            before = figures.get("reference_instructions")
            before_note = (f" ({reference}: {before / 1e6:.2f} M, {before / baseline:.2f}×)"
                           if before else "")
            rows.append(
                f"| live update ({label}): CPU time and instructions per accepted datagram of the "
                f"real window, fed `vdrs-sim {' '.join(SIMULATION)}` datagrams one at a time "
                f"(histories full; {update['count']} timed, {update['counted']} counted by "
                f"callgrind) | {spread(figures['cpu_us'], '{:.0f}', ' µs')}; "
                f"{figures['instructions'] / 1e6:.2f} M instructions | 83ccb36: "
                f"{spread(figures['baseline_cpu_us'], '{:.0f}', ' µs')}; "
                f"{baseline / 1e6:.2f} M instructions | instructions at most 0.8×: "
                f"{instructions:.2f}×{before_note}; CPU {spread(figures['cpu_ratio'], '{:.2f}', '×')} "
                f"(wall-clock figures spread with the machine's load) | {holds(instructions <= 0.8)} |")
    pixels = results.get("pixels")
    if pixels:
        verdicts = [f"{PLATFORMS[name]}: {' '.join(result['summary'])}"
                    for name, result in pixels.items()]
        rows.append(
            "| pixels of the whole main window after the same datagrams and view changes "
            "(both graphs, SNR graph shown and hidden, status groups hidden and shown), as "
            "the platform shows them | " + "; ".join(verdicts) + f" | the {reference} build | "
            "identical | " + holds(all(r["identical"] for r in pixels.values())) + " |")
    rows.extend(instruction_rows(results.get("instructions"), reference))
    idle = results.get("idle_xvfb")
    if idle:
        quiet, paced, baseline = idle["quiet"], idle["paced"], idle["baseline"]
        rows.append(
            f"| idle cost under Xvfb: CPU in {idle['quiet_seconds']:.0f} s without datagrams "
            f"and in {idle['rate_seconds']:.0f} s at 1 datagram/s (`vdrs-sim --rate 1 "
            f"{' '.join(SIMULATION)}`) | no datagrams: "
            f"{spread(quiet['context_switches'], '{:.0f}')} wake-ups{ended_note(quiet)}; 1 Hz: "
            f"{spread(paced['core_percent'], '{:.3f}', ' %')} of a core, "
            f"{spread(paced['context_switches'], '{:.0f}')} wake-ups | 83ccb36 at 1 Hz: "
            f"{spread(baseline['core_percent'], '{:.3f}', ' %')} of a core (ours "
            f"{spread(idle['ratio'], '{:.2f}', '×')} of it) | under 0.1 % of a core at 1 Hz | "
            f"{holds(paced['core_percent']['median'] < 0.1)} |")
    return rows


def instruction_rows(counted, reference):
    if not counted:
        return []
    startup, idle = counted["startup"], counted["idle_run"]
    floor = startup["floor"]
    ratio = startup["ours"] / floor
    idle_ratio = idle["ours"] / idle["baseline"]
    return [
        f"| start-up to the first painted frame, instructions of the whole process counted by "
        f"callgrind | `vdrs`: {startup['ours'] / 1e6:.1f} M ({reference}: "
        f"{startup['reference'] / 1e6:.1f} M, {startup['reference'] / floor:.2f}×) | the floor "
        f"above: {floor / 1e6:.1f} M | within 1.2× of the floor: {ratio:.2f}× | "
        f"{holds(ratio <= 1.2)} |",
        f"| a whole idle run under Xvfb: instructions of the real `vdrs`, all threads, from its "
        f"start until {counted['idle_seconds']:.0f} s after its window showed, then SIGTERM "
        f"| {idle['ours'] / 1e6:.1f} M ({reference}: {idle['reference'] / 1e6:.1f} M, "
        f"{idle['reference'] / idle['baseline']:.2f}×) | 83ccb36: {idle['baseline'] / 1e6:.1f} M "
        f"| within 1.1×: {idle_ratio:.2f}× | {holds(idle_ratio <= 1.1)} |",
    ]


def block(results, paint, command):
    machine = results["machine"]
    lines = [
        BEGIN,
        "",
        f"Measured on {machine['date']}: {machine['cpu']}, {machine['cores']} cores, "
        f"{machine['memory_gib']} GiB, {machine['os']}, kernel {machine['kernel']}, "
        f"Qt {machine['qt']}, {machine['compiler']}; Release build, `QT_QPA_PLATFORM=offscreen` "
        "unless a row names Xvfb.",
        "",
        f"Reproduce with `{command}` (it installs what it needs, builds a Release "
        "configuration in `build-bench/` and rewrites this table). Each figure is the median of "
        "several runs with min and max in brackets; ratios are taken inside one run, since the "
        "machine is shared and noisy.",
        "",
        table(results, paint),
        "",
        END,
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", help="JSON written by bench/measure.py")
    parser.add_argument("--paint", help="printout of the paint benchmark")
    parser.add_argument("--doc", default="docs/performance.md")
    parser.add_argument("--command", default="bench/run.sh")
    args = parser.parse_args()

    results = json.loads(Path(args.results).read_text())
    new_block = block(results, paint_figures(args.paint), args.command)
    doc = Path(args.doc)
    text = doc.read_text() if doc.exists() else "# Performance\n"
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        tail = rest.split(END, 1)[1]
        text = head + new_block + tail
    else:
        # Right under the title, so that the table comes first.
        title, _, body = text.partition("\n")
        text = title + "\n\n" + new_block + "\n" + body
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text(text)


if __name__ == "__main__":
    main()
