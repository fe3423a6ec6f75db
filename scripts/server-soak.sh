#!/usr/bin/env bash
# The database server under load, slow clients and hostile frames: starts a real norvik_server on
# 127.0.0.1 (ports the system hands out, a folder of its own), runs one scenario or all of them
# with norvik_soak client processes, stops everything and prints the figures: the clients' errors
# and checks, p50/p99 of single-record requests, the server's resident memory at minute 2 (or
# the last sample before the end of a shorter run) and at the end, and its threads and
# descriptors before and after. Not part of CI.
#
#   scripts/server-soak.sh [load|idle|bulk|slow|hostile|kill|logins|all]
#
# Sizes come from the environment (short forms by default):
#   SOAK_CLIENTS=20 SOAK_SECONDS=30 SOAK_CONNECTIONS=200 SOAK_SLOW=50 SOAK_TABLES=10
#   SOAK_BIG_RECORDS=100000 SOAK_BLOB_MB=50 SOAK_BOMB_MB=4096 SOAK_KILLS=20 SOAK_WRONG_LOGINS=30
#   NORVIK_RUN_BUILD_DIR (default build-release; built here unless SOAK_NO_BUILD=1)
# The full form: SOAK_CLIENTS=200 SOAK_SECONDS=600 SOAK_CONNECTIONS=1500 SOAK_SLOW=500
# SOAK_KILLS=1000 SOAK_WRONG_LOGINS=1000.
# Exit status 0 when every scenario found nothing wrong.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_RUN_BUILD_DIR:-$root/build-release}"
scenario="${1:-all}"
clients="${SOAK_CLIENTS:-20}"
seconds="${SOAK_SECONDS:-30}"
connections="${SOAK_CONNECTIONS:-200}"
slow="${SOAK_SLOW:-50}"
tables="${SOAK_TABLES:-10}"
big_records="${SOAK_BIG_RECORDS:-100000}"
blob_mb="${SOAK_BLOB_MB:-50}"
bomb_mb="${SOAK_BOMB_MB:-4096}"
kills="${SOAK_KILLS:-20}"
wrong_logins="${SOAK_WRONG_LOGINS:-30}"

case "$scenario" in
  load | idle | bulk | slow | hostile | kill | logins | all) ;;
  *)
    echo "usage: server-soak.sh [load|idle|bulk|slow|hostile|kill|logins|all]" >&2
    exit 2
    ;;
esac

if [ "${SOAK_NO_BUILD:-0}" != 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target norvik_server norvik_soak >/dev/null
fi
server_bin="$build/tools/norvik_server"
soak_bin="$build/tools/norvik_soak"

work="$(mktemp -d "${TMPDIR:-/tmp}/norvik-soak.XXXXXX")"
server_pid=""
sampler_pid=""
client_pids=()
cleanup() {
  for pid in "${client_pids[@]}" $sampler_pid; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null && wait "$server_pid" || true; fi
  if [ "${SOAK_KEEP:-0}" = 1 ]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

SOAK_PASSWORD="$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')"
SOAK_ENCRYPTION_PASSWORD="$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export SOAK_PASSWORD SOAK_ENCRYPTION_PASSWORD

mkdir -p "$work/db" "$work/temp" "$work/backups/Soak"
"$soak_bin" setup --folder "$work/db/" --tables "$tables" --big-records "$big_records" >/dev/null
"$server_bin" --init --config "$work/server.scf" --admin soak --admin-password-env SOAK_PASSWORD \
  --database "Soak=$work/db/" --temp "$work/temp/" --iterations 1000 \
  --max-connections $((connections + clients + slow + 100)) 2>/dev/null
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
"$server_bin" --config "$work/server.scf" --address 127.0.0.1 --port 0 --admin-port 0 \
  --encryption-password-env SOAK_ENCRYPTION_PASSWORD --iterations 1000 \
  --backup-root "$work/backups" --lock-grace 5 \
  --max-per-address $((connections + clients + slow + 100)) 2>"$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 200); do
  port="$(grep -o 'Main server listening on port [0-9]*' "$work/server.log" 2>/dev/null |
    grep -o '[0-9]*$' || true)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "server-soak.sh: the server did not start" >&2; exit 1; }

