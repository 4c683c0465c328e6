#!/usr/bin/env bash
# The cluster's load figures (docs/scaling.md, "Load at the issue's size") in
# one command: a seed from mivo-server-load, a cluster of scripts/cluster on
# it, the load run against it, its figures, and everything stopped again.
#
#   bench/server/cluster-load.sh straight|balancer|kill [LOAD-OPTIONS…]
#
#   straight  3 processes, 30 000 players and 3 000 fights straight to the
#             processes' ports, half the fights across two processes
#   balancer  8 000 players through HAProxy's game port
#   kill      as straight, with the second process SIGKILLed 15 s into the
#             measured window; lost players connect to the next process and go
#             on; afterwards each player's last answered reward is checked
#             against the database
#
# LOAD-OPTIONS go to mivo-server-load after the mode's own (a later option
# wins: --clients 9000 --fights 900 for a smaller run). Builds the release
# mivo-server and mivo-server-load first (unless MIVO_SERVER_BIN and
# MIVO_LOAD_BIN name the ones to run). Needs a hard descriptor limit of at
# least 20 000 (ulimit -Hn). The cluster's logs are kept when a run fails, or
# always with MIVO_KEEP_LOGS=1.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
cd "$MIVO_ROOT"

mode=${1:-}
case "$mode" in
    straight|balancer|kill) shift ;;
    *) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

if [ -n "${MIVO_SERVER_BIN:-}" ] && [ -n "${MIVO_LOAD_BIN:-}" ]; then
    load=$MIVO_LOAD_BIN  # given (CTest's smoke run), scripts/cluster takes MIVO_SERVER_BIN
else
    mivo_say "build mivo-server and mivo-server-load (release)"
    mivo_build release --target mivo-server mivo-server-load >&2
    load=$MIVO_ROOT/build/release/bench/server/mivo-server-load
fi

work=$(mktemp -d /tmp/mivo-cluster-load.XXXXXX)
chmod 711 "$work"  # PostgreSQL runs as its own user inside
cluster_pid=""
stop() {
    trap - EXIT INT TERM
    if [ -n "$cluster_pid" ]; then
        kill -TERM "$cluster_pid" 2>/dev/null || true
        wait "$cluster_pid" 2>/dev/null || true
    fi
    if [ "${status:-1}" = 0 ] && [ -z "${MIVO_KEEP_LOGS:-}" ]; then
        rm -rf "$work"
    else
        echo "kept the cluster's logs in $work/cluster" >&2
    fi
}
trap stop EXIT
trap 'exit 130' INT TERM

case "$mode" in
    straight|kill)
        sizes=(--clients 30000 --fights 3000)
        shape=(--processes 8 --threads 3 --ramp 3000 --duration 45)
        ;;
    balancer)
        sizes=(--clients 8000 --fights 0)
        shape=(--processes 4 --threads 2 --ramp 2000 --duration 45)
        ;;
esac
# The seed needs only the sizes: the last --clients/--fights given wins.
seed_sizes=("${sizes[@]}")
for ((k = 1; k <= $#; k++)); do
    case "${!k}" in
        --clients|--fights) next=$((k + 1)); seed_sizes+=("${!k}" "${!next}") ;;
    esac
done
"$load" --write-seed "$work/seed.txt" "${seed_sizes[@]}"

# The per-address and pace limits lifted as mivo-server-load does for its own
# server: thousands of players from three addresses, logging in at once.
server_options=(--seed "$work/seed.txt" --login open --max-connections 20000
    --max-pending-per-address 1000000 --new-accounts-per-address 0 --min-match-seconds 0
    --min-clear-ms 0 --invites-per-minute 0 --refusal-cooldown 0)
mkdir "$work/cluster"
MIVO_CLUSTER_DIR=$work/cluster "$MIVO_ROOT/scripts/cluster" --processes 3 -- \
    "${server_options[@]}" >"$work/cluster.out" 2>"$work/cluster.err" &
cluster_pid=$!
for ((tries = 0; tries < 1200; tries++)); do
    grep -q '^ready' "$work/cluster.out" && break
    kill -0 "$cluster_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q '^ready' "$work/cluster.out" || { echo "the cluster did not start:" >&2; cat "$work/cluster.err" >&2; exit 1; }
cat "$work/cluster.out"

ports=$(sed -nE 's/^process [0-9]+ game=([0-9]+).*/\1/p' "$work/cluster.out" | paste -sd,)
balancer=$(sed -nE 's/^balancer game=([0-9]+).*/\1/p' "$work/cluster.out")
c=$work/cluster
watch="p1=$(cat "$c/p1/pid"),p2=$(cat "$c/p2/pid"),p3=$(cat "$c/p3/pid"),nats-server=$(cat "$c/nats.pid"),haproxy=$(cat "$c/haproxy.pid")"

case "$mode" in
    straight) target=(--port "$ports") ;;
    balancer) target=(--port "$balancer") ;;
    kill) target=(--port "$ports" --reconnect --kill "$(cat "$c/p2/pid")" --kill-after 15
                  --answered "$work/answered.txt") ;;
esac
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"
echo "mivo-server-load ${target[*]} ${sizes[*]} ${shape[*]} $*"
status=0
"$load" "${target[@]}" "${sizes[@]}" "${shape[@]}" --watch "$watch" "$@" || status=$?
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) after the run"

if [ "$mode" = kill ]; then
    # Every answered reward must be in the database: each player's totals
    # there are at least those of its last answered reward (more when a
    # reward was written but its answer was cut by the kill).
    psql -qAtF' ' "$(cat "$c/postgres/uri")mivo" \
        -c 'SELECT uid, nubi, level, current_exp FROM accounts WHERE is_bot = 0' >"$work/database.txt"
    if ! awk '
        NR == FNR { held[$1] = 1; coins[$1] = $2; lv[$1] = $3; xp[$1] = $4; next }
        {
            checked++
            if (!($1 in held) || coins[$1] < $2 || lv[$1] < $3 || (lv[$1] == $3 && xp[$1] < $4)) {
                lost++
                if (lost <= 5) print "lost: uid " $1 " answered " $2 " " $3 " " $4 ", the database " coins[$1] " " lv[$1] " " xp[$1]
            } else if (coins[$1] == $2 && lv[$1] == $3 && xp[$1] == $4) {
                same++
            } else {
                more++
            }
        }
        END {
            printf "answered rewards against the database: %d players checked, %d equal, %d with more (a reward written, its answer cut), %d lost\n", checked, same, more, lost
            exit lost > 0
        }' "$work/database.txt" "$work/answered.txt"; then
        status=1
    fi
fi
exit "$status"
