#!/usr/bin/env bash
# The database server under load, slow clients and hostile frames: starts a real norvik_server on
# 127.0.0.1 (ports the system hands out, a folder of its own), runs one scenario or all of them
# with norvik_soak client processes, stops everything and prints the figures: the clients' errors
# and checks, p50/p99 of single-record requests, the server's resident memory at minute 2 (or
# the last sample before the end of a shorter run) and at the end, and its threads and
# descriptors before and after. Not part of CI.
#
#   scripts/server-soak.sh [load|idle|bulk|slow|hostile|kill|logins|proxy|restart|confkill|all]
#
# Sizes come from the environment (short forms by default):
#   SOAK_CLIENTS=20 SOAK_SECONDS=30 SOAK_CONNECTIONS=200 SOAK_SLOW=50 SOAK_TABLES=10
#   SOAK_BIG_RECORDS=100000 SOAK_BLOB_MB=50 SOAK_BOMB_MB=4096 SOAK_KILLS=20 SOAK_WRONG_LOGINS=30
#   SOAK_PROXY_CLIENTS=8 SOAK_RESTART_CLIENTS=50 SOAK_CONFIG_KILLS=10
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
proxy_clients="${SOAK_PROXY_CLIENTS:-8}"
restart_clients="${SOAK_RESTART_CLIENTS:-50}"
config_kills="${SOAK_CONFIG_KILLS:-10}"

case "$scenario" in
  load | idle | bulk | slow | hostile | kill | logins | proxy | restart | confkill | all) ;;
  *)
    echo "usage: server-soak.sh" \
      "[load|idle|bulk|slow|hostile|kill|logins|proxy|restart|confkill|all]" >&2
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
port=""
admin_port=""
# Starts the server (on the ports of its first start when it ran before) and waits for it.
start_server() {
  local before
  before="$(cat "$work/server.log" 2>/dev/null | grep -c 'Main server listening on port' || true)"
  "$server_bin" --config "$work/server.scf" --address 127.0.0.1 --port "${port:-0}" \
    --admin-port "${admin_port:-0}" \
    --encryption-password-env SOAK_ENCRYPTION_PASSWORD --iterations 1000 \
    --backup-root "$work/backups" --lock-grace 5 \
    --max-per-address $((connections + clients + slow + 100)) 2>>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 300); do
    local now
    now="$(cat "$work/server.log" 2>/dev/null | grep -c 'Main server listening on port' || true)"
    if [ "${now:-0}" -gt "${before:-0}" ]; then
      port="$(grep -o 'Main server listening on port [0-9]*' "$work/server.log" | tail -1 |
        grep -o '[0-9]*$')"
      admin_port="$(grep -o 'Admin server listening on port [0-9]*' "$work/server.log" |
        tail -1 | grep -o '[0-9]*$' || true)"
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "server-soak.sh: the server did not start" >&2
  tail -5 "$work/server.err" >&2 || true
  return 1
}
start_server || exit 1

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
# The values the server's threads and descriptors must come back to, and one sample of its
# resident memory every 5 s; taken again after a restart (a new process).
baseline() {
  if [ -n "$sampler_pid" ]; then kill "$sampler_pid" 2>/dev/null || true; fi
  rm -f "$work/rss"
  sleep 1
  threads_before="$(threads)"
  fds_before="$(descriptors)"
  rss_start="$(rss_kb)"
  (
    start=$SECONDS
    while kill -0 "$server_pid" 2>/dev/null; do
      echo "$((SECONDS - start)) $(rss_kb)" >>"$work/rss"
      sleep 5
    done
  ) &
  sampler_pid=$!
}
baseline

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
    for _ in $(seq 3600); do
      grep -q '^ready' "$work/victim" && break
      kill -0 "$victim" 2>/dev/null || break
      sleep 0.05
    done
    if ! grep -q '^ready' "$work/victim"; then
      not_ready=$((not_ready + 1))
      { echo "victim $i ($what):"; head -3 "$work/victim"; } >>"$work/not-ready"
    fi
    sleep "0.$((RANDOM % 10))"
    kill -9 "$victim" 2>/dev/null || true
    wait "$victim" 2>/dev/null || true
  done
  local load_status=0
  wait "$load_pid" || load_status=1
  [ -f "$work/not-ready" ] && head -20 "$work/not-ready" >&2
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

