#!/usr/bin/env bash
# scripts/run-appliance and scripts/prepare-state name their version, and a --state inside a
# directory that nobody cannot search is refused at once: exit status 2, the directory in the way
# named as the state check names it, and nothing made.
#   run_appliance_test.sh SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
source_dir="$1" build_dir="$2" version="$3"
failures=0
expect() {  # DESCRIPTION, then a command that must succeed
  local description="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $description"
    failures=$((failures + 1))
  fi
}

expect "run-appliance --version" test "$("$source_dir/scripts/run-appliance" --version)" == \
  "run-appliance $version"
expect "prepare-state --version" test "$("$source_dir/scripts/prepare-state" --version)" == \
  "prepare-state $version"

if [[ $(id -u) -ne 0 ]]; then
  echo "the refusal is of a state for the account nobody, which needs root"
  exit $((failures > 0 ? 1 : 77))
fi
closed="$(mktemp -d)"  # mode 0700, root's
trap 'rm -rf -- "$closed"' EXIT
output="$("$source_dir/scripts/run-appliance" --no-build --build-dir "$build_dir" \
  --state "$closed/state" 2>&1)"
status=$?
expect "exit status 2, not $status" test "$status" -eq 2
expect "the directory in the way is named: $output" \
  grep -q "unsafe state tree: the account nobody cannot reach the state directory $closed/state through $closed (owner 0, group 0, mode 0700); fix: " <<<"$output"
expect "nothing is prepared" test ! -e "$closed/state"
expect "nothing is built or started" test "$(grep -c . <<<"$output")" -le 2
exit $((failures > 0 ? 1 : 0))
