#!/usr/bin/env bash
# Sync benchmark, in one run: pushes the same tree (one 512 MB file and 10,000 files of 50 KB, made
# fresh for the run) with Debian's rsync client into an emptied destination, after one untimed
# push to each, alternately to the appliance's module (the main job: a prepared state, webapi-host
# serving the module, the daemon on the state's configuration, the sync server switched on) and to
# a bare rsync daemon module with the same options and no appliance; then once more to the
# appliance while wrk asks `get` at 16 connections for the whole push. Reports the median wall
# times and their ratio, the p99 of those gets, and the cost of one status read with no transfer
# and while one is held. Not a test: it reports. Runs in a network namespace of its own, so its
# fixed ports meet nothing else, and keeps everything (tree, state, both volumes) in a tmpfs of its
# own mount namespace, so that the disk and other programs' writes stay out of the figures.
#
#   bench/sync/run.sh [--build-dir DIR] [--rounds N]
#
# Needs root, wrk (scripts/install-deps --bench) and a built default preset.
set -euo pipefail
cd "$(dirname "$0")/../.."
checkout="$(pwd)"

build_dir="$checkout/build/default"
rounds=5
while (($#)); do
  case "$1" in
    --build-dir) build_dir="$(realpath -m "$2")"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ $(id -u) -eq 0 ]] || { echo "run.sh: run as root (the daemon chroots)" >&2; exit 1; }
for tool in wrk rsync curl unshare ip; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done
for needed in bin/webapi-host bin/quav-sim-check-state bin/status_read_bench lib/libMVXServer.so; do
  [[ -e $build_dir/$needed ]] ||
    { echo "run.sh: $build_dir/$needed is missing; build the default preset" >&2; exit 1; }
done
if [[ -z ${MVX_SYNC_BENCH_NETWORK:-} ]]; then
  export MVX_SYNC_BENCH_NETWORK=private
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  exec unshare --net --mount --propagation private -- \
    bash -c 'ip link set lo up && exec "$0" "$@"' "$0" --build-dir "$build_dir" --rounds "$rounds"
fi

appliance_port=8873
bare_port=8874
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
"$checkout/scripts/prepare-state" "$state" >/dev/null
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
api="http://127.0.0.1:$host_port/webapi/entry.cgi"
get_url="$api?api=QUAV.MVX.Server&version=1&method=get"
for _ in $(seq 200); do curl -sf "$get_url" >/dev/null && break; sleep 0.05; done
answer="$(curl -s -d api=QUAV.MVX.Server -d version=1 -d method=set -d enable=true "$api")"
[[ $answer == *'"success":true'* ]] || { echo "run.sh: switching on answered $answer" >&2; exit 1; }

# The bare daemon: the appliance's daemon and module, word for word but for its paths, and nothing
# else (the same chroot split, admission program, timeout and system log).
bare="$work/bare"
mkdir -p "$bare/volume/mvx"
chown mvxdata:mvxdata "$bare/volume/mvx"
install -m 600 "$state/etc/rsyncd.secrets" "$bare/rsyncd.secrets"
install -m 755 "$state/etc/rsyncd-admit" "$bare/rsyncd-admit"
{
  grep -v -e '^pid file' -e '^lock file' -e '^&include' "$state/etc/rsyncd.conf"
  echo "pid file = $bare/rsyncd.pid"
  echo "lock file = $bare/rsyncd.lock"
  sed -e "s|^\tpath = .*|\tpath = $bare/volume/./mvx|" \
    -e "s|^\tsecrets file = .*|\tsecrets file = $bare/rsyncd.secrets|" \
    -e "s|^\tpre-xfer exec = .* \([0-9]*\)\$|\tpre-xfer exec = '$bare/rsyncd-admit' '$bare/rsyncd.lock' \1|" \
    "$state/etc/rsyncd.mvx.conf"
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
    2>/dev/null | tr -d '"' |
    awk -F, '/^BM_StatusRead_median/ {printf "%.1f us (median of 5, %s)\n", $3 / 1000, $8}'
}
idle_read="$(read_cost)"
mkfifo "$work/hold"
exec 7<>"$work/hold"
# Without the script's own end of the pipe, so that closing it ends the client's file list.
rsync -av --files-from="$work/hold" --password-file="$state/etc/mvx.password" "$work/tree/" \
  "rsync://mvx@127.0.0.1:$appliance_port/mvx/" >"$work/held.log" 2>&1 7>&- &
held_pid=$!
for _ in $(seq 200); do grep -q 'building file list' "$work/held.log" && break; sleep 0.05; done
grep -q 'building file list' "$work/held.log" ||
  { echo "run.sh: the held push did not start" >&2; cat "$work/held.log" >&2; exit 1; }
held_read="$(read_cost)"
held_status="$(curl -s "$get_url")"
exec 7>&-
wait "$held_pid" || true

echo
echo "push of the tree, median of $rounds: bare module $bare_median s, appliance module $appliance_median s"
awk -v a="$appliance_median" -v b="$bare_median" \
  'BEGIN {printf "ratio appliance / bare: %.3f (goal <= 1.05)\n", a / b}'
awk -v a="$loaded" -v b="$bare_median" \
  'BEGIN {printf "appliance push while wrk asks get at 16 connections: %s s, ratio to bare %.3f\n", a, a / b}'
echo "get during that push: p99 $get_p99 (goal < 5 ms), $get_rps req/s${get_errors:+, $get_errors}"
echo "one status read: $idle_read with no transfer, $held_read while one is held"
echo "get while the transfer was held: $held_status"
