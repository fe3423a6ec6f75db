#!/usr/bin/env bash
# This engine's server against PostgreSQL 15 (bench/server_bench.cpp): installs PostgreSQL from
# Debian when missing, builds server_bench and norvik_server in Release, starts both servers on
# 127.0.0.1 with ports the system hands out and data folders of their own under the build
# folder, runs the benchmark (arguments go to it, e.g. --benchmark_filter=Select) and stops both
# servers whatever happens. Not part of CI.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_RUN_BUILD_DIR:-$root/build-release}"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
bash "$root/scripts/install-deps.sh"
missing=()
for p in postgresql-15 libpq-dev openssl python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target server_bench norvik_server

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

work="$(mktemp -d "$build/server-bench.XXXXXX")"
chmod 755 "$work"
norvik_pid=""
pg_bin=/usr/lib/postgresql/15/bin
# PostgreSQL refuses to run as root: its folder belongs to the postgres user then.
as_pg=()
if [ "$(id -u)" -eq 0 ]; then as_pg=(runuser -u postgres --); fi
cleanup() {
  if [ -n "$norvik_pid" ]; then kill "$norvik_pid" 2>/dev/null && wait "$norvik_pid" || true; fi
  if [ -f "$work/pg/data/postmaster.pid" ]; then
    "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export NORVIK_BENCH_USER=bench
NORVIK_BENCH_PASSWORD="$(python3 -c 'import secrets; print(secrets.token_hex(16))')"
NORVIK_BENCH_ENCRYPTION_PASSWORD="$(python3 -c 'import secrets; print(secrets.token_hex(16))')"
export NORVIK_BENCH_PASSWORD NORVIK_BENCH_ENCRYPTION_PASSWORD

# This engine's server: a configuration with the one user and the database "Bench"; logins
# check a hash of 4096 rounds, as PostgreSQL's SCRAM-SHA-256 does by default.
mkdir -p "$work/norvik/db" "$work/norvik/temp"
"$build/tools/norvik_server" --init --config "$work/norvik/server.scf" --admin bench \
  --admin-password-env NORVIK_BENCH_PASSWORD --database "Bench=$work/norvik/db/" \
  --temp "$work/norvik/temp/" --iterations 4096 2>/dev/null
"$build/tools/norvik_server" --config "$work/norvik/server.scf" --address 127.0.0.1 --port 0 \
  --admin-port 0 --encryption-password-env NORVIK_BENCH_ENCRYPTION_PASSWORD \
  --iterations 4096 2>/dev/null &
norvik_pid=$!
for _ in $(seq 100); do
  port="$(grep -o 'Main server listening on port [0-9]*' "$work/norvik/server.log" 2>/dev/null |
    grep -o '[0-9]*$' || true)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "server_bench.sh: this engine's server did not start" >&2; exit 1; }
export NORVIK_BENCH_SERVER_PORT="$port"

# PostgreSQL: a cluster of its own, password logins over TCP (SCRAM-SHA-256), TLS with a
# certificate made for the run, commits not forced to the device (as this engine's side).
mkdir -p "$work/pg"
echo "$NORVIK_BENCH_PASSWORD" >"$work/pg/password"
chmod 600 "$work/pg/password"
if [ "$(id -u)" -eq 0 ]; then chown -R postgres "$work/pg"; fi
"${as_pg[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U bench --pwfile="$work/pg/password" \
  --auth-host=scram-sha-256 --auth-local=scram-sha-256 >/dev/null
"${as_pg[@]}" openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=127.0.0.1" \
  -keyout "$work/pg/data/server.key" -out "$work/pg/data/server.crt" 2>/dev/null
"${as_pg[@]}" chmod 600 "$work/pg/data/server.key"
pg_port="$(free_port)"
"${as_pg[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $work/pg -c ssl=on -c synchronous_commit=off" \
  start >/dev/null
export NORVIK_BENCH_POSTGRES="host=127.0.0.1 port=$pg_port user=bench password=$NORVIK_BENCH_PASSWORD dbname=postgres"

"$build/bench/server_bench" "$@"
