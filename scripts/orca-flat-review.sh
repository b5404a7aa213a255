#!/bin/sh
# Usage: scripts/orca-flat-review.sh [BUILD_DIR]
# Prints what the Orca screen reader says of the monitor's window, without sound: its flat review
# of the whole window for a live router, with the status groups hidden, shown again with the SNR
# graph, and for a router gone silent; what it says when the router goes silent and comes back
# with the focus on the window, in the scan window, in a menu and on a value; what it says of a
# connection that drops and of a port held by another program; and what it says of a value
# reached by Tab, of a value hidden while in focus and of the commands of the menu "Anzeige". The
# monitor (BUILD_DIR/bin/vdrs, default build/) is fed by the simulator, on an X server and buses
# of their own; Orca's speech is only written to its log, from which its utterances are taken.
# Needs orca and xdotool.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
    build=$(cd "${1:-$here/../build}" 2>/dev/null && pwd) || {
        echo "orca-flat-review.sh: no build folder ${1:-build/}" >&2
        exit 2
    }
    for program in "$build/bin/vdrs" "$build/bin/vdrs-sim"; do
        [ -x "$program" ] || {
            echo "orca-flat-review.sh: $program is missing; build it first" >&2
            exit 2
        }
    done
    # scripts/packages.sh lists them as SCREEN_READER_PACKAGES.
    for tool in orca xdotool; do
        command -v "$tool" >/dev/null || {
            echo "orca-flat-review.sh: $tool is missing (apt install $tool)" >&2
            exit 2
        }
    done
    # The buses' own messages on standard output stay out of the report.
    report=$(mktemp)
    trap 'rm -f "$report"' EXIT
    "$here/../tests/support/with-accessibility-bus.sh" "$0" --inside "$build" "$report" >/dev/null
    cat "$report"
    exit 0
fi

build=$2
output=$3
log="$HOME/orca.log"
simulator=""
orca=""
monitor=""
# The programs started here end with the script, however it ends.
trap 'kill $orca $monitor $simulator 2>/dev/null || true' EXIT
trap 'exit 1' HUP INT TERM

start_router() {
    "$build/bin/vdrs-sim" --rate 1 --seed 11 "$@" >/dev/null 2>&1 &
    simulator=$!
}

stop_router() {
    kill "$simulator"
    wait "$simulator" 2>/dev/null || true
    simulator=""
}

# The router goes silent and comes back, under the heading; the monitor says so after 5 s of
# silence, once that has lasted 3 s, and of the return once that has lasted 3 s and 10 s have
# passed since it spoke of the silence.
silence_and_return() {
    heading "$1: router gone silent"
    stop_router
    sleep 10
    heading "$1: router back"
    start_router
    sleep 12
}

# Waits until the command succeeds, for at most 20 s.
wait_for() {
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] || {
            echo "orca-flat-review.sh: timed out waiting for: $*" >&2
            exit 1
        }
        sleep 0.1
    done
}

# Orca writes its log in blocks: what it said is sorted into the sections by the times it gives,
# once it has ended.
sections="$HOME/sections"
: >"$sections"

# What Orca says from now on goes under the heading.
heading() {
    echo "$(date +%H:%M:%S.%6N) $1" >>"$sections"
}

# Presses the keys, a step at a time, giving Orca time to speak after each, under the heading.
section() {
    heading "$1"
    shift
    for keys in "$@"; do
        # shellcheck disable=SC2086 # a step may be several keys
        xdotool key --delay 150 $keys
        sleep 3
    done
}

# What Orca said, by section; its echo of the keys pressed, logged with a space before the
# voice, is left out.
report() {
    sed -n "s/^\([0-9:.]*\) - SPEECH OUTPUT: '\(.*\)'\({\|None\).*$/\1 \2/p" "$log" \
        | awk -v sections="$sections" '
            BEGIN { while ((getline line < sections) > 0) {
                        n++; start[n] = substr(line, 1, 15); heading[n] = substr(line, 17) } }
            { t = substr($0, 1, 15); s = 0
              for (i = 1; i <= n; i++) if (start[i] <= t) s = i
              if (s == 0) next
              if (s != shown) { print "== " heading[s]; shown = s }
              print "    " substr($0, 17) }'
}

start_router
"$build/bin/vdrs" &
monitor=$!
wait_for xdotool search --name '^vodrel Router Status$'
window=$(xdotool search --name '^vodrel Router Status$' | head -n 1)
# Silent: speech is on, as for a user, but the speech server's address leads nowhere, so that
# Orca only writes what it says to its log. No braille display either.
SPEECHD_ADDRESS=unix_socket:$HOME/no-speech-dispatcher \
    orca --disable=braille --debug-file="$log" >/dev/null 2>&1 &
orca=$!
wait_for grep -q "registering keystroke listener" "$log"
sleep 3
xdotool windowfocus --sync "$window"
sleep 3

# The flat review's "say all" is a double press of keypad plus; keypad minus enters and leaves
# the flat review, which takes in the window as it is on entering.
section "live router: flat review of the window" "KP_Subtract" "KP_Add KP_Add" "KP_Subtract"
silence_and_return "focus on the window"
section "live router: Tab to the first value" "Tab"
section "menu Anzeige, first two commands" "alt+a" "Down" "Escape Escape"
# "Status anzeigen" off, and on again with "SNR-Graph anzeigen", by their mnemonics ("s" also
# marks "Zeige Scan-Ergebnisse", so it only selects). Orca reads
# the window in between, while the groups are hidden, as a reader reviewing it then would.
section "status groups hidden" "alt+a s Return" "KP_Subtract" "KP_Add KP_Add" "KP_Subtract"
section "status groups shown again, SNR graph shown" \
    "alt+a s Return" "alt+a g" "KP_Subtract" "KP_Add KP_Add" "KP_Subtract"

heading "router gone silent, a value in focus"
stop_router
# The monitor takes the values as old after 5 s without a datagram, and says so 3 s later.
sleep 10
section "silent router: flat review of the window" "KP_Subtract" "KP_Add KP_Add" "KP_Subtract"
section "silent router: Tab to the next value" "Tab"
heading "a value in focus: router back"
start_router
sleep 12

# The focus on a value in the status group, which then is hidden: the focus moves on.
section "a value in focus, status groups hidden" "alt+a s Return"
section "status groups shown again" "alt+a s Return"

# "Zeige &Scan-Ergebnisse", the last command of "&Anzeige"; the scan window takes the focus.
section "scan window opened" "alt+a Up Return"
xdotool windowfocus --sync "$(xdotool search --name '^Scan-Ergebnisse$' | head -n 1)"
silence_and_return "focus in the scan window"
section "scan window closed with Escape" "Escape"

xdotool windowfocus --sync "$window"
section "menu Anzeige open" "alt+a"
silence_and_return "focus in the menu"
section "menu closed" "Escape Escape"

heading "a router whose connection drops"
stop_router
start_router --scenario flaky
sleep 45
stop_router

kill "$monitor"
wait "$monitor" 2>/dev/null || true
heading "the port held by another program at start"
"$build/bin/vdrs-dump" >/dev/null 2>&1 &
simulator=$!
sleep 1
"$build/bin/vdrs" &
monitor=$!
wait_for xdotool search --name '^vodrel Router Status$'
xdotool windowfocus --sync "$(xdotool search --name '^vodrel Router Status$' | head -n 1)"
sleep 8
kill "$orca" "$monitor"
wait "$orca" "$monitor" 2>/dev/null || true
report >"$output"
