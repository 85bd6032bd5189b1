#!/usr/bin/env bash
# Sync benchmark, in one run: pushes the same tree (one 512 MB file and 10,000 files of 50 KB, made
# fresh for the run) with Debian's rsync client into an emptied destination, after one untimed
# push to each, alternately to the appliance's module (the main job: a prepared state, webapi-host
# serving the module, the daemon on the state's configuration, the sync server switched on) and to
# a bare rsync daemon module (a plain one: the appliance's options, no admission program, no
# appliance); then once more to the appliance while wrk asks `get` at 16 connections for the whole
# push. Reports the median wall times and their ratio, the p99 of those gets, and the cost of one
# status read with no transfer and while one is held. Then the 512 MB file alone, alternately plain
# and encrypted (rsync-ssl to the appliance's TLS way in, stunnel, as run-appliance starts it):
# the median wall times and the server's processor time for each (the daemon's connection
# processes; stunnel with its sessions), and their ratios. Not a test: it reports. Runs in a network
# namespace of its own, so its fixed ports meet nothing else, and keeps everything (tree, state,
# both volumes) in a tmpfs of its own mount namespace, so that the disk and other programs' writes
# stay out of the figures.
#
#   bench/sync/run.sh [--build-dir DIR] [--rounds 7]
#
# Needs root, wrk (scripts/install-deps --bench) and a built default preset.
set -euo pipefail
script="$(realpath "$0")"
cd "$(dirname "$script")/../.."
checkout="$(pwd)"

build_dir="$checkout/build/default"
rounds=7
while (($#)); do
  case "$1" in
    --build-dir) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ $(id -u) -eq 0 ]] || { echo "run.sh: run as root (the daemon chroots)" >&2; exit 1; }
for tool in wrk rsync rsync-ssl stunnel openssl curl unshare ip; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done
for needed in bin/webapi-host bin/quav-sim-check-state bin/status_read_bench bin/rsyncd-admit bin/rsyncd-watch lib/libMVXServer.so; do
  [[ -e $build_dir/$needed ]] ||
    { echo "run.sh: $build_dir/$needed is missing; build the default preset" >&2; exit 1; }
done
if [[ -z ${MVX_SYNC_BENCH_NETWORK:-} ]]; then
  export MVX_SYNC_BENCH_NETWORK=private
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  exec unshare --net --mount --propagation private -- \
    bash -c 'ip link set lo up && exec "$0" "$@"' "$script" --build-dir "$build_dir" --rounds "$rounds"
fi

appliance_port=8873
bare_port=8874
tls_port=8875
work="$(mktemp -d /tmp/mvx-sync-bench-XXXXXX)"
mount -t tmpfs -o size=4g,mode=0755 tmpfs "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  umount "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (bounded) until a daemon accepts connections on the port.
wait_for_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "run.sh: nothing listens on port $1" >&2
  exit 1
}

echo "making the tree: one 512 MB file, 10,000 files of 50 KB"
mkdir -p "$work/tree/small"
head -c 512M /dev/urandom >"$work/tree/large.bin"
head -c $((10000 * 51200)) /dev/urandom | split -b 51200 -a 5 -d - "$work/tree/small/file-"

# The appliance: as scripts/run-appliance starts it.
state="$work/state"
"$checkout/scripts/prepare-state" "$state" --admission-program "$build_dir/bin/rsyncd-admit" \
  --tls-port "$tls_port" >/dev/null
"$build_dir/bin/quav-sim-check-state" "$state"
QUAV_SIM_ROOT="$state" "$build_dir/bin/webapi-host" serve --module "$build_dir/lib/libMVXServer.so" \
  --address 127.0.0.1 --port 0 >"$work/host.out" 2>"$work/host.log" &
pids+=($!)
for _ in $(seq 200); do
  host_port="$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$work/host.out")"
  [[ -n $host_port ]] && break
  sleep 0.05
