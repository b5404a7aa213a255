#!/usr/bin/env bash
# Retakes the README's picture: the monitor fed by the simulator, with the SNR graph shown and
# the scan window beside the main window, in the frames of a real window manager (openbox) on a
# virtual X server. The menus are driven by key presses through XTest, as a user would drive
# them. The simulator sends a fixed number of datagrams from a fixed seed and the text is drawn
# in the fonts the tests pin, so every run gives the same picture.
#   scripts/take-screenshot.sh [--font-size PT] [OUTPUT]    OUTPUT defaults to docs/screenshot.png
# --font-size draws the text as large as PT points would be at 96 dpi, as on a desktop set to a
# larger font: Qt's text resolution (QT_FONT_DPI) grows by PT / 9, the size of the tests' font.
set -euo pipefail

usage() {
    echo "usage: $0 [--font-size PT] [OUTPUT]" >&2
    exit 2
}

font_size=${VDRS_SCREENSHOT_FONT_SIZE:-}
if [ "${1:-}" = --font-size ]; then
    [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]?$ ]] || {
        echo "take-screenshot.sh: --font-size expects a size in points from 1 to 99" >&2
        usage
    }
    font_size=$2
    shift 2
fi

case "$#:${1:-}" in
0:) output=$(dirname "$0")/../docs/screenshot.png ;;
1:-h | 1:--help)
    echo "usage: $0 [--font-size PT] [OUTPUT]"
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
# Both paths stay valid in the repository's folder, where the rest runs.
output=$(realpath -m "$output")
self=$(realpath "$0")
cd "$(dirname "$self")/.."
. scripts/packages.sh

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
    # Larger text needs a larger screen for both windows side by side.
    screen=1280x1024x24
    [ -z "$font_size" ] || screen=2560x1600x24
    VDRS_SCREENSHOT_INSIDE_XVFB=1 VDRS_SCREENSHOT_FONT_SIZE=$font_size xvfb-run --auto-servernum \
        --server-args="-screen 0 $screen -nolisten tcp" "$self" "$output"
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

# Usage: poll N COMMAND... -- runs the command every fifth of a second until it succeeds, at most
# N times.
poll() {
    local times=$1
    shift
    for _ in $(seq "$times"); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# Gives the command ten seconds to succeed.
wait_until() {
    poll 50 "$@"
}

# Prints the id of a visible window with exactly this title, fails if there is none.
visible_window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 | grep .
}

window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null
}

# A menu pops up as a window of the program's own that the window manager leaves alone (as it
# would a tooltip, but the pointer rests where none shows).
menu_shown() {
    local id
    for id in $(xdotool search --onlyvisible --class '^vdrs$' 2>/dev/null); do
        xwininfo -id "$id" | grep 'Override Redirect State: yes' >/dev/null && return 0
    done
    return 1
}

menu_closed() {
    ! menu_shown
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

# Opens a menu of the focused window by its mnemonic, then presses the keys that choose an item.
choose() {
    # A window that has just become active may not take keys yet: the press is repeated.
    local opened=false
    for _ in $(seq 10); do
        xdotool key --clearmodifiers "alt+$1"
        if poll 5 menu_shown; then
            opened=true
            break
        fi
    done
    $opened || fail "the menu Alt+$1 did not open"
    shift
    xdotool key --clearmodifiers "$@"
    wait_until menu_closed || fail "no menu item was chosen by: $*"
}

# Without the menu package openbox misses a menu file, which the picture does not need.
openbox --sm-disable 2>/dev/null &
pids+=($!)
wait_until window_manager_running || fail "openbox did not start"

# In a corner, the pointer neither hovers over a widget nor shows in the picture.
xdotool mousemove 0 0
export FONTCONFIG_PATH=$PWD/tests/fonts
if [ -n "$font_size" ]; then
    QT_FONT_DPI=$((96 * font_size / 9)) build/bin/vdrs &
else
    build/bin/vdrs &
fi
pids+=($!)
wait_until visible_window "$main_title" >/dev/null || fail "no window \"$main_title\" appeared"
main=$(visible_window "$main_title")
xdotool windowactivate --sync "$main"
# Anzeige → SNR-Graph anzeigen, then Anzeige → Zeige Scan-Ergebnisse: its mnemonic is shared with
# "Status anzeigen", so it is reached as the menu's last item, one step up from the first.
choose a g
choose a Up Return
wait_until visible_window "$scan_title" >/dev/null || fail "no window \"$scan_title\" appeared"
scan=$(visible_window "$scan_title")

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
