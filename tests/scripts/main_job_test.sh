#!/usr/bin/env bash
# One state, one main job: a second scripts/run-appliance on a state that a live job serves is
# refused at once, naming the other job, and leaves the first serving; a job whose host cannot
# have its port (another job's host holds it) stops with the host's own words and exit status 1,
# never saying it is up; and a server that was on is on again after a restart even though the
# account broke its service map meanwhile. The encrypted push it prints works as printed, and the
# settings page's notice gives the same fingerprint. Runs in a network namespace of its own, for
# the fixed ports.
#   main_job_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1" build_dir="$2"
if [[ $(id -u) -ne 0 ]]; then
  echo "the main job serves a state for the account nobody, which needs root"
  exit 77
fi
if [[ -z ${MAIN_JOB_TEST_NETWORK:-} ]]; then
  export MAIN_JOB_TEST_NETWORK=private
  exec unshare --net -- bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
failures=0
expect() {  # DESCRIPTION, then a command that must succeed
  local description="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $description"
    failures=$((failures + 1))
  fi
}

work="$(mktemp -d /tmp/mvx-main-job-test-XXXXXX)"
chmod 755 "$work"
first_pid=""
cleanup() {
  [[ -n $first_pid ]] && kill -TERM "$first_pid" 2>/dev/null && wait "$first_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap cleanup EXIT
run_appliance=("$source_dir/scripts/run-appliance" --no-build --build-dir "$build_dir"
  --log-to-terminal)
get() {
  curl -s "http://127.0.0.1:$1/webapi/entry.cgi?api=QUAV.MVX.Server&version=1&method=get"
}

# Starts the first job and waits until it says it is up; what it says goes to first.log.
start_first() {
  rm -f -- "$work/first.out"
  mkfifo "$work/first.out"
  "${run_appliance[@]}" --state "$work/first" --port 5601 --rsync-port 8601 >"$work/first.out" 2>&1 &
  first_pid=$!
  exec {first_out}<"$work/first.out"
  local up=no line
  while IFS= read -r -t 120 line <&"$first_out"; do
    echo "$line" >>"$work/first.log"
    [[ $line == "The appliance is up"* ]] && { up=yes; break; }
  done
  expect "the first job is up: $(cat "$work/first.log")" test "$up" == yes
  # Keep reading what it says, so that it never waits on its output.
  cat <&"$first_out" >>"$work/first.log" &
  exec {first_out}<&-
}
start_first
expect "the first job switches on" \
  grep -q '"success":true' <<<"$(curl -s -d api=QUAV.MVX.Server -d version=1 -d method=set \
    -d enable=true http://127.0.0.1:5601/webapi/entry.cgi)"
before="$(get 5601)"

# The encrypted push, as the banner prints it, from a client's folder holding the copied
# certificate and password.
client="$work/client"
mkdir -p "$client/DIR"
echo "pushed over TLS" >"$client/DIR/tls.txt"
cp "$work/first/etc/tls/cert.pem" "$client/cert.pem"
install -m 600 "$work/first/etc/mvx.password" "$client/mvx.password"
command="$(sed -n 's/^ *\(RSYNC_SSL_TYPE=stunnel .*\)$/\1/p' "$work/first.log" | head -n 1)"
expect "the banner prints the encrypted push: $(cat "$work/first.log")" test -n "$command"
(cd "$client" && eval "$command") >"$work/tls-push.log" 2>&1
expect "the printed encrypted push lands: $(cat "$work/tls-push.log")" \
  cmp -s "$client/DIR/tls.txt" "$work/first/share/DataVol1/mvx/DIR/tls.txt"
fingerprint="$(openssl x509 -in "$client/cert.pem" -noout -fingerprint -sha256 | sed 's/^[^=]*=//')"
expect "the banner gives the certificate's fingerprint" grep -qx "  $fingerprint" "$work/first.log"
expect "the page's notice gives it too: $(curl -s http://127.0.0.1:5601/notice.txt)" \
  grep -qx "$fingerprint" <<<"$(curl -s http://127.0.0.1:5601/notice.txt)"

# A second job on the same state: refused at once, the first's daemon and module untouched.
output="$(timeout 60 "${run_appliance[@]}" --state "$work/first" --port 5602 --rsync-port 8602 2>&1)"
status=$?
expect "the second job exits 1, not $status" test "$status" -eq 1
expect "the second job names the first: $output" \
  grep -q "the state $work/first is served by another main job (pid $first_pid)" <<<"$output"
expect "the second job never says it is up" test "$(grep -c "The appliance is up" <<<"$output")" -eq 0
expect "the first job answers as before: $(get 5601)" test "$(get 5601)" == "$before"
expect "the first job's daemon still has its pid file" test -s "$work/first/var/run/rsyncd.pid"
expect "the first job's module is still offered" test -s "$work/first/etc/rsyncd.mvx.conf"

# A job on another state whose port the first job's host holds.
output="$(timeout 60 "${run_appliance[@]}" --state "$work/second" --port 5601 --rsync-port 8603 2>&1)"
status=$?
expect "a job without its port exits 1, not $status" test "$status" -eq 1
expect "it never says it is up: $output" test "$(grep -c "The appliance is up" <<<"$output")" -eq 0
expect "the host says why: $output" grep -q "webapi-host: .*5601" <<<"$output"
expect "the first job still answers" test "$(get 5601)" == "$before"

# The account breaks its map while the job is down; the server that was on is on again.
kill -TERM "$first_pid"
wait "$first_pid"
first_pid=""
setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
  sh -c 'echo "no entry at all" >>"$1"' sh "$work/first/etc/config/service_map/volume.map"
: >"$work/first.log"
start_first
expect "the server is on after the restart: $(get 5601)" grep -q '"enable":true' <<<"$(get 5601)"
expect "the broken map is reported: $(cat "$work/first.log")" \
  grep -q "the service map .* may be broken" "$work/first.log"

kill -TERM "$first_pid"
wait "$first_pid"
first_pid=""
exit $((failures > 0 ? 1 : 0))
