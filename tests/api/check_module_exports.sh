#!/usr/bin/env bash
# Checks the built module against its contract: it exports exactly the expected symbols, runs no
# static initialiser of its own when loaded, and links JsonCpp, the host and the platform dynamically.
set -euo pipefail
module="$1"
expected="$2"

exported=$(nm -D --defined-only "$module" | awk '{ print $NF }' | c++filt | LC_ALL=C sort -u)
wanted=$(grep -v -e '^#' -e '^$' "$expected" | LC_ALL=C sort -u)
if ! diff <(echo "$wanted") <(echo "$exported"); then
  echo "exports differ from $expected ('<' missing, '>' unexpected)" >&2
  exit 1
fi

if nm "$module" | grep -q -e '_GLOBAL__sub_I' -e '__cxa_atexit'; then
  echo "the module has static initialisers or registers destructors at load" >&2
  exit 1
fi

needed=$(readelf -d "$module" | awk '/NEEDED/ { print $NF }')
for library in libjsoncpp libwebapi-HNX5 libmvx libquavsdk libquavcore libquavservice; do
  if ! grep -q "\[$library\.so" <<<"$needed"; then
    echo "the module does not link $library dynamically; it needs: $needed" >&2
    exit 1
  fi
done
echo "exports, initialisers and dynamic links as expected"