done
[[ -n ${host_port:-} ]] || { echo "run.sh: the host did not start" >&2; cat "$work/host.log" >&2; exit 1; }
rsync --daemon --no-detach --address=127.0.0.1 --port="$appliance_port" \
  --config="$state/etc/rsyncd.conf" &
pids+=($!)
wait_for_port "$appliance_port"
daemon_pid="${pids[-1]}"
# Its watcher of the sessions and its TLS way in, as scripts/run-appliance starts them.
"$build_dir/bin/rsyncd-watch" "$daemon_pid" 60 &
pids+=($!)
stunnel "$state/etc/stunnel.conf" &
tls_pid=$!
pids+=("$tls_pid")
wait_for_port "$tls_port"
api="http://127.0.0.1:$host_port/webapi/entry.cgi"
get_url="$api?api=QUAV.MVX.Server&version=1&method=get"
for _ in $(seq 200); do curl -sf "$get_url" >/dev/null && break; sleep 0.05; done
answer="$(curl -s -d api=QUAV.MVX.Server -d version=1 -d method=set -d enable=true "$api")"
[[ $answer == *'"success":true'* ]] || { echo "run.sh: switching on answered $answer" >&2; exit 1; }

# The bare daemon: a plain module with the appliance's options (the same chroot split, account,
# user and secrets, modes and links, the daemon's timeout and system log) and nothing of its
# admission: no "pre-xfer exec" and no connection count, so that what the appliance's admission
# costs shows in the ratio.
bare="$work/bare"
mkdir -p "$bare/volume/mvx"
chown mvxdata:mvxdata "$bare/volume/mvx"
install -m 600 "$state/etc/rsyncd.secrets" "$bare/rsyncd.secrets"
{
  grep -v -e '^pid file' -e '^lock file' -e '^&include' -e '^#' "$state/etc/rsyncd.conf"
  cat <<CONF
pid file = $bare/rsyncd.pid
[mvx]
  path = $bare/volume/./mvx
  read only = no
  list = no
  use chroot = yes
  munge symlinks = yes
  incoming chmod = Du+rwx
  refuse options = partial inplace append
  uid = mvxdata
  gid = mvxdata
  auth users = mvx
  secrets file = $bare/rsyncd.secrets
  strict modes = yes
CONF
} >"$bare/rsyncd.conf"
rsync --daemon --no-detach --address=127.0.0.1 --port="$bare_port" --config="$bare/rsyncd.conf" &
pids+=($!)
wait_for_port "$bare_port"

