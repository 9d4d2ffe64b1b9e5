# Shell helpers the benchmark scripts share; source it after setting PY
# (the Python that does the arithmetic).

# The best wall time in seconds of three runs of a command, its output
# thrown away.
best() {
  local best=
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    best=$($PY -c "print(min(float('${best:-1e9}'), $t1 - $t0))")
  done
  echo "$best"
}
