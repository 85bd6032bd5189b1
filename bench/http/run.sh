#!/usr/bin/env bash
# HTTP benchmark, in one run: wrk against nginx serving a static file of the same size as the
# host's answer (nginx with a worker per core), against the host's `get` on a simulated appliance
# in its steady state (the main job's defaults, its log going to a file, the rsync daemon on the
# state's configuration, the sync server switched on, one push made), against a second host whose
# handler does nothing (the test module's echo: what the HTTP side alone costs), and the handlers'
# own ceiling (as many processes as the host has workers calling dispatch in a loop, no HTTP), at
# 1, 16, 64 and 256 connections, all with the server idle; then the latency of a `get` while 1,000
# idle and 200 partial connections are held, and the workers' memory per held connection; then
# `get` and nginx once more at 64 and 256 connections while a transfer is held open (syncing).
# Not a test: it reports. Runs in a network namespace of its own, so that the daemon's fixed port
# meets nothing else; nginx, wrk and the hosts live there too, on 127.0.0.1.
#
#   bench/http/run.sh [--build-dir DIR] [--duration 10s] [--workers N]
#
# Needs root (the daemon chroots), wrk and nginx-light (scripts/install-deps --bench) and a built
# default preset.
set -euo pipefail
script="$(realpath "$0")"
cd "$(dirname "$script")/../.."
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
[[ $(id -u) -eq 0 ]] ||
  { echo "run.sh: run as root: the steady-state points (after a push, and while a transfer is" \
      "held) need the rsync daemon, which chroots" >&2; exit 1; }
