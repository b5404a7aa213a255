#!/usr/bin/env bash
# The systemd unit allows the exporter sockets of the families AF_INET and AF_INET6 only
# (RestrictAddressFamilies). This runs the exporter under strace through start-up, datagrams on
# IPv4 and IPv6, scrapes of the landing page and the metrics, and SIGTERM, and fails if it asks
# socket() for any other family. (socketpair() makes local pairs, which that setting leaves alone.)
# Where Mosquitto is installed, the exporter also publishes to a broker of the script's own
# throughout.
# Usage: exporter_address_families.sh EXPORTER SIM
set -euo pipefail
exporter=$1
sim=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
web=$(free_port)
udp=$(free_port)
mqtt=()
ready="serving metrics"
mosquitto=$(PATH=$PATH:/usr/sbin command -v mosquitto || true)
if [ -n "$mosquitto" ]; then
    broker=$(free_port)
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$broker" \
        >"$dir/mosquitto.conf"
    "$mosquitto" -c "$dir/mosquitto.conf" 2>/dev/null &
    broker_pid=$!
    trap 'kill $broker_pid; rm -rf "$dir"' EXIT
    mqtt=(--mqtt.broker "mqtt://127.0.0.1:$broker")
    ready="MQTT: connected"
else
    echo "mosquitto is not installed: the exporter runs without MQTT here"
fi
# LeakSanitizer cannot run under ptrace and would abort a sanitized build here; the other tests
# check that build for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
strace -f -qq -e trace=socket -o "$dir/trace" "$exporter" --web.listen-address "127.0.0.1:$web" \
    --router.listen-address "[::]:$udp" "${mqtt[@]}" 2>"$dir/err" &
pid=$!
for _ in $(seq 100); do
    grep -q "$ready" "$dir/err" && break
    sleep 0.1
done
"$sim" --to "127.0.0.1:$udp" --count 2 --rate 20 2>/dev/null
"$sim" --to "[::1]:$udp" --count 2 --rate 20 2>/dev/null
python3 - "$web" <<'PY'
import sys, urllib.request
for path in ("/", "/metrics"):
    urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}{path}", timeout=10).read()
PY
# The exporter is strace's child: a signal to strace would only make it let go of the exporter.
exporter_pid=$(ps -o pid= --ppid "$pid")
kill -TERM $exporter_pid
wait "$pid"

if [ -n "$mosquitto" ] && ! grep -q "MQTT: connected" "$dir/err"; then
    echo "the exporter did not reach the broker: the check did not cover MQTT" >&2
    exit 1
fi
families=$(grep -o 'socket(AF_[A-Z0-9]*' "$dir/trace" | sed 's/socket(//' | sort -u)
echo "socket families asked for: $(echo $families)"
grep -q AF_INET6 <<<"$families" || { echo "no IPv6 socket: the check did not cover it" >&2; exit 1; }
others=$(grep -v -x -e AF_INET -e AF_INET6 <<<"$families" || true)
if [ -n "$others" ]; then
    echo "sockets of families the unit does not allow: $others" >&2
    exit 1
fi
