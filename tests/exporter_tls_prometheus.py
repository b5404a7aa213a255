#!/usr/bin/env python3
"""vdrs-exporter with --web.config.file under a real Prometheus on loopback.

Makes a self-signed certificate with openssl and a bcrypt hash with htpasswd, as the manual page
shows, starts the exporter with TLS and basic authentication, and a Prometheus with three scrape
jobs: HTTPS with the right password (up 1, the router's series arrive), HTTPS with a wrong one
(up 0, 401) and plain HTTP (up 0). Exits 77 (a skip for ctest) when prometheus is not installed.

Usage: exporter_tls_prometheus.py EXPORTER
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from prometheusserver import Failures, Prometheus, Sender, datagram, free_port, wait_for  # noqa: E402

SKIP = 77
USER = "prometheus"
PASSWORD = "s3cret with spaces"


def make_credentials(workdir):
    """server.crt and server.key for 127.0.0.1, and the bcrypt hash of PASSWORD."""
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=vdrs-exporter test", "-addext",
         "subjectAltName=IP:127.0.0.1", "-keyout", "server.key", "-out", "server.crt"],
        cwd=workdir, check=True, capture_output=True)
    line = subprocess.run(["htpasswd", "-nbBC", "10", USER, PASSWORD], check=True,
                          capture_output=True, text=True).stdout.strip()
    return line.split(":", 1)[1]


def scrape_configs(workdir, target):
    """Three jobs: HTTPS with the right password, HTTPS with a wrong one, plain HTTP."""
    def job(name, scheme, password):
        text = (f"  - job_name: {name}\n    scheme: {scheme}\n"
                f"    static_configs:\n      - targets: ['{target}']\n")
        if scheme == "https":
            text += (f"    tls_config:\n      ca_file: {workdir}/server.crt\n"
                     f"    basic_auth:\n      username: {USER}\n"
                     f"      password: '{password}'\n")
        return text

    return (job("vdrs", "https", PASSWORD) + job("wrong_password", "https", PASSWORD + "!")
            + job("plain_http", "http", ""))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    exporter_path = sys.argv[1]
    if shutil.which("prometheus") is None:
        print("SKIP: prometheus not installed (Debian package prometheus); the exporter's TLS "
              "and basic authentication were not tried against a real Prometheus")
        return SKIP

    results = Failures()
    with tempfile.TemporaryDirectory(prefix="vdrs-exporter-tls-") as workdir:
        hashed = make_credentials(workdir)
        # As the manual page sets up the service: the configuration, certificate and key handed
        # over by systemd as credentials, the configuration named relative to them and the
        # certificate and key relative to the configuration.
        with open(os.path.join(workdir, "web-config.yml"), "w") as f:
            f.write("tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                    f"basic_auth_users:\n  {USER}: {hashed}\n")
        web = free_port()
        udp = free_port()
        exporter_log = open(os.path.join(workdir, "exporter.log"), "w+")
        exporter = subprocess.Popen(
            [exporter_path, "--web.listen-address", f"127.0.0.1:{web}",
             "--router.listen-address", f"127.0.0.1:{udp}", "--web.config.file=web-config.yml"],
            stderr=exporter_log, cwd="/", env=dict(os.environ, CREDENTIALS_DIRECTORY=workdir))
        prometheus = None
        try:
            wait_for(lambda: "serving metrics" in open(exporter_log.name).read(), 10,
                     "the exporter to serve")
            prometheus = Prometheus(
                workdir, scrape_configs=scrape_configs(workdir, f"127.0.0.1:{web}"))
            run_checks(results, prometheus, udp)
        finally:
            if prometheus:
                prometheus.stop()
                if results.failed:
                    prometheus.log.seek(0)
                    print("Prometheus's log:\n" + prometheus.log.read())
                prometheus.log.close()
            exporter.terminate()
            code = exporter.wait(timeout=30)
            results.check("exporter exits cleanly on SIGTERM", code == 0, f"exit code {code}")
            exporter_log.seek(0)
            log = exporter_log.read()
            results.check("the exporter names its web configuration",
                          "HTTPS only, basic authentication of 1 user" in log, log)
            if results.failed:
                print("exporter's stderr:\n" + log)
            exporter_log.close()
    print(f"{results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


def run_checks(results, prom, udp):
    router = Sender("127.0.0.2", udp)
    try:
        wait_for(lambda: (router.send(datagram(rssi=-61)) or
                          prom.value('vdrs_wlan_signal_dbm{job="vdrs",router="127.0.0.2"}')
                          == "-61"), 30, "Prometheus to scrape the router over HTTPS")
        results.check("the router's series arrive over HTTPS with the password", True)
    except TimeoutError as e:
        results.check("the router's series arrive over HTTPS with the password", False, e)

    try:
        errors = None

        def scraped_all():
            nonlocal errors
            errors = prom.last_errors()
            return errors is not None

        wait_for(scraped_all, 30, "Prometheus to scrape every job")
    except TimeoutError as e:
        results.check("every job scraped", False, e)
        return
    for job, up in [("vdrs", "1"), ("wrong_password", "0"), ("plain_http", "0")]:
        got = prom.value(f'up{{job="{job}"}}')
        results.check(f"up is {up} for {job}", got == up, f"{got}; last error {errors.get(job)}")
    results.check("the scrape with the right password has no error", errors.get("vdrs") == "",
                  errors)
    results.check("the wrong password gets 401", "401" in errors.get("wrong_password", ""),
                  errors)
    results.check("plain HTTP gets no HTTP answer", errors.get("plain_http", "") != ""
                  and "status" not in errors.get("plain_http", ""), errors)
    # The server goes on serving HTTPS through all of it.
    samples = prom.api("query", query='up{job="vdrs"}[5s]')
    values = [v for _, v in samples[0]["values"]] if samples else []
    results.check("up stays 1 over HTTPS", values and all(v == "1" for v in values), values)


if __name__ == "__main__":
    sys.exit(main())
