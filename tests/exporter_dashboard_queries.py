#!/usr/bin/env python3
"""Runs every query of the shipped Grafana dashboard against a real Prometheus that scrapes a real
vdrs-exporter fed by vdrs-sim, all on loopback with free ports and a data directory of their own,
using the shipped scrape configuration and alert rules, and a second scrape job of the same
exporter. Fails if a query is refused, returns no data, names a dashboard variable that Grafana
would not fill in or counts the second job's series too, if a variable offers other values than
the test's job, exporter and router, if a metric that the rules or the dashboard name is not
exposed, if the rules name a job that the configuration does not scrape, or if a rule does not
evaluate or the router-down or exporter-down alert is pending while the router sends.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from prometheusserver import Prometheus  # noqa: E402

# What Grafana puts in for its built-in variables; the ranges are short, since the test's data is
# young. The dashboard's own variables are filled in from their queries.
VARIABLES = {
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


# A second job that scrapes the same exporter, as when two Prometheus configurations were merged:
# the dashboard must not count its series twice.
SECOND_JOB = "vdrs-second"


def prometheus_config(examples, exporter_address, rules):
    """The shipped configuration, pointed at the test's exporter and rules, made faster, and
    with a second job scraping the same exporter."""
    with open(os.path.join(examples, "prometheus.yml")) as f:
        config = f.read()
    for old, new in (("localhost:26586", exporter_address),
                     ("/etc/prometheus/vdrs-exporter.rules.yml", rules),
                     ("scrape_interval: 15s", "scrape_interval: 1s"),
                     ("evaluation_interval: 15s", "evaluation_interval: 1s")):
        if old not in config:
            sys.exit(f"prometheus.yml no longer holds {old!r}: adapt this test")
        config = config.replace(old, new)
    if re.findall(r"^\w+:", config, re.MULTILINE)[-1] != "scrape_configs:":
        sys.exit("prometheus.yml no longer ends with scrape_configs: adapt this test")
    return config + (f'  - job_name: {SECOND_JOB}\n'
                     f'    static_configs:\n'
                     f'      - targets: ["{exporter_address}"]\n')


def dashboard_queries(dashboard):
    """(where, PromQL) of every panel target and the router variable's label query."""
    queries = []
    for panel in dashboard["panels"]:
        for target in panel.get("targets", []):
            queries.append((f'panel "{panel["title"]}" {target["refId"]}', target["expr"]))
    return queries


def fill_in(expr, variables):
    for name in sorted(variables, key=len, reverse=True):
        expr = expr.replace(name, variables[name])
    return expr


def main():
    exporter, sim, prometheus, examples = sys.argv[1:5]
    with open(os.path.join(examples, "vdrs-exporter-dashboard.json")) as f:
        dashboard = json.load(f)
    rules_path = os.path.join(examples, "vdrs-exporter.rules.yml")

    web = free_port(socket.SOCK_STREAM)
    udp = free_port(socket.SOCK_DGRAM)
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

            server = Prometheus(
                work, config=prometheus_config(examples, f"127.0.0.1:{web}", rules_path),
                program=prometheus)
            processes.append(server.process)
            api = f"http://127.0.0.1:{server.port}/api/v1"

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
                     server.process)

            failures = []
            # The variables in their order, each query filled in with those before it, as
            # Grafana does: a single choice takes the first value, a multiple one "All".
            variables = dict(VARIABLES)
            expected = {"job": sorted(["vdrs", SECOND_JOB]), "instance": [f"127.0.0.1:{web}"],
                        "router": ["127.0.0.1"]}
            for variable in dashboard["templating"]["list"]:
                name = variable["name"]
                definition = fill_in(variable["query"]["query"], variables)
                match = re.fullmatch(r"label_values\((.+), *(\w+)\)", definition)
                if not match:
                    failures.append(f"variable {name}: not a label_values() query: {definition}")
                    continue
                url = (f"{api}/label/{match[2]}/values?"
                       + urllib.parse.urlencode({"match[]": match[1]}))
                values = json.loads(get(url))["data"]
                if values != expected.get(name):
                    failures.append(f"variable {name}: {values} instead of {expected.get(name)}")
                variables[f"${name}"] = ".+" if variable["multi"] else (values or [""])[0]

            for where, expr in dashboard_queries(dashboard):
                filled = fill_in(expr, variables)
                leftover = re.findall(r"\$\w+", filled)
                if leftover:
                    failures.append(f"{where}: unknown variable {leftover}: {expr}")
                    continue
                answer = query(filled)
                if answer["status"] != "success":
                    failures.append(f"{where}: {answer.get('error')}: {filled}")
                elif not answer["data"]["result"]:
                    failures.append(f"{where}: no data: {filled}")
                else:
                    result = answer["data"]["result"]
                    jobs = {series["metric"].get("job") for series in result} - {None}
                    if jobs - {variables.get("$job")}:
                        failures.append(f"{where}: series of the jobs {sorted(jobs)}: {filled}")
                    # One router sends: a sum or count over both jobs would say 2.
                    if where.startswith('panel "Routers up"') and any(
                            float(series["value"][1]) > 1 for series in result):
                        failures.append(f"{where}: more than the one router: {result}")

            exposed = set(json.loads(get(f"{api}/label/__name__/values"))["data"])
            with open(rules_path) as f:
                named = set(re.findall(r"\bvdrs_\w+", f.read()))
            named |= {name for _, expr in dashboard_queries(dashboard)
                      for name in re.findall(r"\bvdrs_\w+", expr)}
            for name in sorted(named - exposed):
                failures.append(f"{name} is named by the rules or the dashboard but not exposed")

            # A rule for the exporter's job watches nothing if the job has another name.
            scraped = set(json.loads(get(f"{api}/label/job/values"))["data"])
            with open(rules_path) as f:
                for job in sorted(set(re.findall(r'\bjob="([^"]*)"', f.read())) - scraped):
                    failures.append(f"the rules name the job {job!r}, which is not scraped")

            # Rule evaluation happens every second; wait for one after the data arrived.
            time.sleep(2)
            for group in json.loads(get(f"{api}/rules"))["data"]["groups"]:
                for rule in group["rules"]:
                    if rule["health"] != "ok":
                        failures.append(f"rule {rule['name']}: {rule.get('lastError')}")
            # The router sends and the exporter answers: neither is down, not even pending
            # (a stamp in another unit or clock than time() would make the router look silent).
            for alert in query('ALERTS{alertname=~"VdrsRouterDown|VdrsExporterDown"}')[
                    "data"]["result"]:
                failures.append(f"alert {alert['metric']} while the router sends")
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