threads() { awk '/^Threads:/ {print $2}' "/proc/$server_pid/status"; }
descriptors() { ls "/proc/$server_pid/fd" | wc -l; }
# Closed tables' files stay open in a bounded cache of the engine for a later open, and the
# engine's asynchronous I/O rings, made at the first commit, stay for the process's life.
kept_files() {
  for fd in /proc/"$server_pid"/fd/*; do readlink "$fd"; done |
    grep -c "^$work/db/\|^anon_inode:\[io_uring\]" || true
}
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$server_pid/status"; }
# Waits (up to 20 s) for the server's threads and descriptors to come back to the start values.
settle() {
  for _ in $(seq 100); do
    [ "$(threads)" -le "$threads_before" ] &&
      [ "$(($(descriptors) - $(kept_files)))" -le "$fds_before" ] && return
    sleep 0.2
  done
}

common=(--port "$port" --user soak --password-env SOAK_PASSWORD)
tls=(--encryption-password-env SOAK_ENCRYPTION_PASSWORD)
sleep 1
threads_before="$(threads)"
fds_before="$(descriptors)"
rss_start="$(rss_kb)"
# One sample of the server's resident memory every 5 s.
(
  start=$SECONDS
  while kill -0 "$server_pid" 2>/dev/null; do
    echo "$((SECONDS - start)) $(rss_kb)" >>"$work/rss"
    sleep 5
  done
) &
sampler_pid=$!

failed=0
report() { echo "$*"; }

load_round=0
run_load() {
  # Each run's clients write under numbers of their own.
  load_round=$((load_round + 1))
  rm -f "$work"/load.* "$work"/latency.*
  client_pids=()
  for i in $(seq 1 "$clients"); do
    "$soak_bin" load "${common[@]}" --client $((load_round * 10000 + i)) --tables "$tables" \
      --seconds "$seconds" \
      --latency-file "$work/latency.$i" >"$work/load.$i" 2>&1 &
    client_pids+=($!)
  done
  local status=0
  for pid in "${client_pids[@]}"; do wait "$pid" || status=1; done
  client_pids=()
  cat "$work"/load.* | grep -v '^load client=' | head -5 >&2 || true
  local sums p50 p99
  sums="$(cat "$work"/load.* | grep '^load client=' | tr ' ' '\n' | awk -F= '
    /^(ops|errors|busy|lost|extra|duplicated|changed)=/ {s[$1] += $2}
    END {printf "ops=%d errors=%d busy=%d lost=%d extra=%d duplicated=%d changed=%d",
         s["ops"], s["errors"], s["busy"], s["lost"], s["extra"], s["duplicated"], s["changed"]}')"
  sort -n "$work"/latency.* >"$work/latency"
  local n
  n="$(wc -l <"$work/latency")"
  p50="$(sed -n "$((n / 2 + 1))p" "$work/latency")"
  p99="$(sed -n "$((n * 99 / 100 + 1))p" "$work/latency")"
  local reported
  reported="$(cat "$work"/load.* | grep -c '^load client=' || true)"
  report "load: clients=$clients seconds=$seconds reported=$reported $sums p50_ms=$(awk "BEGIN {print ${p50:-0} / 1000}") p99_ms=$(awk "BEGIN {print ${p99:-0} / 1000}")"
  [ "$status" -eq 0 ] && [ "$reported" -eq "$clients" ] || failed=1
}

run_idle() {
  # Processes of 100 connections each, so that no client process runs out of descriptors.
  client_pids=()
  local left="$connections" i=0
  while [ "$left" -gt 0 ]; do
    local now=$((left < 100 ? left : 100))
    "$soak_bin" idle "${common[@]}" --connections "$now" --seconds "$seconds" \
      >"$work/idle.$i" 2>&1 &
    client_pids+=($!)
    left=$((left - now))
    i=$((i + 1))
  done
  sleep $((seconds / 2 + 1))
  local connected_threads
  connected_threads="$(threads)"
  local status=0
  for pid in "${client_pids[@]}"; do wait "$pid" || status=1; done
  client_pids=()
  local sums
  sums="$(cat "$work"/idle.* | grep '^idle ' | tr ' ' '\n' | awk -F= '
    /^(connected|failed|lost)=/ {s[$1] += $2}
    END {printf "connected=%d failed=%d lost=%d", s["connected"], s["failed"], s["lost"]}')"
  report "idle: connections=$connections $sums server_threads_while_held=$connected_threads"
  [ "$status" -eq 0 ] || failed=1
}

run_bulk() {
  if "$soak_bin" bulk "${common[@]}" "${tls[@]}" --blob-mb "$blob_mb" >"$work/bulk" 2>&1; then
    report "$(grep '^bulk ' "$work/bulk") rss_after_kb=$(rss_kb)"
  else
    cat "$work/bulk" >&2
    report "bulk: FAILED"
    failed=1
  fi
}

run_slow() {
  # The slow clients against the load: the load's p99 is reported beside them.
  "$soak_bin" slow "${common[@]}" --connections "$slow" --seconds $((seconds + 60)) \
    >"$work/slow" 2>&1 &
  local slow_pid=$!
  client_pids=("$slow_pid")
  run_load
  wait "$slow_pid" || failed=1
  report "$(grep '^slow ' "$work/slow" || echo 'slow: FAILED')"
}

run_hostile() {
  if "$soak_bin" hostile "${common[@]}" --bomb-mb "$bomb_mb" >"$work/hostile" 2>&1; then
    report "hostile: every frame closed or refused ($(grep -c 'outcome=' "$work/hostile") frames)"
  else
    grep -v 'outcome=closed\|outcome=15002' "$work/hostile" >&2 || true
    report "hostile: FAILED"
    failed=1
  fi
  report "hostile: server rss_kb=$(rss_kb)"
}

# Clients killed (SIGKILL) during a SQL statement, a write inside a transaction, a backup or a
# callback wait, while a load client writes the same tables; the load must see no error but
# lock waits, and every victim must have been ready when it was killed.
run_kill() {
  "$soak_bin" load "${common[@]}" --client 1000 --tables "$tables" --seconds $((kills + 5)) \
    >"$work/kill-load" 2>&1 &
  local load_pid=$!
  local whats=(sql write backup callback) not_ready=0 i
  for i in $(seq 1 "$kills"); do
    local what="${whats[$((i % 4))]}"
    "$soak_bin" victim "${common[@]}" --what "$what" --client "$i" >"$work/victim" 2>&1 &
    local victim=$!
    for _ in $(seq 1200); do
      grep -q '^ready' "$work/victim" && break
      kill -0 "$victim" 2>/dev/null || break
      sleep 0.05
    done
    grep -q '^ready' "$work/victim" || not_ready=$((not_ready + 1))
    sleep "0.$((RANDOM % 10))"
    kill -9 "$victim" 2>/dev/null || true
    wait "$victim" 2>/dev/null || true
  done
  local load_status=0
  wait "$load_pid" || load_status=1
  report "kill: kills=$kills not_ready=$not_ready beside them: $(grep '^load client=' "$work/kill-load" || echo 'load FAILED')"
  [ "$not_ready" -eq 0 ] && [ "$load_status" -eq 0 ] || failed=1
}

# Wrong passwords from one address: three to a connection, then the wait until the right one is
# taken again; neither password may appear in the server's log.
run_logins() {
  local status=0
  "$soak_bin" logins "${common[@]}" --attempts "$wrong_logins" >"$work/logins" 2>&1 || status=1
  local marker
  marker="$(grep -o 'marker=[0-9]*' "$work/logins" | cut -d= -f2)"
  local logged=0
  if [ -n "$marker" ] && grep -q "$marker" "$work/server.log" "$work/server.err"; then logged=1; fi
  if grep -q "$SOAK_PASSWORD" "$work/server.log" "$work/server.err"; then logged=1; fi
  report "$(grep '^logins ' "$work/logins" | sed 's/ marker=[0-9]*//' || echo 'logins: FAILED')" \
    "password_in_log=$logged"
  [ "$status" -eq 0 ] && [ "$logged" -eq 0 ] || failed=1
}

case "$scenario" in
  all)
    run_load
    run_idle
    run_bulk
    run_slow
    run_hostile
    run_kill
    run_logins
    ;;
  *) "run_$scenario" ;;
esac

kill -0 "$server_pid" 2>/dev/null || { echo "server-soak.sh: the server is gone" >&2; exit 1; }
settle
rss_end="$(rss_kb)"
if [ "$(($(descriptors) - $(kept_files)))" -gt "$fds_before" ]; then
  echo "server-soak.sh: descriptors the server still holds:" >&2
  for fd in /proc/"$server_pid"/fd/*; do readlink "$fd"; done | sed "s|$work|WORK|" | sort |
    uniq -c >&2
fi
rss_min2="$(awk '$1 <= 120 {v = $2} END {print v}' "$work/rss")"
rss_max="$(awk '$2 > m {m = $2} END {print m}' "$work/rss")"
report "server: rss_kb start=$rss_start minute2=$rss_min2 max=$rss_max end=$rss_end" \
  "threads before=$threads_before after=$(threads)" \
  "descriptors before=$fds_before after=$(descriptors)" \
  "(of which table files kept for reuse and I/O rings: $(kept_files))"
report "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
