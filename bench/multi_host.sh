#!/usr/bin/env bash
# Several machines on one: the front asking four quarter servers by
# sub-requests against one server over the same documents (1, 8 and 64
# connections; no delay, then 50 ms each way on one quarter's link through
# vde-wirefilter), and HAProxy over three servers against one server, each
# held to processors of its own (BENCH_CPUS, default 12,13,14). Runs the
# layout test first (scripts/multi_host_test.sh, root), then measures.
#   sudo bench/multi_host.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v vde_switch >/dev/null || ! command -v wirefilter >/dev/null; then
  echo "vde-switch and vde-wirefilter are not installed (scripts/setup.sh)" >&2
  exit 1
fi
BENCH=1 exec scripts/multi_host_test.sh "$@"
