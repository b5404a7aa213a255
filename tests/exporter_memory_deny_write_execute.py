#!/usr/bin/env python3
"""The systemd unit runs the exporter with MemoryDenyWriteExecute, under which no memory may be
writable and executable at once, as code compiled at run time (regular expressions, for one)
would want. This runs the exporter under the kernel's own form of that rule (prctl PR_SET_MDWE,
Linux 6.3 and later) and checks that it starts, takes datagrams and serves them. Exits 77 (a skip
for ctest) where the kernel has no such rule.

Usage: exporter_memory_deny_write_execute.py EXPORTER SIM
"""

import ctypes
import os
import socket
import subprocess
import sys
import time
import urllib.request

PR_SET_MDWE = 65
PR_MDWE_REFUSE_EXEC_GAIN = 1
SKIP = 77


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def deny_write_execute():
    """Runs in the child before exec: the rule is inherited and cannot be lifted."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0:
        os._exit(SKIP)


def main():
    exporter, sim = sys.argv[1:3]
    probe = subprocess.run([sys.executable, "-c", f"""
import ctypes, sys
sys.exit(0 if ctypes.CDLL(None).prctl({PR_SET_MDWE}, {PR_MDWE_REFUSE_EXEC_GAIN}, 0, 0, 0) == 0
         else {SKIP})"""])
    if probe.returncode != 0:
        print("this kernel cannot deny writable and executable memory (PR_SET_MDWE)")
        sys.exit(SKIP)

    web = free_port(socket.SOCK_STREAM)
    udp = free_port(socket.SOCK_DGRAM)
    # Qt's regular expressions compile to machine code unless told not to: let them try.
    environment = {k: v for k, v in os.environ.items() if k != "QT_ENABLE_REGEXP_JIT"}
    process = subprocess.Popen(
        [exporter, f"--web.listen-address=127.0.0.1:{web}",
         f"--router.listen-address=127.0.0.1:{udp}", "--router.stale-after=5m"],
        preexec_fn=deny_write_execute, env=environment)
    try:
        metrics = ""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and process.poll() is None:
            subprocess.run([sim, "--to", f"127.0.0.1:{udp}", "--count", "1"],
                           stderr=subprocess.DEVNULL, check=True)
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{web}/metrics", timeout=5) as r:
                    metrics = r.read().decode()
            except OSError:
                pass
            if 'vdrs_router_up{router="127.0.0.1"} 1' in metrics:
                break
            time.sleep(0.2)
    finally:
        if process.poll() is None:
            process.terminate()
        status = process.wait(timeout=30)
    if 'vdrs_router_up{router="127.0.0.1"} 1' not in metrics:
        sys.exit(f"no router served under MemoryDenyWriteExecute (exit status {status})")
    if status != 0:
        sys.exit(f"exit status {status} after SIGTERM")
    print("served a router under MemoryDenyWriteExecute")


if __name__ == "__main__":
    main()
