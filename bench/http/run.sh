#!/usr/bin/env bash
# HTTP benchmark, in one run: wrk against nginx serving a static file of the same size as the
# host's answer (nginx with a worker per core), against the host's `get` on a fresh simulated
# appliance (the main job's defaults, its log going to a file), against a second host whose handler
# does nothing (the test module's echo: what the HTTP side alone costs), and the handlers' own
# ceiling (as many processes as the host has workers calling dispatch in a loop, no HTTP), at 1,
# 16, 64 and 256 connections; then the latency of a `get` while 1,000 idle and 200 partial
# connections are held, and the workers' memory per held connection. Not a test: it reports.
#
#   bench/http/run.sh [--build-dir DIR] [--duration 10s] [--workers N]
#
# Needs wrk and nginx-light (scripts/install-deps --bench) and a built default preset.
set -euo pipefail
cd "$(dirname "$0")/../.."
checkout="$(pwd)"

build_dir="$checkout/build/default"
duration=10s
workers="$(nproc)"
while (($#)); do
  case "$1" in
    --build-dir) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] ||
    { echo "run.sh: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done
nginx_binary="$(command -v nginx || echo /usr/sbin/nginx)"
for needed in bin/webapi-host bin/dispatch_ceiling bin/quav-sim-check-state lib/libMVXServer.so \
  lib/libwebapi_host_test_module.so; do
  [[ -x $build_dir/$needed || -e $build_dir/$needed ]] ||
    { echo "run.sh: $build_dir/$needed is missing; build the default preset" >&2; exit 1; }
done
# Each held connection is a descriptor here too.
ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d /tmp/webapi-bench-XXXXXX)"
chmod 755 "$work"
host_pid=""
echo_pid=""
nginx_pid=""
cleanup() {
  [[ -n $host_pid ]] && kill -TERM "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
  [[ -n $echo_pid ]] && kill -TERM "$echo_pid" 2>/dev/null && wait "$echo_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill -QUIT "$nginx_pid" 2>/dev/null || true
  for _ in $(seq 50); do [[ -n $nginx_pid ]] && kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a host with NAME's output files in $work; prints its port once every worker is ready.
start_host() {
  local name="$1" port=""
  shift
  "$build_dir/bin/webapi-host" serve "$@" --address 127.0.0.1 --port 0 --workers "$workers" \
    >"$work/$name.out" 2>"$work/$name.log" &
  started_pid=$!
  for _ in $(seq 100); do
    port="$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$work/$name.out")"
    [[ -n $port ]] && (( $(grep -c 'worker ready' "$work/$name.log") >= workers )) && break
    sleep 0.1
  done
  [[ -n $port ]] || { echo "run.sh: the $name host did not start" >&2; cat "$work/$name.log" >&2; exit 1; }
  started_port="$port"
}

# The host on a fresh appliance, as the main job runs it; its log goes to a file.
"$checkout/scripts/prepare-state" "$work/state" >/dev/null
[[ $(id -u) -ne 0 ]] || "$build_dir/bin/quav-sim-check-state" "$work/state"
export QUAV_SIM_ROOT="$work/state"
start_host host --module "$build_dir/lib/libMVXServer.so"
host_pid="$started_pid"
host_port="$started_port"
# The same host with a handler that does nothing but answer: the HTTP side's own cost.
start_host echo --module "$build_dir/lib/libwebapi_host_test_module.so"
echo_pid="$started_pid"
curl_echo="http://127.0.0.1:$started_port/webapi/entry.cgi?api=Test.Host&version=1&method=echo&value=1"
curl -sf "$curl_echo" >/dev/null ||
  { echo "run.sh: the echo host did not answer" >&2; cat "$work/echo.log" >&2; exit 1; }
get_path="/webapi/entry.cgi?api=QUAV.MVX.Server&version=1&method=get"
curl_get="http://127.0.0.1:$host_port$get_path"
curl -sf "$curl_get" >"$work/answer.json" ||
  { echo "run.sh: the host did not answer" >&2; cat "$work/host.log" >&2; exit 1; }

