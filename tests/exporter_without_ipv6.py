#!/usr/bin/env python3
"""vdrs-exporter on a kernel without IPv6, made up by a preloaded library that refuses AF_INET6
sockets as such a kernel does.

- The default address, every address of a port, falls back to IPv4 alone, says so in one line on
  stderr and serves.
- "localhost" serves 127.0.0.1 and says that it leaves out ::1.
- An IPv6 address named explicitly is an error: exit status 1, naming the address.

Usage: exporter_without_ipv6.py EXPORTER SHIM
"""

import os
import socket
import subprocess
import sys
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def environment(shim):
    env = dict(os.environ)
    env["LD_PRELOAD"] = shim
    # A sanitized build wants its runtime first among the libraries; the shim only wraps
    # socket(), which the sanitizers leave alone.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def start(exporter, shim, web):
    return subprocess.Popen(
        [exporter, "--web.listen-address", web, "--router.listen-address", "127.0.0.1:0"],
        stderr=subprocess.PIPE, text=True, env=environment(shim))


def wait_for_line(process, text, seconds=10):
    lines = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        line = process.stderr.readline()
        if not line:
            break
        lines.append(line)
        if text in line:
            return lines
    raise RuntimeError(f"no line with {text!r}: {lines}")


def main():
    exporter, shim = (os.path.abspath(path) for path in sys.argv[1:])
    failures = []

    def check(name, condition, detail=""):
        print(("PASS " if condition else "FAIL ") + name + ("" if condition else f": {detail}"))
        if not condition:
            failures.append(name)

    for web, note in ((":{}", "no IPv6 on this system: serving HTTP on IPv4 only"),
                      ("localhost:{}", "no IPv6 on this system: not serving HTTP on [::1]:")):
        port = free_port()
        process = start(exporter, shim, web.format(port))
        try:
            lines = wait_for_line(process, "serving metrics")
            notes = [line for line in lines if "IPv6" in line]
            check(f"{web}: one line says what is left out", len(notes) == 1 and note in notes[0],
                  lines)
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=10) as reply:
                check(f"{web}: IPv4 is served", reply.status == 200)
        finally:
            process.terminate()
            process.wait(timeout=10)
        check(f"{web}: a clean stop", process.returncode == 0, process.returncode)

    port = free_port()
    process = start(exporter, shim, f"[::1]:{port}")
    try:
        _, error = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        _, error = process.communicate()
    check("an IPv6 address named explicitly: exit status 1", process.returncode == 1,
          process.returncode)
    check("... with the address and the reason",
          f"cannot serve HTTP on [::1]:{port}: socket: Address family not supported" in error,
          error)

    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
