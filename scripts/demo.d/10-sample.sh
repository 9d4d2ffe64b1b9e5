#!/usr/bin/env bash
# The bundled sample: documents, words and the most frequent Russian words,
# counted with the core library's lists and code-page helpers.
# demo-targets: sample_stats
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
# shellcheck source=scripts/lib.sh
source scripts/lib.sh
BUILD=${BUILD:-build/release}
step "The bundled sample (data/sample): its documents and words"
cat <<'TEXT'
454 Russian documents in Windows-1251 from Debian documentation packages
(fortunes, manual pages, FAQ, guides). Counted by the core library; the list
gives rank, word and occurrences.
TEXT
"$BUILD/core/sample_stats" data/sample 20
