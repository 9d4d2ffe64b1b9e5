#!/usr/bin/env bash
# Checks that the libraries keep to their layers (cmake/layers.txt):
#   - every folder whose CMakeLists.txt builds a library (vostrel_library)
#     has a layer;
#   - its declared dependencies (DEPS) are libraries of its own layer or a
#     lower one, and none of its own layer when that layer is isolated;
#   - its files (tests and tools included) include project headers only of
#     itself and of the libraries it depends on, directly or through them
#     (its tests also of their TEST_DEPS), and never another folder's
#     internal/ headers; the benchmarks (bench/) may include any library's
#     public headers;
#   - a host may include the plain C export header of a library of a lower
#     layer that it binds by name, when its build says so
#     (vostrel_export_headers in its folder's CMake files), and nothing
#     else of that library.
# Prints every violation with its file and line; exits 1 when there is one.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
LAYERS=cmake/layers.txt

declare -A layer isolated deps test_deps allowed exports
while read -r kind rest; do
  case $kind in
    layer)
      read -r n rest <<<"$rest"
      if [[ $rest == isolated* ]]; then
        isolated[$n]=1
        rest=${rest#isolated}
      fi
      for f in $rest; do layer[$f]=$n; done
      ;;
    allow)
      read -r folder prefix <<<"$rest"
      allowed[$folder]+=" $prefix"
      ;;
  esac
done < <(grep -v '^\s*#' "$LAYERS")

failures=0
fail() {
  echo "layers: $*" >&2
  failures=$((failures + 1))
}

# The arguments of vostrel_library in a CMakeLists.txt, one word a line.
library_args() {
  tr '\n' ' ' <"$1" | grep -o 'vostrel_library([^)]*)' | head -1 |
    sed 's/^vostrel_library(//; s/)$//' | tr -s ' \t' '\n' || true
}

libraries=()
for cm in */CMakeLists.txt; do
  folder=${cm%/CMakeLists.txt}
  [[ $folder == bench ]] && continue
  args=$(library_args "$cm")
  [[ -n $args ]] || continue
  libraries+=("$folder")
  mode=""
  d="" td=""
  while read -r w; do
    case $w in
      DEPS | TEST_DEPS) mode=$w ;;
      "" | *::* | *'$'*) ;;
      *)
        # Only the project's own libraries: folders with a CMakeLists.txt.
        [[ -f $w/CMakeLists.txt ]] || continue
        if [[ $mode == DEPS ]]; then d+=" $w"; elif [[ $mode == TEST_DEPS ]]; then td+=" $w"; fi
        ;;
    esac
  done <<<"$(tail -n +2 <<<"$args")"
  deps[$folder]=$d
  test_deps[$folder]=$td
  # vostrel_export_headers(NAME header...) in the folder's CMake files.
  while read -r w; do
    if [[ -n $w ]]; then exports[$folder]+=" $w"; fi
  done < <(cat "$folder"/CMakeLists.txt "$folder"/*.cmake 2>/dev/null | tr '\n' ' ' |
    grep -o 'vostrel_export_headers([^)]*)' |
    sed -E 's/^vostrel_export_headers\([[:space:]]*[^[:space:])]+//; s/\)$//' |
    tr -s ' \t' '\n' || true)
done

# Libraries a folder may use: itself and its dependencies, transitively.
closure() {
  local todo=("$@") seen=" " f
  while ((${#todo[@]})); do
    f=${todo[0]}
    todo=("${todo[@]:1}")
    [[ $seen == *" $f "* ]] && continue
    seen+="$f "
    for d in ${deps[$f]:-}; do todo+=("$d"); done
  done
  echo "$seen"
}

for lib in "${libraries[@]}"; do
  if [[ -z ${layer[$lib]:-} ]]; then
    fail "$lib/CMakeLists.txt: the library $lib has no layer in $LAYERS"
    continue
  fi
  for d in ${deps[$lib]}; do
    if [[ -z ${layer[$d]:-} ]]; then
      continue  # reported on its own line
    elif ((layer[$d] > layer[$lib])); then
      fail "$lib/CMakeLists.txt: $lib (layer ${layer[$lib]}) depends on $d of the higher layer ${layer[$d]}"
    elif ((layer[$d] == layer[$lib])) && [[ -n ${isolated[${layer[$lib]}]:-} ]]; then
      fail "$lib/CMakeLists.txt: $lib depends on $d of its own layer ${layer[$lib]}, whose libraries never use each other"
    fi
  done
done

# Include lines of the C++ files of a folder: "file:line:path".
includes_of() {
  grep -rnE --include='*.h' --include='*.cc' --include='*.cpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$1" |
    sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2:\3/' |
    sort -t: -k1,1 -k2,2n || true
}

check_folder() {
  local folder=$1 uses=$2 test_uses=$3 file line path top
  while IFS=: read -r file line path; do
    [[ -n $file ]] || continue
    top=${path%%/*}
    [[ $path == */* && -d $top ]] || continue  # not a project header
    [[ $top == "$folder" ]] && continue
    local exempt=""
    for prefix in ${allowed[$folder]:-}; do
      [[ $path == "$prefix"* ]] && exempt=1
    done
    [[ -n $exempt ]] && continue
    if [[ " ${exports[$folder]:-} " == *" $path "* ]]; then
      if [[ -z ${layer[$top]:-} || -z ${layer[$folder]:-} ]] || ((layer[$top] >= layer[$folder])); then
        fail "$file:$line: includes the export header $path of $top, which is not on a lower layer"
      fi
      continue
    fi
    if [[ $path == */internal/* ]]; then
      fail "$file:$line: includes $path, an internal header of $top"
      continue
    fi
    [[ $folder == bench ]] && continue
    local scope=$uses
    [[ $file == "$folder"/tests/* ]] && scope=$test_uses
    if [[ $scope != *" $top "* ]]; then
      fail "$file:$line: includes $path, but $folder does not depend on $top"
    fi
  done < <(includes_of "$folder")
}

for lib in "${libraries[@]}"; do
  # shellcheck disable=SC2086
  check_folder "$lib" "$(closure "$lib")" "$(closure "$lib" ${test_deps[$lib]})"
done
[[ -d bench ]] && check_folder bench "" ""

if ((failures)); then
  echo "layers: $failures violation(s); see $LAYERS" >&2
  exit 1
fi
echo "layers: ${#libraries[@]} libraries keep to their layers"
