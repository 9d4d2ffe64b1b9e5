#!/usr/bin/env bash
# The statistics training over a made-up dictionary folder with a stand-in
# tool: a failed run and a killed run leave etc/ as it was, a second run at
# once is refused, and a good run replaces the four tables and nothing else.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
DICTS=$TMP/dicts
mkdir -p "$DICTS/ru" "$DICTS/etc" "$TMP/build"
echo dictionary >"$DICTS/ru/big.bin"
for t in mistat_debug.txt mistat.txt sentstat_debug.txt sentstat.txt; do echo old >"$DICTS/etc/$t"; done
echo "user words" >"$DICTS/etc/user.txt"
# The stand-in writes what the real tool writes, into the folder it is given;
# sentence mode needs the context table of the same training.
cat >"$TMP/Pelgor" <<'STUB'
#!/usr/bin/env bash
mode=$1 dir=$3 list=$5
[[ -f $dir/ru/big.bin && -f $dir/etc/user.txt ]] || { echo "no dictionaries in $dir" >&2; exit 2; }
[[ -z ${STUB_SLEEP:-} ]] || sleep "$STUB_SLEEP"
while IFS= read -r f; do echo "$f Complete: 100%."; done <"$list"
[[ ${STUB_FAIL:-} != "$mode" ]] || { echo "failed" >&2; exit 1; }
case $mode in
  -s) echo new >"$dir/etc/mistat_debug.txt"; echo new >"$dir/etc/mistat.txt" ;;
  -n) grep -q new "$dir/etc/mistat.txt" || exit 3
      echo new >"$dir/etc/sentstat_debug.txt"; echo new >"$dir/etc/sentstat.txt" ;;
esac
STUB
chmod +x "$TMP/Pelgor"
export PELGOR=$TMP/Pelgor
train() { "$ROOT/scripts/train_statistics.sh" "$TMP/build" "$DICTS" >"$TMP/out" 2>&1; }
fail() { echo "FAIL: $*" >&2; cat "$TMP/out" >&2; exit 1; }
tables() { cat "$DICTS"/etc/{mistat_debug,mistat,sentstat_debug,sentstat}.txt | tr '\n' ' '; }
leftovers() { find "$DICTS" -maxdepth 1 -name '.statistics.*' | wc -l; }

for mode in -s -n; do
  STUB_FAIL=$mode train && fail "a failing tool ($mode) passed"
  [[ $(tables) == "old old old old " ]] || fail "a failing tool ($mode) changed the tables: $(tables)"
  [[ $(leftovers) == 0 ]] || fail "a failing tool ($mode) left its folder"
done

# Killed in the middle: while it runs another training is refused; after
# the kill the tables are the old ones.
STUB_SLEEP=30 setsid "$ROOT/scripts/train_statistics.sh" "$TMP/build" "$DICTS" >"$TMP/first" 2>&1 &
first=$!
for _ in $(seq 100); do
  [[ $(leftovers) == 1 ]] && grep -q 'context statistics' "$TMP/first" && break
  sleep 0.1
done
train && fail "a second training at once passed"
grep -q "another training" "$TMP/out" || fail "the refusal does not say why"
kill -9 -- "-$first"
wait "$first" 2>/dev/null || true
[[ $(tables) == "old old old old " ]] || fail "a killed training changed the tables: $(tables)"

train || fail "a good training failed"
[[ $(tables) == "new new new new " ]] || fail "a good training left $(tables)"
[[ $(leftovers) == 0 ]] || fail "a good training left a folder (or the killed one's)"
[[ $(cat "$DICTS/etc/user.txt") == "user words" && ! -L $DICTS/etc/user.txt ]] ||
  fail "the user dictionary changed"
[[ ! -L $DICTS/etc/mistat.txt ]] || fail "a table is a link"
echo "train_statistics_test: OK"
