#!/usr/bin/env bash
# Runs the settings page's browser test in a network namespace of its own with only loopback up,
# so the browser can reach nothing but the host the test starts. Needs root (the namespace, and the
# host's privilege model); exits 77 (skipped) without it.
set -euo pipefail
cd "$(dirname "$0")"

if [[ $(id -u) -ne 0 ]]; then
  echo "browser test: skipped, it needs root"
  exit 77
fi
if [[ ! -x node_modules/.bin/playwright ]]; then
  echo "browser test: the test driver is not installed; run scripts/install-deps" >&2
  exit 1
fi
# The rsync daemon's pid file must stay readable for the account's liveness check.
umask 022
exec unshare --net sh -c 'ip link set lo up && exec npx --no-install playwright test "$@"' sh "$@"
