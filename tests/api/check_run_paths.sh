#!/usr/bin/env bash
# Checks that no ELF file below the given directories carries an empty or relative run path entry:
# the loader reads those against the current directory, so whoever controls that directory could
# have a program of ours load their library. Entries must be absolute or start with $ORIGIN.
set -euo pipefail
(($#)) || { echo "usage: $0 DIR..." >&2; exit 2; }

checked=0
bad=0
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == 177ELF ]] || continue
  checked=$((checked + 1))
  while IFS= read -r run_path; do
    # An empty list, a leading or trailing colon and a double colon all name the current directory.
    IFS=: read -r -a entries <<<"$run_path:"
    [[ -n $run_path && $run_path != :* && $run_path != *: && $run_path != *::* ]] ||
      { echo "$file: run path [$run_path] has an empty entry" >&2; bad=1; }
    for entry in "${entries[@]}"; do
      [[ -z $entry || $entry == /* || $entry == '$ORIGIN' || $entry == '$ORIGIN/'* ]] ||
        { echo "$file: run path [$run_path] has the relative entry $entry" >&2; bad=1; }
    done
  done < <(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
done < <(find "$@" -type f -print0)

((checked > 0)) || { echo "no ELF file below $*" >&2; exit 1; }
((bad == 0)) || exit 1
echo "run paths of $checked ELF files: no empty or relative entry"
