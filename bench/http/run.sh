#!/usr/bin/env bash
# HTTP benchmark: wrk against the host's `get` on a fresh simulated appliance, and against a small
# static file served by nginx on loopback, at 1, 16 and 64 connections in one run, so the ratio
# shows what the host costs next to a plain web server on this machine. Not a test: it reports.
#
#   bench/http/run.sh [--build-dir DIR] [--duration 10s] [--workers N]
#
# Needs wrk and nginx-light (scripts/install-deps --bench) and a built default preset.
set -euo pipefail
cd "$(dirname "$0")/../.."
checkout="$(pwd)"

build_dir="$checkout/build/default"
duration=10s
workers=4
while (($#)); do
  case "$1" in
    --build-dir) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in wrk nginx; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] ||
    { echo "run.sh: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done
nginx_binary="$(command -v nginx || echo /usr/sbin/nginx)"

work="$(mktemp -d /tmp/webapi-bench-XXXXXX)"
chmod 755 "$work"
host_pid=""
nginx_pid=""
cleanup() {
  [[ -n $host_pid ]] && kill -TERM "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill -QUIT "$nginx_pid" 2>/dev/null || true
  for _ in $(seq 50); do [[ -n $nginx_pid ]] && kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
  rm -rf "$work"
}
trap cleanup EXIT

# The host on a fresh appliance; its log goes to a file so wrk's output stays readable.
"$checkout/scripts/prepare-state" "$work/state" >/dev/null
"$build_dir/bin/webapi-host" serve --module "$build_dir/lib/libMVXServer.so" --state "$work/state" \
  --address 127.0.0.1 --port 0 --workers "$workers" >"$work/host.out" 2>"$work/host.log" &
host_pid=$!
host_port=""
for _ in $(seq 100); do
  host_port="$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$work/host.out")"
  [[ -n $host_port ]] && break
  sleep 0.1
done
[[ -n $host_port ]] || { echo "run.sh: the host did not start" >&2; cat "$work/host.log" >&2; exit 1; }

# nginx serving a static answer of the same size as the host's, with as many worker processes.
mkdir -p "$work/www" "$work/nginx"
curl_get="http://127.0.0.1:$host_port/webapi/entry.cgi?api=QUAV.MVX.Server&version=1&method=get"
# nginx binds a port of our choosing; try a few random ones until one is free.
for _ in $(seq 10); do
  nginx_port=$((20000 + RANDOM % 12000))
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { application/json json; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
  "$nginx_binary" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && sleep 0.2 && kill -0 "$nginx_pid" 2>/dev/null && break 2
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[[ -n $nginx_pid ]] || { echo "run.sh: nginx did not start" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

for _ in $(seq 100); do
  curl -sf -o /dev/null "$curl_get" && break
  sleep 0.1
done
curl -sf "$curl_get" >"$work/www/answer.json" || { echo "run.sh: the host did not answer" >&2; cat "$work/host.log" >&2; exit 1; }
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/answer.json" && break
  kill -0 "$nginx_pid" 2>/dev/null || { echo "run.sh: nginx did not start" >&2; cat "$work/nginx/error.log" >&2; exit 1; }
  sleep 0.1
done
echo "host answer: $(cat "$work/www/answer.json")"
echo "machine: $(nproc) cores; host and nginx each with $workers worker processes; $duration per run"
echo

# Prints "req/s p50 p90 p99" from wrk's --latency output.
measure() {
  local connections="$1" url="$2"
  wrk -t "$((connections < 4 ? connections : 4))" -c "$connections" -d "$duration" --latency "$url" |
    awk '/Requests\/sec/ {rps=$2} /^ +50%/ {p50=$2} /^ +90%/ {p90=$2} /^ +99%/ {p99=$2}
         /Non-2xx|Socket errors/ {errors=errors " [" $0 "]"}
         END {printf "%s %s %s %s%s\n", rps, p50, p90, p99, errors}'
}

printf '%-6s | %-44s | %-44s | %s\n' "conns" "webapi-host get: req/s  p50  p90  p99" \
  "nginx static: req/s  p50  p90  p99" "host/nginx"
for connections in 1 16 64; do
  read -r host_rps host_p50 host_p90 host_p99 host_errors < <(measure "$connections" "$curl_get")
  read -r nginx_rps nginx_p50 nginx_p90 nginx_p99 nginx_errors < <(measure "$connections" "http://127.0.0.1:$nginx_port/answer.json")
  ratio="$(awk -v a="$host_rps" -v b="$nginx_rps" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
  printf '%-6s | %10s %8s %8s %8s %-8s | %10s %8s %8s %8s %-8s | %s\n' "$connections" \
    "$host_rps" "$host_p50" "$host_p90" "$host_p99" "${host_errors:-}" \
    "$nginx_rps" "$nginx_p50" "$nginx_p90" "$nginx_p99" "${nginx_errors:-}" "$ratio"
done
