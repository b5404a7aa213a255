#!/bin/sh
# Usage: with-accessibility-bus.sh PROGRAM [ARGUMENTS...]
# Runs a test program on an X server and a session bus of its own, with the screen readers' bus
# started on it, so that Qt's accessibility is active and sends its events as for a screen reader.
# Nothing of the machine's own session is used.
set -eu
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime" HOME="$runtime"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# Qt turns accessibility on once the screen readers' bus has registered, which happens only when
# something asks for it.
dbus-run-session -- sh -c '
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null
    exec xvfb-run --auto-servernum --server-args="-nolisten tcp" "$@"' sh "$@"