# Cursors reading through a proxy of the client's own that drops every connection each 2 s:
# each must reconnect once and go on at the next record; then a client away past its session's
# expiry must get 11280.
run_proxy() {
  if "$soak_bin" proxy "${common[@]}" "${tls[@]}" --connections "$proxy_clients" \
    --seconds "$seconds" --drop-ms 2000 --admin-port "$admin_port" >"$work/proxy" 2>&1; then
    report "$(grep '^proxy ' "$work/proxy")"
  else
    cat "$work/proxy" >&2
    report "proxy: FAILED"
    failed=1
  fi
}

# The server stopped (SIGTERM) and started again on its port under logged-in clients: each
# must be told and log in again.
run_restart() {
  "$soak_bin" restart "${common[@]}" --connections "$restart_clients" --seconds 30 \
    >"$work/restart" 2>&1 &
  local client=$!
  client_pids=("$client")
  for _ in $(seq 600); do
    grep -q '^ready' "$work/restart" && break
    kill -0 "$client" 2>/dev/null || break
    sleep 0.1
  done
  sleep 3
  local started=$SECONDS
  kill "$server_pid"
  wait "$server_pid" || true
  local stop_seconds=$((SECONDS - started))
  start_server || { failed=1; return; }
  local status=0
  wait "$client" || status=1
  client_pids=()
  local line relogins
  line="$(grep '^restart ' "$work/restart" || echo 'restart: FAILED')"
  relogins="$(echo "$line" | grep -o 'relogins=[0-9]*' | cut -d= -f2)"
  report "$line stop_seconds=$stop_seconds"
  [ "$status" -eq 0 ] && [ "${relogins:-0}" -ge "$restart_clients" ] || failed=1
  baseline
}

# The server killed (SIGKILL) while an administrator changes its configuration again and
# again: every start after must read the configuration as it was (the soak user still logs in),
# never fail or fall back to defaults.
run_confkill() {
  local i started_again=0 logged_in=0 saves=0
  for i in $(seq 1 "$config_kills"); do
    "$soak_bin" configure --port "$admin_port" --user soak --password-env SOAK_PASSWORD \
      "${tls[@]}" --client "$i" \
      --seconds 60 >"$work/configure" 2>&1 &
    local client=$!
    for _ in $(seq 600); do
      grep -q '^ready' "$work/configure" && break
      kill -0 "$client" 2>/dev/null || break
      sleep 0.05
    done
    sleep "0.$((RANDOM % 5))"
    kill -9 "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    saves=$((saves + $(grep -o 'saves=[0-9]*' "$work/configure" | cut -d= -f2 || echo 0)))
    start_server && started_again=$((started_again + 1)) || break
    "$soak_bin" idle "${common[@]}" --connections 1 --seconds 0 >/dev/null 2>&1 &&
      logged_in=$((logged_in + 1))
  done
  report "confkill: kills=$config_kills saves=$saves started_again=$started_again" \
    "logged_in_after=$logged_in"
  [ "$started_again" -eq "$config_kills" ] && [ "$logged_in" -eq "$config_kills" ] || failed=1
  baseline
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
    run_proxy
    run_restart
    run_confkill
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
# The stop (SIGTERM) must end the server within a minute.
stop_started=$SECONDS
kill "$server_pid"
for _ in $(seq 600); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$server_pid" 2>/dev/null; then
  report "server: still running 60 s after SIGTERM"
  kill -9 "$server_pid"
  failed=1
else
  report "server: stopped $((SECONDS - stop_started)) s after SIGTERM"
fi
wait "$server_pid" 2>/dev/null || true
server_pid=""
exit "$failed"