# Pushes the tree into an emptied destination; prints the wall time in seconds.
push() {
  local port="$1" destination="$2" start end
  find "$destination" -mindepth 1 -delete
  sync
  start="$(date +%s.%N)"
  rsync -a --password-file="$state/etc/mvx.password" "$work/tree/" \
    "rsync://mvx@127.0.0.1:$port/mvx/" >"$work/push.log" 2>&1 ||
    { echo "run.sh: the push to port $port failed" >&2; cat "$work/push.log" >&2; exit 1; }
  end="$(date +%s.%N)"
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One push to each first, untimed: the first writes into memory that the machine has not handed
# out yet, which costs the first push alone.
push "$bare_port" "$bare/volume/mvx" >/dev/null
push "$appliance_port" "$state/share/DataVol1/mvx" >/dev/null

echo "machine: $(nproc) cores; $rounds rounds, each pushing to both, in alternating order"
bare_times=()
appliance_times=()
for round in $(seq "$rounds"); do
  if ((round % 2)); then
    bare_times+=("$(push "$bare_port" "$bare/volume/mvx")")
    appliance_times+=("$(push "$appliance_port" "$state/share/DataVol1/mvx")")
  else
    appliance_times+=("$(push "$appliance_port" "$state/share/DataVol1/mvx")")
    bare_times+=("$(push "$bare_port" "$bare/volume/mvx")")
  fi
  echo "  round $round: bare ${bare_times[-1]} s, appliance ${appliance_times[-1]} s"
done
bare_median="$(printf '%s\n' "${bare_times[@]}" | median)"
appliance_median="$(printf '%s\n' "${appliance_times[@]}" | median)"

# The same push while wrk asks get at 16 connections until it ends.
wrk -t 4 -c 16 -d 1h --latency "$get_url" >"$work/wrk.out" 2>&1 &
wrk_pid=$!
loaded="$(push "$appliance_port" "$state/share/DataVol1/mvx")"
kill -INT "$wrk_pid"
wait "$wrk_pid" || true
get_p99="$(awk '/^ +99%/ {print $2}' "$work/wrk.out")"
get_rps="$(awk '/Requests\/sec/ {print $2}' "$work/wrk.out")"
get_errors="$(grep -E 'Non-2xx|Socket errors' "$work/wrk.out" || true)"

# One status read, with no transfer and while one is held: the client waits for its file list on
# a pipe the script holds open, once the daemon's connection process is in the module.
read_cost() {
  QUAV_SIM_ROOT="$state" "$build_dir/bin/status_read_bench" --benchmark_min_time=0.5 \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
    2>>"$work/status-read.log" | tr -d '"' |
    awk -F, '$1 ~ /^BM_StatusRead.*_median$/ {
        variant = $1; sub(/^BM_StatusRead\/?/, "", variant); sub(/_median$/, "", variant)
        if ($9 == "true") cost = "failed: " $10
        else cost = sprintf("%.1f us", $3 * ($5 == "ms" ? 1000 : $5 == "us" ? 1 : 0.001))
        costs = costs (costs == "" ? "" : ", ") cost (variant == "" ? "" : " with " variant)
        label = $8 }
      END { if (costs == "") print "none"
            else printf "%s (median of 5, %s)\n", costs, label }'
}
# A push's connection ends a moment after its client.
for _ in $(seq 200); do [[ $(curl -s "$get_url") == *'"status":"idle"'* ]] && break; sleep 0.05; done
idle_status="$(curl -s "$get_url")"
idle_read="$(read_cost)"
mkfifo "$work/hold"
exec 7<>"$work/hold"
# Without the script's own end of the pipe, so that closing it ends the client's file list; its
# own timeout keeps the connection alive past the daemon's while it waits.
rsync -av --timeout=10 --files-from="$work/hold" --password-file="$state/etc/mvx.password" \
  "$work/tree/" "rsync://mvx@127.0.0.1:$appliance_port/mvx/" >"$work/held.log" 2>&1 7>&- &
held_pid=$!
for _ in $(seq 200); do grep -q 'building file list' "$work/held.log" && break; sleep 0.05; done
grep -q 'building file list' "$work/held.log" ||
  { echo "run.sh: the held push did not start" >&2; cat "$work/held.log" >&2; exit 1; }
for _ in $(seq 200); do [[ $(curl -s "$get_url") == *'"status":"syncing"'* ]] && break; sleep 0.05; done
held_read="$(read_cost)"
held_status="$(curl -s "$get_url")"
exec 7>&-
wait "$held_pid" || true

