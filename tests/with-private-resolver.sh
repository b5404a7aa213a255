#!/bin/sh
# Runs a command in user, mount and network namespaces of its own, whose /etc/resolv.conf names a
# name server on 127.0.0.1 and waits 30 s for its answer: the command runs that name server
# itself, and one that never answers shows what a hanging lookup does. Exits 77 (skipped) where
# such namespaces are not allowed.
if ! unshare -rmn true 2>/dev/null; then
    echo "with-private-resolver.sh: user, mount and network namespaces are not allowed here" >&2
    exit 77
fi
exec unshare -rmn sh -c '
    set -e
    dir=$(mktemp -d)
    printf "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n" > "$dir/resolv.conf"
    mount --bind "$dir/resolv.conf" /etc/resolv.conf
    rm -r "$dir"
    ip link set lo up
    VDRS_PRIVATE_RESOLVER=1 exec "$@"' sh "$@"
