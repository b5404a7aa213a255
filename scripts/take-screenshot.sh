#!/usr/bin/env bash
# Retakes the README's picture: the monitor fed by the simulator, with the SNR graph shown and
# the scan window beside the main window, in the frames of a real window manager (openbox) on a
# virtual X server. The menus are driven by key presses through XTest, as a user would drive
# them. The simulator sends a fixed number of datagrams from a fixed seed and the text is drawn
# in the fonts the tests pin, so every run gives the same picture.
#   scripts/take-screenshot.sh [OUTPUT]    OUTPUT defaults to docs/screenshot.png
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

usage() {
    echo "usage: $0 [OUTPUT]" >&2
    exit 2
}

case "$#:${1:-}" in
0:) output=docs/screenshot.png ;;
1:-h | 1:--help)
    echo "usage: $0 [OUTPUT]"
    exit 0
    ;;
1:-*)
    echo "take-screenshot.sh: unknown option: $1" >&2
    usage
    ;;
1:*) output=$1 ;;
*)
    echo "take-screenshot.sh: too many arguments: $*" >&2
    usage
    ;;
esac

readonly main_title="vodrel Router Status"
readonly scan_title="Scan-Ergebnisse"
# 121 datagrams fill the SNR graph; more than that at a rate the monitor keeps up with.
readonly datagrams=160
readonly rate=40
readonly seed=2026
# Between the two windows' frames, and around both in the picture.
readonly gap=12

# Set when this script runs itself on the virtual X server; packages and build are done by then.
if [ -z "${VDRS_SCREENSHOT_INSIDE_XVFB:-}" ]; then
    ensure_packages "${BUILD_PACKAGES[@]}" "${SCREENSHOT_PACKAGES[@]}"
    build_programs vdrs vdrs-sim
    mkdir -p "$(dirname "$output")"
    VDRS_SCREENSHOT_INSIDE_XVFB=1 xvfb-run --auto-servernum \
        --server-args="-screen 0 1280x1024x24 -nolisten tcp" "$0" "$(realpath "$output")"
    echo "$output"
    exit 0
fi

fail() {
    echo "take-screenshot.sh: $*" >&2
    exit 1
}

work=$(mktemp -d)
pids=()
finish() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT

# Waits up to ten seconds for a visible window with exactly this title; prints its id.
window_named() {
    local id
    for _ in $(seq 50); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    fail "no window \"$1\" appeared"
}

# Prints "left right top bottom": how far the window manager's frame reaches beyond the window.
frame_extents() {
    xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'
}

# Prints "x y width height" of the window with the frame the window manager put around it.
frame_of() {
    local x y width height left right top bottom
    read -r x y width height < <(xwininfo -id "$1" | awk -F: '
        /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
        /Width/ { w = $2 } /Height/ { h = $2 } END { print x, y, w, h }')
    read -r left right top bottom < <(frame_extents "$1")
    echo $((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom))
}

# Moves the window so that its frame's top left corner lands at x y.
move_frame() {
    local left top fx fy
    read -r left _ top _ < <(frame_extents "$1")
    xdotool windowmove --sync "$1" $(($2 + left)) $(($3 + top))
    sleep 0.3
    # Window managers differ in what a move request means; correct by what it did.
    read -r fx fy _ < <(frame_of "$1")
    if [ "$fx" -ne "$2" ] || [ "$fy" -ne "$3" ]; then
        xdotool windowmove --sync "$1" $(($2 + left + $2 - fx)) $(($3 + top + $3 - fy))
        sleep 0.3
    fi
}

# Presses keys in the focused window, one after another, giving a menu time to open.
press() {
    local key
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
        sleep 0.4
    done
}

# Without the menu package openbox misses a menu file, which the picture does not need.
openbox --sm-disable 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.2
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"

export FONTCONFIG_PATH=$PWD/tests/fonts
build/bin/vdrs &
pids+=($!)
main=$(window_named "$main_title")
xdotool windowactivate --sync "$main"
sleep 0.5
# Anzeige → SNR-Graph anzeigen, then Anzeige → Zeige Scan-Ergebnisse: its mnemonic is shared with
# "Status anzeigen", so it is reached as the menu's last item, one step up from the first.
press alt+a g
press alt+a Up Return
scan=$(window_named "$scan_title")

build/bin/vdrs-sim --seed "$seed" --rate "$rate" --count "$datagrams" 2>/dev/null

move_frame "$main" "$gap" "$gap"
read -r mx my mw _ < <(frame_of "$main")
move_frame "$scan" $((mx + mw + gap)) "$my"
xdotool windowactivate --sync "$main"
sleep 1

read -r mx my mw mh < <(frame_of "$main")
read -r sx sy sw sh < <(frame_of "$scan")
left=$((mx < sx ? mx : sx))
top=$((my < sy ? my : sy))
right=$((mx + mw > sx + sw ? mx + mw : sx + sw))
bottom=$((my + mh > sy + sh ? my + mh : sy + sh))
import -window root "$work/root.png"
# Only the two windows: what lies around and between them becomes transparent.
convert "$work/root.png" -crop $((right - left))x$((bottom - top))+$left+$top +repage \
    \( -size $((right - left))x$((bottom - top)) xc:black -fill white \
    -draw "rectangle $((mx - left)),$((my - top)) $((mx - left + mw - 1)),$((my - top + mh - 1))" \
    -draw "rectangle $((sx - left)),$((sy - top)) $((sx - left + sw - 1)),$((sy - top + sh - 1))" \) \
    -alpha off -compose CopyOpacity -composite \
    -strip -define png:exclude-chunks=date,time "$1"