# The 512 MB file alone, plain and encrypted, alternately, each into an emptied destination. The
# server's processor time: the daemon's connection processes (reaped, they count in its children's
# time), or stunnel's own threads with its sessions.
mkdir -p "$work/large"
ln "$work/tree/large.bin" "$work/large/large.bin"
ticks_per_second="$(getconf CLK_TCK)"
server_ticks() { awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"; }
# Prints "WALL CPU" in seconds for one push, plain or tls.
push_large() {
  local way="$1" destination="$state/share/DataVol1/mvx" server="$daemon_pid" before after start end
  local client=(rsync) url="rsync://mvx@127.0.0.1:$appliance_port/mvx/"
  if [[ $way == tls ]]; then
    server="$tls_pid"
    client=(env RSYNC_SSL_TYPE=stunnel RSYNC_SSL_CA_CERT="$state/etc/tls/cert.pem" rsync-ssl)
    url="rsync://mvx@127.0.0.1:$tls_port/mvx/"
  fi
  find "$destination" -mindepth 1 -delete
  sync
  before="$(server_ticks "$server")"
  start="$(date +%s.%N)"
  "${client[@]}" -a --password-file="$state/etc/mvx.password" "$work/large/" "$url" \
    >"$work/push.log" 2>&1 ||
    { echo "run.sh: the $way push of the large file failed" >&2; cat "$work/push.log" >&2; exit 1; }
  end="$(date +%s.%N)"
  # Its server side ends a moment after the client, and is reaped then.
  for _ in $(seq 200); do [[ -z $(pgrep -P "$server") ]] && break; sleep 0.01; done
  after="$(server_ticks "$server")"
  awk -v a="$start" -v b="$end" -v t="$((after - before))" -v hz="$ticks_per_second" \
    'BEGIN {printf "%.3f %.2f\n", b - a, t / hz}'
}
push_large plain >/dev/null
push_large tls >/dev/null
plain_large=()
tls_large=()
for round in $(seq "$rounds"); do
  if ((round % 2)); then
    plain_large+=("$(push_large plain)")
    tls_large+=("$(push_large tls)")
  else
    tls_large+=("$(push_large tls)")
    plain_large+=("$(push_large plain)")
  fi
  echo "  large file, round $round: plain ${plain_large[-1]% *} s (server CPU ${plain_large[-1]#* } s)," \
    "encrypted ${tls_large[-1]% *} s (server CPU ${tls_large[-1]#* } s)"
done
plain_wall="$(printf '%s\n' "${plain_large[@]}" | cut -d' ' -f1 | median)"
plain_cpu="$(printf '%s\n' "${plain_large[@]}" | cut -d' ' -f2 | median)"
tls_wall="$(printf '%s\n' "${tls_large[@]}" | cut -d' ' -f1 | median)"
tls_cpu="$(printf '%s\n' "${tls_large[@]}" | cut -d' ' -f2 | median)"

# Prints "met" when wrk's latency (as 850.00us, 2.31ms or 1.02s) is below MS milliseconds.
below_ms() {
  awk -v t="$1" -v goal="$2" 'BEGIN {
    v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /[0-9]s$/) v *= 1000
    print (t != "" && v < goal ? "met" : "missed") }'
}
ratio="$(awk -v a="$appliance_median" -v b="$bare_median" 'BEGIN {printf "%.3f", a / b}')"

echo
echo "push of the tree, median of $rounds: bare module $bare_median s, appliance module $appliance_median s"
awk -v a="$loaded" -v b="$bare_median" \
  'BEGIN {printf "appliance push while wrk asks get at 16 connections: %s s, ratio to bare %.3f\n", a, a / b}'
echo "get during that push: $get_rps req/s${get_errors:+, $get_errors}"
echo "get with no transfer: $idle_status"
echo "get while the transfer was held: $held_status"
echo
echo "figures:"
ratio_goal="$(awk -v r="$ratio" 'BEGIN {print (r <= 1.05 ? "met" : "missed")}')"
echo "  ratio appliance / bare: $ratio (goal <= 1.05: $ratio_goal)"
echo "  get p99 at 16 connections during a push: ${get_p99:-none} (goal < 5 ms: $(below_ms "$get_p99" 5))"
echo "  one status read: idle $idle_read; while a transfer is held $held_read"
[[ $idle_read != none && $held_read != none ]] || tail -n 20 "$work/status-read.log" >&2
tls_ratio="$(awk -v a="$tls_wall" -v b="$plain_wall" 'BEGIN {printf "%.3f", a / b}')"
echo "  the 512 MB file, median of $rounds: plain $plain_wall s (server CPU $plain_cpu s)," \
  "encrypted $tls_wall s (server CPU $tls_cpu s)"
echo "  ratio encrypted / plain, 512 MB file: $tls_ratio (goal <= 1.3:" \
  "$(awk -v r="$tls_ratio" 'BEGIN {print (r <= 1.3 ? "met" : "missed")}')), server CPU" \
  "$(awk -v a="$tls_cpu" -v b="$plain_cpu" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
