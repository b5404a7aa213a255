#!/usr/bin/env python3
"""Runs every query of the shipped Grafana dashboard against a real Prometheus that scrapes a real
vdrs-exporter fed by vdrs-sim, all on loopback with free ports and a data directory of their own,
using the shipped scrape configuration and alert rules. Fails if a query is refused, returns no
data or names a dashboard variable that Grafana would not fill in, if a metric that the rules
or the dashboard name is not exposed, or if a rule does not evaluate.

Usage: exporter_dashboard_queries.py EXPORTER SIM PROMETHEUS EXAMPLES_DIR
"""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

# What Grafana puts in for its variables; the ranges are short, since the test's data is young.
VARIABLES = {
    "$router": ".+",
    "$__rate_interval": "1m",
    "$__interval": "1m",
    "$__range": "1m",
}


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as response:
        return response.read().decode()


def wait_for(what, probe, process, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            sys.exit(f"{what}: the process ended with status {process.returncode}")
        try:
            if probe():
                return
        except OSError:
            pass
        time.sleep(0.2)
    sys.exit(f"{what}: not ready within {seconds} s")


def prometheus_config(examples, exporter_address, rules):
    """The shipped configuration, pointed at the test's exporter and rules and made faster."""
    with open(os.path.join(examples, "prometheus.yml")) as f:
        config = f.read()
    for old, new in (("localhost:26586", exporter_address),
                     ("/etc/prometheus/vdrs-exporter.rules.yml", rules),
                     ("scrape_interval: 15s", "scrape_interval: 1s"),
                     ("evaluation_interval: 15s", "evaluation_interval: 1s")):
        if old not in config:
            sys.exit(f"prometheus.yml no longer holds {old!r}: adapt this test")
        config = config.replace(old, new)
    return config


def dashboard_queries(dashboard):
    """(where, PromQL) of every panel target and the router variable's label query."""
    queries = []
    for panel in dashboard["panels"]:
        for target in panel.get("targets", []):
            queries.append((f'panel "{panel["title"]}" {target["refId"]}', target["expr"]))
    return queries


def fill_in(expr):
    for name in sorted(VARIABLES, key=len, reverse=True):
        expr = expr.replace(name, VARIABLES[name])
    return expr


def main():
    exporter, sim, prometheus, examples = sys.argv[1:5]
    with open(os.path.join(examples, "vdrs-exporter-dashboard.json")) as f:
        dashboard = json.load(f)
    rules_path = os.path.join(examples, "vdrs-exporter.rules.yml")

    web = free_port(socket.SOCK_STREAM)
    udp = free_port(socket.SOCK_DGRAM)
    api_port = free_port(socket.SOCK_STREAM)
    api = f"http://127.0.0.1:{api_port}/api/v1"
    processes = []
    with tempfile.TemporaryDirectory() as work:
        try:
            exporter_process = subprocess.Popen(
                [exporter, f"--web.listen-address=127.0.0.1:{web}",
                 f"--router.listen-address=127.0.0.1:{udp}"])
            processes.append(exporter_process)
            wait_for("vdrs-exporter", lambda: get(f"http://127.0.0.1:{web}/metrics") != "",
                     exporter_process)
            processes.append(subprocess.Popen(
                [sim, "--to", f"127.0.0.1:{udp}", "--rate", "5", "--seed", "7"]))

            config_path = os.path.join(work, "prometheus.yml")
            with open(config_path, "w") as f:
                f.write(prometheus_config(examples, f"127.0.0.1:{web}", rules_path))
            prometheus_process = subprocess.Popen(
                [prometheus, f"--config.file={config_path}",
                 f"--storage.tsdb.path={os.path.join(work, 'data')}",
                 f"--web.listen-address=127.0.0.1:{api_port}"],
                stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "log"), "w"))
            processes.append(prometheus_process)
            wait_for("prometheus", lambda: "Ready" in get(f"http://127.0.0.1:{api_port}/-/ready"),
                     prometheus_process)

            def query(expr):
                url = f"{api}/query?" + urllib.parse.urlencode({"query": expr})
                try:
                    answer = json.loads(get(url))
                except urllib.error.HTTPError as error:
                    answer = json.loads(error.read().decode())
                return answer

            # Counters need two scrapes for increase() and rate(); a few more for certainty.
            wait_for("first scrapes",
                     lambda: query("count_over_time(vdrs_router_up[1m]) >= 5")["data"]["result"],
                     prometheus_process)

            failures = []
            for where, expr in dashboard_queries(dashboard):
                filled = fill_in(expr)
                leftover = re.findall(r"\$\w+", filled)
                if leftover:
                    failures.append(f"{where}: unknown variable {leftover}: {expr}")
                    continue
                answer = query(filled)
                if answer["status"] != "success":
                    failures.append(f"{where}: {answer.get('error')}: {filled}")
                elif not answer["data"]["result"]:
                    failures.append(f"{where}: no data: {filled}")

            variable = dashboard["templating"]["list"][0]["query"]["query"]
            match = re.fullmatch(r"label_values\((\w+), *(\w+)\)", variable)
            if not match:
                failures.append(f"router variable: not a label_values() query: {variable}")
            else:
                url = (f"{api}/label/{match[2]}/values?"
                       + urllib.parse.urlencode({"match[]": match[1]}))
                values = json.loads(get(url))["data"]
                if values != ["127.0.0.1"]:
                    failures.append(f"router variable: {values} instead of the sender 127.0.0.1")

            exposed = set(json.loads(get(f"{api}/label/__name__/values"))["data"])
            with open(rules_path) as f:
                named = set(re.findall(r"\bvdrs_\w+", f.read()))
            named |= {name for _, expr in dashboard_queries(dashboard)
                      for name in re.findall(r"\bvdrs_\w+", expr)}
            for name in sorted(named - exposed):
                failures.append(f"{name} is named by the rules or the dashboard but not exposed")

            # Rule evaluation happens every second; wait for one after the data arrived.
            time.sleep(2)
            for group in json.loads(get(f"{api}/rules"))["data"]["groups"]:
                for rule in group["rules"]:
                    if rule["health"] != "ok":
                        failures.append(f"rule {rule['name']}: {rule.get('lastError')}")
        finally:
            for process in reversed(processes):
                process.terminate()
                process.wait(timeout=30)

    print(f"{len(dashboard_queries(dashboard))} dashboard queries run")
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
