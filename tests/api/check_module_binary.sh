#!/usr/bin/env bash
# Checks one property of the built module's binary that a host relies on. Usage:
#   check_module_binary.sh CHECK MODULE [ARGUMENTS...]
# with the tools in the environment: NM, READELF (the target's binutils), CXX and CXX_FLAGS (the
# compiler that built the module, which knows where the runtime libraries of the target live).
#   exports FILE           the dynamic symbol table defines exactly the symbols listed in FILE
#   unmangled-entry        GetAPITable is a function and gTable data, both under their plain names
#   no-own-initialisers    nothing of the module's own code runs when it is loaded or unloaded
#   no-text-relocations    the loader never has to write to the module's code
#   dependencies LIBRARY...
#                          the module needs only JsonCpp, the C and C++ runtimes (or a sanitizer's
#                          form of them), the host library and the platform libraries, and each of
#                          its undefined symbols is defined by one of them; the LIBRARY files are
#                          where the project's own libraries and JsonCpp were built or found
set -euo pipefail
check="$1"
module="$2"
shift 2
NM="${NM:-nm}"
READELF="${READELF:-readelf}"

fail() {
  echo "$module: $*" >&2
  exit 1
}

check_exports() {
  local expected="$1" exported wanted
  exported=$("$NM" -D --defined-only "$module" | awk '{ print $NF }' | c++filt | LC_ALL=C sort -u)
  wanted=$(grep -v -e '^#' -e '^$' "$expected" | LC_ALL=C sort -u)
  if ! diff <(echo "$wanted") <(echo "$exported"); then
    fail "exports differ from $expected ('<' missing, '>' unexpected)"
  fi
}

check_unmangled_entry() {
  local symbols
  symbols=$("$READELF" --dyn-syms -W "$module" | awk '$5 == "GLOBAL" && $7 != "UND" { print $4, $8 }')
  grep -qx "FUNC GetAPITable" <<<"$symbols" || fail "no function exported as GetAPITable"
  grep -qx "OBJECT gTable" <<<"$symbols" || fail "no data exported as gTable"
}

# Functions that the toolchain or a sanitizer places in .init_array and .fini_array: they run for
# every library and are no code of the module's. GCC names its sanitizers' registration _sub_I_00099
# and _sub_D_00099 (priority 99, reserved to the implementation), clang asan.module_ctor and so on.
readonly kToolchainInitialisers='^(frame_dummy|__do_global_dtors_aux|_sub_[ID]_00099_[0-9]+|(asan|tsan|ubsan|sancov|msan)\.module_(ctor|dtor))$'