# nginx serving the host's answer as a static file, with a worker per core.
mkdir -p "$work/www" "$work/nginx"
cp "$work/answer.json" "$work/www/answer.json"
# nginx binds a port of our choosing; try a few random ones until one is free.
for _ in $(seq 10); do
  nginx_port=$((20000 + RANDOM % 12000))
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile 65536;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 8192; }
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
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/answer.json" && kill -0 "$nginx_pid" 2>/dev/null && break 2
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[[ -n $nginx_pid ]] || { echo "run.sh: nginx did not start" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

echo "host answer: $(cat "$work/answer.json")"
echo "machine: $(nproc) cores; host: $workers workers; nginx: a worker per core; $duration per run"
echo

# Prints "req/s p50 p99 errors" from wrk's --latency output.
measure() {
  local connections="$1" url="$2"
  wrk -t "$((connections < 8 ? connections : 8))" -c "$connections" -d "$duration" --latency "$url" |
    awk '/Requests\/sec/ {rps=$2} /^ +50%/ {p50=$2} /^ +99%/ {p99=$2}
         /Non-2xx|Socket errors/ {errors=errors "[" $0 "]"}
         END {printf "%s %s %s %s\n", rps, p50, p99, (errors == "" ? "-" : errors)}' |
    sed 's/\] \[/][/g; s/ errors: /:/g'
}

seconds="${duration%s}"
ceiling="$("$build_dir/bin/dispatch_ceiling" "$build_dir/lib/libMVXServer.so" "$work/state" \
  "$workers" "$seconds" "$work/ceiling.log" api=QUAV.MVX.Server version=1 method=get)"
unlogged="$("$build_dir/bin/dispatch_ceiling" --no-log "$build_dir/lib/libMVXServer.so" "$work/state" \
  1 "$seconds" "$work/ceiling.log" api=QUAV.MVX.Server version=1 method=get)"
logged="$("$build_dir/bin/dispatch_ceiling" "$build_dir/lib/libMVXServer.so" "$work/state" \
  1 "$seconds" "$work/ceiling.log" api=QUAV.MVX.Server version=1 method=get)"
echo "handlers' ceiling: $ceiling calls/s with $workers processes"
awk -v a="$logged" -v b="$unlogged" 'BEGIN {
  printf "log cost: one process, %.0f calls/s with its three lines per get, %.0f without: %.1f us per line\n",
    a, b, (1e6 / a - 1e6 / b) / 3 }'
echo

printf '%-5s | %-38s | %-38s | %-38s | %-10s | %-12s | %s\n' "conns" "host get: req/s  p50  p99" \
  "host echo: req/s  p50  p99" "nginx static: req/s  p50  p99" "host/nginx" "host/ceiling" \
  "bound"
for connections in 1 16 64 256; do
  read -r host_rps host_p50 host_p99 host_errors < <(measure "$connections" "$curl_get")
  read -r echo_rps echo_p50 echo_p99 echo_errors < <(measure "$connections" "$curl_echo")
  read -r nginx_rps nginx_p50 nginx_p99 nginx_errors < <(measure "$connections" "http://127.0.0.1:$nginx_port/answer.json")
  printf '%-5s | %10s %8s %8s %-8s | %10s %8s %8s %-8s | %10s %8s %8s %-8s | %-10s | %-12s | %s\n' \
    "$connections" \
    "$host_rps" "$host_p50" "$host_p99" "${host_errors/-/}" \
    "$echo_rps" "$echo_p50" "$echo_p99" "${echo_errors/-/}" \
    "$nginx_rps" "$nginx_p50" "$nginx_p99" "${nginx_errors/-/}" \
    "$(awk -v a="$host_rps" -v b="$nginx_rps" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" \
    "$(awk -v a="$host_rps" -v b="$ceiling" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" \
    "$(awk -v a="$echo_rps" -v b="$ceiling" 'BEGIN {printf "%.2f", (a > 0 ? 1 / (1 + b / a) : 0)}')"
done
echo "bound: the host/ceiling a get would reach if it cost exactly the handler (ceiling) plus the"
echo "HTTP side (echo host) at that count: 1 / (1 + ceiling / echo req/s)"
echo

# Resident memory of the host's workers, in KiB.
workers_kib() {
  local total=0 pid
  for pid in $(pgrep -P "$host_pid"); do
    total=$((total + $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")))
  done
  echo "$total"
}

# Held connections: 1,000 that say nothing and 200 that stop halfway through a request head.
before_kib="$(workers_kib)"
held=()
for _ in $(seq 1000); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$host_port"
  held+=("$fd")
done
for _ in $(seq 200); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$host_port"
  printf 'GET %s HTTP/1.1\r\nHost: x\r\nX-Partial: ' "$get_path" >&"$fd"
  held+=("$fd")
done
times=()
for _ in $(seq 20); do
  times+=("$(curl -s -o /dev/null -w '%{time_total}' "$curl_get")")
done
after_kib="$(workers_kib)"
printf '%s\n' "${times[@]}" | sort -n | awk -v before="$before_kib" -v after="$after_kib" '
  {t[NR] = $1 * 1000}
  END {printf "get while 1000 idle + 200 partial connections are held: median %.1f ms, slowest %.1f ms (20 gets)\n",
         t[int((NR + 1) / 2)], t[NR];
       printf "workers'"'"' memory: %d KiB before, %d KiB while held: %.1f KiB per held connection\n",
         before, after, (after - before) / 1200}'
for fd in "${held[@]}"; do exec {fd}>&-; done