for tool in wrk nginx curl rsync unshare ip; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] ||
    { echo "run.sh: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done
nginx_binary="$(command -v nginx || echo /usr/sbin/nginx)"
for needed in bin/webapi-host bin/dispatch_ceiling bin/quav-sim-check-state bin/rsyncd-admit bin/rsyncd-watch lib/libMVXServer.so \
  lib/libwebapi_host_test_module.so; do
  [[ -x $build_dir/$needed || -e $build_dir/$needed ]] ||
    { echo "run.sh: $build_dir/$needed is missing; build the default preset" >&2; exit 1; }
done
if [[ -z ${MVX_HTTP_BENCH_NETWORK:-} ]]; then
  export MVX_HTTP_BENCH_NETWORK=private
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  exec unshare --net -- bash -c 'ip link set lo up && exec "$0" "$@"' "$script" \
    --build-dir "$build_dir" --duration "$duration" --workers "$workers"
fi
# Each held connection is a descriptor here too.
ulimit -n "$(ulimit -Hn)"

daemon_port=8873
work="$(mktemp -d /tmp/webapi-bench-XXXXXX)"
chmod 755 "$work"
host_pid=""
echo_pid=""
nginx_pid=""
daemon_pid=""
held_pid=""
cleanup() {
  [[ -n $held_pid ]] && kill -TERM "$held_pid" 2>/dev/null && wait "$held_pid" 2>/dev/null || true
  [[ -n $daemon_pid ]] && kill -TERM "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null || true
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

# Waits (bounded) until a daemon accepts connections on the port.
wait_for_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "run.sh: nothing listens on port $1" >&2
  exit 1
}

# The host on the appliance, as the main job runs it; its log goes to a file.
state="$work/state"
"$checkout/scripts/prepare-state" "$state" --admission-program "$build_dir/bin/rsyncd-admit" >/dev/null
"$build_dir/bin/quav-sim-check-state" "$state"
export QUAV_SIM_ROOT="$state"
start_host host --module "$build_dir/lib/libMVXServer.so"
host_pid="$started_pid"
host_port="$started_port"
# The same host with a handler that does nothing but answer: the HTTP side's own cost.
start_host echo --module "$build_dir/lib/libwebapi_host_test_module.so"
echo_pid="$started_pid"
curl_echo="http://127.0.0.1:$started_port/webapi/entry.cgi?api=Test.Host&version=1&method=echo&value=1"
curl -sf "$curl_echo" >/dev/null ||
  { echo "run.sh: the echo host did not answer" >&2; cat "$work/echo.log" >&2; exit 1; }
api="http://127.0.0.1:$host_port/webapi/entry.cgi"
get_path="/webapi/entry.cgi?api=QUAV.MVX.Server&version=1&method=get"
curl_get="http://127.0.0.1:$host_port$get_path"
curl -sf "$curl_get" >/dev/null ||
  { echo "run.sh: the host did not answer" >&2; cat "$work/host.log" >&2; exit 1; }

# The daemon on the state's configuration and the sync server switched on, as
# scripts/run-appliance has them.
rsync --daemon --no-detach --address=127.0.0.1 --port="$daemon_port" \
  --config="$state/etc/rsyncd.conf" 2>"$work/rsyncd.log" &
daemon_pid=$!
wait_for_port "$daemon_port"
# Its watcher of the sessions, as scripts/run-appliance starts it.
"$build_dir/bin/rsyncd-watch" "$daemon_pid" 60 &
answer="$(curl -s -d api=QUAV.MVX.Server -d version=1 -d method=set -d enable=true "$api")"
[[ $answer == *'"success":true'* ]] || { echo "run.sh: switching on answered $answer" >&2; exit 1; }

# One real push: from then on the daemon's lock file exists and each status read has it to read.
mkdir -p "$work/tree"
head -c $((100 * 10240)) /dev/urandom | split -b 10240 -a 3 -d - "$work/tree/file-"
rsync -a --password-file="$state/etc/mvx.password" "$work/tree/" \
  "rsync://mvx@127.0.0.1:$daemon_port/mvx/" >"$work/push.log" 2>&1 ||
  { echo "run.sh: the push failed" >&2; cat "$work/push.log" >&2; exit 1; }
[[ -e $state/var/run/rsyncd.lock ]] ||
  { echo "run.sh: the push left no $state/var/run/rsyncd.lock" >&2; exit 1; }

# Waits (bounded) until get says STATUS (a push's connection ends a moment after its client);
# prints the answer.
wait_for_status() {
  local status="$1" answer=""
  for _ in $(seq 200); do
    answer="$(curl -s "$curl_get")"
    [[ $answer == *"\"status\":\"$status\""* ]] && { echo "$answer"; return 0; }
    sleep 0.05
  done
  echo "run.sh: get did not say $status: $answer" >&2
  exit 1
}
idle_answer="$(wait_for_status idle)"

# nginx serving the host's answer as a static file, with a worker per core.
mkdir -p "$work/www" "$work/nginx"
echo "$idle_answer" >"$work/www/idle.json"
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
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/idle.json" && kill -0 "$nginx_pid" 2>/dev/null && break 2
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[[ -n $nginx_pid ]] || { echo "run.sh: nginx did not start" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

echo "host answer: $idle_answer"
echo "machine: $(nproc) cores; host: $workers workers; nginx: a worker per core; $duration per run"
echo "appliance: sync server on, one push of 100 files of 10 KB made, rsync daemon on 127.0.0.1:$daemon_port"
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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
status_of() { sed -n 's/.*"status":"\([a-z]*\)".*/\1/p' <<<"$1"; }

seconds="${duration%s}"
# Prints the handlers' calls/s with PROCESSES processes calling dispatch in a loop.
ceiling() {
  local processes="$1"
  shift
  "$build_dir/bin/dispatch_ceiling" "$@" "$build_dir/lib/libMVXServer.so" "$state" \
    "$processes" "$seconds" "$work/ceiling.log" api=QUAV.MVX.Server version=1 method=get
}
idle_ceiling="$(ceiling "$workers")"
unlogged="$(ceiling 1 --no-log)"
logged="$(ceiling 1)"
echo "handlers' ceiling, idle: $idle_ceiling calls/s with $workers processes"
awk -v a="$logged" -v b="$unlogged" 'BEGIN {
  printf "log cost: one process, %.0f calls/s with its three lines per get, %.0f without: %.1f us per line\n",
    a, b, (1e6 / a - 1e6 / b) / 3 }'
echo

# The figures the summary quotes, by status and connection count.
declare -A host_nginx get_p99

echo "after a push, idle (get said \"$(status_of "$idle_answer")\" before each row)"
printf '%-5s | %-38s | %-38s | %-38s | %-10s | %-12s | %-5s | %s\n' "conns" "host get: req/s  p50  p99" \
  "host echo: req/s  p50  p99" "nginx static: req/s  p50  p99" "host/nginx" "host/ceiling" \
  "bound" "get said"
for connections in 1 16 64 256; do
  said="$(status_of "$(wait_for_status idle)")"
  read -r host_rps host_p50 host_p99 host_errors < <(measure "$connections" "$curl_get")
  read -r echo_rps echo_p50 echo_p99 echo_errors < <(measure "$connections" "$curl_echo")
  read -r nginx_rps nginx_p50 nginx_p99 nginx_errors < <(measure "$connections" "http://127.0.0.1:$nginx_port/idle.json")
  host_nginx[idle,$connections]="$(ratio "$host_rps" "$nginx_rps")"
  get_p99[idle,$connections]="$host_p99"
  printf '%-5s | %10s %8s %8s %-8s | %10s %8s %8s %-8s | %10s %8s %8s %-8s | %-10s | %-12s | %-5s | %s\n' \
    "$connections" \
    "$host_rps" "$host_p50" "$host_p99" "${host_errors/-/}" \
    "$echo_rps" "$echo_p50" "$echo_p99" "${echo_errors/-/}" \
    "$nginx_rps" "$nginx_p50" "$nginx_p99" "${nginx_errors/-/}" \
    "${host_nginx[idle,$connections]}" \
    "$(ratio "$host_rps" "$idle_ceiling")" \
    "$(awk -v a="$echo_rps" -v b="$idle_ceiling" 'BEGIN {printf "%.2f", (a > 0 ? 1 / (1 + b / a) : 0)}')" \
    "$said"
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
  END {printf "get while 1000 idle + 200 partial connections are held (idle): median %.1f ms, slowest %.1f ms (20 gets)\n",
         t[int((NR + 1) / 2)], t[NR];
       printf "workers'"'"' memory: %d KiB before, %d KiB while held: %.1f KiB per held connection\n",
         before, after, (after - before) / 1200}'
for fd in "${held[@]}"; do exec {fd}>&-; done
echo

# A transfer held open: the client waits for its file list on a pipe the script holds, once the
# daemon has admitted it. Its own timeout makes it keep the connection alive past the daemon's
# while the series runs. It goes without the script's end of the pipe, so that closing that ends
# the list and the transfer.
mkfifo "$work/hold"
exec 7<>"$work/hold"
rsync -a --timeout=10 --files-from="$work/hold" --password-file="$state/etc/mvx.password" \
  "$work/tree/" "rsync://mvx@127.0.0.1:$daemon_port/mvx/" >"$work/held.log" 2>&1 7>&- &
held_pid=$!
syncing_answer="$(wait_for_status syncing)"
# nginx's file is as long as the host's answer here.
echo "$syncing_answer" >"$work/www/syncing.json"
echo "host answer while a transfer is held: $syncing_answer"
syncing_ceiling="$(ceiling "$workers")"
echo "handlers' ceiling, syncing: $syncing_ceiling calls/s with $workers processes"
echo
echo "while a transfer is held (syncing) (get said \"$(status_of "$syncing_answer")\" before each row)"
printf '%-5s | %-38s | %-38s | %-10s | %-12s | %s\n' "conns" "host get: req/s  p50  p99" \
  "nginx static: req/s  p50  p99" "host/nginx" "host/ceiling" "get said"
for connections in 64 256; do
  said="$(status_of "$(wait_for_status syncing)")"
  read -r host_rps host_p50 host_p99 host_errors < <(measure "$connections" "$curl_get")
  read -r nginx_rps nginx_p50 nginx_p99 nginx_errors < <(measure "$connections" "http://127.0.0.1:$nginx_port/syncing.json")
  host_nginx[syncing,$connections]="$(ratio "$host_rps" "$nginx_rps")"
  get_p99[syncing,$connections]="$host_p99"
  printf '%-5s | %10s %8s %8s %-8s | %10s %8s %8s %-8s | %-10s | %-12s | %s\n' \
    "$connections" \
    "$host_rps" "$host_p50" "$host_p99" "${host_errors/-/}" \
    "$nginx_rps" "$nginx_p50" "$nginx_p99" "${nginx_errors/-/}" \
    "${host_nginx[syncing,$connections]}" \
    "$(ratio "$host_rps" "$syncing_ceiling")" \
    "$said"
done
# The transfer must have lasted the whole series.
echo "get after the series: $(status_of "$(wait_for_status syncing)")"
exec 7>&-
wait "$held_pid" ||
  { echo "run.sh: the held transfer failed" >&2; cat "$work/held.log" >&2; exit 1; }
held_pid=""
echo

echo "summary:"
echo "  host/nginx at 64 connections: ${host_nginx[idle,64]} idle, ${host_nginx[syncing,64]} syncing"
echo "  get p99 at 256 connections: ${get_p99[idle,256]} idle, ${get_p99[syncing,256]} syncing"