# The functions that the pointers of one pointer-array section (.init_array or .fini_array) name.
array_functions() {
  local section="$1" header address size width
  header=$("$READELF" -S -W "$module" | sed 's/^ *\[ *[0-9]*\] *//' | awk -v name="$section" '$1 == name')
  [[ -n "$header" ]] || return 0
  address=$((16#$(awk '{ print $3 }' <<<"$header")))
  size=$((16#$(awk '{ print $5 }' <<<"$header")))
  width=4
  if "$READELF" -h "$module" | grep -q 'Class: *ELF64'; then width=8; fi
  # Each slot holds its target, or zero and a RELA relocation whose addend is the target.
  local contents slot target
  contents=$("$READELF" -x "$section" "$module" | awk '/^ *0x/ { for (i = 2; i <= 5; ++i) if ($i ~ /^[0-9a-f]+$/ && length($i) <= 8) printf "%s", $i }')
  for ((slot = 0; slot < size / width; ++slot)); do
    local bytes="${contents:slot * width * 2:width * 2}" value=""
    for ((i = width - 1; i >= 0; --i)); do value+="${bytes:i * 2:2}"; done  # little-endian
    target=$((16#$value))
    if ((target == 0)); then
      local offset
      offset=$(printf '%x' $((address + slot * width)))
      target=$((16#$("$READELF" -r -W "$module" |
        awk -v offset="$offset" '{ sub(/^0+/, "", $1) } $1 == offset { print $NF }')))
    fi
    # An ARM pointer to Thumb code has its lowest bit set; the symbol's address does not.
    "$NM" --defined-only "$module" |
      awk -v target="$(printf '%x' "$target")" -v thumb="$(printf '%x' $((target & ~1)))" '
        { address = $1; sub(/^0+/, "", address) }
        $2 ~ /^[tTwW]$/ && address == target { exact = $3 }
        $2 ~ /^[tTwW]$/ && address == thumb { even = $3 }
        END { print exact != "" ? exact : even != "" ? even : "<unnamed code at 0x" target ">" }'
  done
}

check_no_own_initialisers() {
  local section function
  for section in .init_array .fini_array .ctors .dtors; do
    while read -r function; do
      [[ -z "$function" ]] && continue
      [[ "$function" =~ $kToolchainInitialisers ]] ||
        fail "$section runs $function when the module is loaded or unloaded"
    done < <(array_functions "$section")
  done
  if "$NM" "$module" | grep -q -e '_GLOBAL__sub_I' -e '__cxa_atexit'; then
    fail "the module has static initialisers or registers destructors at load"
  fi
}

check_no_text_relocations() {
  if "$READELF" -d "$module" | grep -q -e '(TEXTREL)' -e 'Flags:.*TEXTREL'; then
    fail "the module has text relocations"
  fi
}

# Where a needed library lives: one of the given files, else the compiler's search path.
library_path() {
  local name="$1" file
  shift
  for file in "$@"; do
    [[ "$(basename "$file")" == "$name" ]] && { echo "$file"; return; }
  done
  # shellcheck disable=SC2086 # the flags are words
  file=$("$CXX" $CXX_FLAGS -print-file-name="$name")
  [[ "$file" == /* && -e "$file" ]] && echo "$file"
}

# The dynamic loader too: on ARM the stack protector's guard (__stack_chk_guard) lives in it.
readonly kAllowedLibraries='^(libjsoncpp\.so.*|libwebapi-HNX5\.so|libmvx\.so|libquavsdk\.so|libquavcore\.so|libquavservice\.so|libstdc\+\+\.so\..*|libgcc_s\.so\..*|libc\.so\..*|libm\.so\..*|lib(a|t|ub)san\.so\..*|ld-linux[-a-z0-9_]*\.so\.[0-9]+)$'

check_dependencies() {
  local needed library path defined=""
  needed=$("$READELF" -d "$module" | awk '/\(NEEDED\)/ { gsub(/[][]/, "", $NF); print $NF }')
  for library in $needed; do
    [[ "$library" =~ $kAllowedLibraries ]] || fail "needs $library, which is none of its allowed libraries"
    path=$(library_path "$library" "$@") || true
    [[ -n "$path" ]] || fail "cannot find $library to check the symbols it defines"
    defined+=$("$NM" -D --defined-only "$path" | awk '{ sub(/@.*/, "", $NF); print $NF }')$'\n'
  done
  local undefined missing
  # Weak references (the toolchain's optional hooks) may stay unresolved.
  undefined=$("$NM" -D --undefined-only "$module" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' |
    LC_ALL=C sort -u)
  missing=$(LC_ALL=C comm -23 <(echo "$undefined") <(echo "$defined" | LC_ALL=C sort -u))
  [[ -z "$missing" ]] || fail "undefined symbols that no allowed library defines: $missing"
}

case "$check" in
  exports) check_exports "$@" ;;
  unmangled-entry) check_unmangled_entry ;;
  no-own-initialisers) check_no_own_initialisers ;;
  no-text-relocations) check_no_text_relocations ;;
  dependencies) check_dependencies "$@" ;;
  *) fail "unknown check $check" ;;
esac
echo "$check: as expected"
