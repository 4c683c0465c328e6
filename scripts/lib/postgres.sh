#!/usr/bin/env bash
# A private PostgreSQL server for the tests and the load tool: its own data
# folder and a free loopback port, nothing shared with a system cluster.
# PostgreSQL refuses to run as root, so under root it runs as the `postgres`
# user (runuser).
#
#   scripts/lib/postgres.sh start DIR [--durable]   start; DIR/uri holds the
#                                                   address to append a database to
#   scripts/lib/postgres.sh stop DIR                stop and remove DIR
#
# Without --durable the test cluster skips fsync: the tests kill mivo-server,
# never PostgreSQL, so what a commit reached is kept either way, and the
# tests stay quick. The load figures use --durable.
set -euo pipefail

usage() { echo "usage: $0 start DIR [--durable] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1 dir=$2

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] || { echo "PostgreSQL is not installed (Debian package postgresql)" >&2; exit 1; }

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

stop() {
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start() {
    local durable=0
    [ "${1:-}" = "--durable" ] && durable=1
    stop  # whatever a cut earlier run left behind
    mkdir -p "$dir"
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-locale \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    local settings="-c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir -c max_connections=200"
    if [ "$durable" -eq 0 ]; then
        settings="$settings -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    fi
    local port tries=0
    while :; do
        port=$(free_port)
        if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "-p $port $settings" start >/dev/null 2>&1; then
            break
        fi
        tries=$((tries + 1))
        if [ "$tries" -ge 3 ]; then
            cat "$dir/server.log" >&2
            exit 1
        fi
    done
    echo "postgres://postgres@127.0.0.1:$port/" >"$dir/uri"
    chmod 644 "$dir/uri"
    chmod 711 "$dir"
    echo "PostgreSQL at 127.0.0.1:$port, data in $dir/data"
}

case "$action" in
    start) shift 2; start "$@" ;;
    stop) stop ;;
    *) usage ;;
esac
