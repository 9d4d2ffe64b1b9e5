#!/usr/bin/env bash
# Checks that the C++ files changed on this branch are formatted as
# .clang-format says. The changes are taken against FORMAT_BASE when set,
# else against the merge base with origin/main (or main), else against the
# previous commit; uncommitted changes count too. A clone with none of these
# (a single shallow commit) has nothing to compare with and checks nothing.
# Prints the files that differ; exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "format: clang-format is missing (scripts/setup.sh installs it)" >&2; exit 1; }

head=$(git rev-parse -q --verify HEAD 2>/dev/null || true)
base=${FORMAT_BASE:-}
if [[ -z $base ]]; then
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref" 2>/dev/null || true)
      [[ -n $base ]] && break
    fi
  done
  # On main itself the merge base is the tip: check its last commit.
  if [[ -z $base || $base == "$head" ]]; then
    base=$(git rev-parse -q --verify "HEAD~1^{commit}" 2>/dev/null || true)
  fi
fi
if [[ -z $base ]]; then
  echo "format: no commit to compare with; nothing checked"
  exit 0
fi

mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- '*.cc' '*.h' '*.cpp')
bad=0
for f in "${files[@]}"; do
  [[ -f $f ]] || continue
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "format: $f is not formatted (clang-format -i $f)" >&2
    bad=$((bad + 1))
  fi
done
if ((bad)); then
  echo "format: $bad of ${#files[@]} changed C++ file(s) need clang-format" >&2
  exit 1
fi
echo "format: ${#files[@]} changed C++ file(s) formatted (against $(git rev-parse --short "$base"))"
